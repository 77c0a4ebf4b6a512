#pragma once
// The model name that the PC's monitor announces in its EDID block (read from the kernel's
// DRM connectors below Sys_Root, in place of the monitor device's registry value).

#include <array>
#include <cstdint>
#include <string>

struct stEDIDInfo {
    uint8_t found = 0;                 // 1 when an EDID was read
    std::array<uint8_t, 128> edid{};   // the EDID base block
};

// Fills the record from the first connected, enabled DRM connector below `drmDir` that has an
// EDID of at least 128 bytes (connectors in name order); returns the found flag.
bool readMonitorEDID(stEDIDInfo& record, const std::string& drmDir);
// The monitor-name descriptor among the second to fourth descriptors: at most 12 characters,
// ending before the first line feed; "Unrecognized" when there is none.
std::string getEDIDModelName(const stEDIDInfo& record);
// The name of the PC's monitor, read once (from <Sys_Root>/sys/class/drm) on first use.
std::string getEDIDModelName();
