// Whether web views composite on a graphics processor: a render node of a real driver that can
// be opened, read from a device and driver tree of the test's own.
#include "GraphicsDevice.h"
#include "ZoneFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Node {
    std::string name;    // in the device folder
    std::string driver;  // the driver its class entry links to; empty: no link
};

TEST(GraphicsDevice, ARenderNodeOfARealDriverCounts)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        bool present;
    };
    const std::vector<Case> cases = {
        {"a graphics card", {{"card0", ""}, {"renderD128", "i915"}}, true},
        {"a second node of a card", {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}, true},
        {"only a display node", {{"card0", "i915"}}, false},
        {"software drivers only", {{"renderD128", "vgem"}, {"renderD129", "vkms"}}, false},
        {"a node without a driver", {{"renderD128", ""}}, false},
        {"no devices", {}, false},
    };
    for (const Case& c : cases) {
        zone_fixtures::TempFolder folder;
        GraphicsDevice::Places places{folder.file("dev/dri"), folder.file("sys/class/drm")};
        fs::create_directories(places.devices);
        for (const Node& node : c.nodes) {
            std::ofstream(places.devices + "/" + node.name) << "";
            if (node.driver.empty())
                continue;
            const fs::path device = fs::path(places.classes) / node.name / "device";
            fs::create_directories(device);
            fs::create_symlink("../../../bus/pci/drivers/" + node.driver, device / "driver");
        }
        EXPECT_EQ(GraphicsDevice::probe(places), c.present) << c.what;
    }
    EXPECT_FALSE(GraphicsDevice::probe({"/nonexistent/dri", "/nonexistent/drm"}));
}

}  // namespace
