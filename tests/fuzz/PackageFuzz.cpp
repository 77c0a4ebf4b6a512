// Content packages through the extractor. After each run nothing may exist outside the target
// folder but what was there, and a link planted in the target folder must not have been followed.
#include "Extractor.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz_support::workFolder();
    std::string target = root + "/target";
    std::string outside = root + "/outside";
    fuzz_support::resetFolder(target);
    fuzz_support::resetFolder(outside);
    // A link inside the target that leads out of it: the extractor must write through none.
    if (::symlink(outside.c_str(), (target + "/link").c_str()) != 0) std::abort();
    // Every whole record gets the checksum of a header, so that mutations reach the entries
    // instead of stopping at the checksum test (data records are not checked, so this costs nothing).
    constexpr size_t kRecord = 16384, kChecksum = 148;
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
        uint64_t sum = 0;
        for (size_t i = 0; i < kRecord; ++i) sum += (i >= kChecksum && i < kChecksum + 8) ? ' ' : bytes[at + i];
        char field[16];
        int digits = std::snprintf(field, sizeof field, "%07llo", static_cast<unsigned long long>(sum));
        for (int i = 0; i < 8; ++i) bytes[at + kChecksum + i] = i < digits ? static_cast<uint8_t>(field[i]) : 0;
    }
    std::string package = fuzz_support::writeInput("package.tc", bytes.data(), bytes.size());

    Extractor::run(package, target);

    if (!fs::is_empty(outside)) std::abort();  // something was written through the link
    for (const auto& entry : fs::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (name != "target" && name != "outside" && name != "package.tc") std::abort();  // written outside
    }
    if (!fs::is_symlink(target + "/link")) std::abort();  // the link was replaced by what it named
    return 0;
}
