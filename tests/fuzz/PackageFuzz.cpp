// Content packages through the extractor. After each run nothing may exist outside the target
// folder but what was there, and a link planted in the target folder must not have been followed.
#include "Extractor.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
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
    std::string package = fuzz_support::writeInput("package.tc", data, size);

    Extractor::run(package, target);

    if (!fs::is_empty(outside)) std::abort();  // something was written through the link
    for (const auto& entry : fs::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (name != "target" && name != "outside" && name != "package.tc") std::abort();  // written outside
    }
    if (!fs::is_symlink(target + "/link")) std::abort();  // the link was replaced by what it named
    return 0;
}
