/*
 * Looks through the device folder for a render node whose driver link names no software driver and
 * which this process can open for reading and writing. present() keeps its first answer for the
 * life of the process, so a device that appears later goes unnoticed.
 */
#include "GraphicsDevice.h"

#include "PlayerLog.h"

#include "platform/TestOverrides.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Kernel drivers that offer a render node without a graphics processor behind it.
bool softwareDriver(const std::string& driver)
{
    return driver.empty() || driver == "vgem" || driver == "vkms";
}

bool opens(const std::filesystem::path& node)
{
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

}  // namespace

bool GraphicsDevice::probe(const Places& places)
{
    namespace fs = std::filesystem;
    // A missing device folder sets this and gives an empty range instead of throwing, so the
    // answer is false.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(places.devices, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) != 0)
            continue;
        // The last part of the link's target is the driver's name; a node without the link is
        // passed over.
        const fs::path driver = fs::read_symlink(fs::path(places.classes) / name / "device" / "driver", error);
        if (!error && !softwareDriver(driver.filename().string()) && opens(entry.path()))
            return true;
        error.clear();
    }
    return false;
}

bool GraphicsDevice::present()
{
    static const bool found = [] {
        const long forced = platform::testOverride("VITREL_TEST_WEB_GPU", 0, 1, -1);
        const bool there = forced >= 0 ? forced == 1 : probe(Places{});
        writeDebugLog(g_szLogPrefix, there ? "[Web] Pages are composited on the graphics processor"
                                           : "[Web] No graphics processor: pages are drawn in software");
        return there;
    }();
    return found;
}
