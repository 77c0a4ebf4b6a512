/*
 * Finds the first connected and enabled display below a DRM directory, copies its EDID block and
 * takes the monitor name out of it. The reader fills the record and the parser works on that
 * record alone, so the parser can be used with any block. A missing display or name descriptor
 * ends in "Unrecognized".
 */
#include "control/EDID.h"

#include "platform/Config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kMonitorNameTag = 0xFC;
constexpr size_t kDescriptorSize = 18;
constexpr size_t kMaxNameLength = 12;

// A file that is missing or unreadable gives an empty line, which the caller relies on.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

bool readMonitorEDID(stEDIDInfo& record, const std::string& drmDir) {
    std::error_code ec;
    std::vector<fs::path> connectors;
    for (const auto& entry : fs::directory_iterator(drmDir, ec)) connectors.push_back(entry.path());
    // Directory order is unspecified; sorting makes the same connector win each time.
    std::sort(connectors.begin(), connectors.end());
    for (const fs::path& connector : connectors) {
        if (firstLine(connector / "status") != "connected") continue;
        // Connectors without an "enabled" file (older kernels) count as enabled.
        std::string enabled = firstLine(connector / "enabled");
        if (!enabled.empty() && enabled != "enabled") continue;
        std::ifstream in(connector / "edid", std::ios::binary);
        std::vector<char> bytes(record.edid.size());
        // A short or empty edid file moves on to the next connector, and the record is changed
        // only after a full read.
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) continue;
        std::copy(bytes.begin(), bytes.end(), record.edid.begin());
        record.found = 1;
        return true;
    }
    return false;
}

std::string getEDIDModelName(const stEDIDInfo& record) {
    if (!record.found) return "Unrecognized";
    // Display descriptors begin with two zero bytes (a pixel clock of 0); the tag is their byte 3
    // and the text starts at byte 5. The first descriptor (offset 54) always holds the timing.
    for (size_t offset = 72; offset + kDescriptorSize <= 126; offset += kDescriptorSize) {
        // The offsets tried are 72, 90 and 108; the last descriptor ends at 126, just before the
        // extension count and the checksum.
        const uint8_t* d = record.edid.data() + offset;
        if (d[0] != 0 || d[1] != 0 || d[3] != kMonitorNameTag) continue;
        std::string name;
        for (size_t i = 5; i < kDescriptorSize && name.size() < kMaxNameLength; ++i) {
            // A line feed ends names shorter than the field; a zero byte is accepted as an end
            // too.
            if (d[i] == '\n' || d[i] == 0) break;
            name += static_cast<char>(d[i]);
        }
        return name;
    }
    return "Unrecognized";
}

std::string getEDIDModelName() {
    static stEDIDInfo monitor;
    static std::once_flag once;
    // Read once per process, so a monitor attached later does not change the answer. call_once
    // also makes simultaneous first calls wait for the reading.
    std::call_once(once, [] { readMonitorEDID(monitor, platform::Config::instance().sysPath("/sys/class/drm")); });
    return getEDIDModelName(monitor);
}
