// The screens as the X server describes them (run under a virtual X server of its own), and the
// Monitors setting that stands in for them.

#include "AgentTestSupport.h"

#include "system/CX11Screen.h"

#include <platform/Config.h>

#include <gtest/gtest.h>

namespace {

TEST(Screens, VirtualServerLayoutAndARefusedTurn) {
    AgentTestInstall install;
    install.activate();
    CX11Screen screen;
    std::optional<stScreenLayout> layout = screen.layout();
    ASSERT_TRUE(layout.has_value()) << "no X server";
    EXPECT_EQ(1920, layout->primaryWidth);
    EXPECT_EQ(1080, layout->primaryHeight);
    ASSERT_EQ(1u, layout->monitors.size());
    EXPECT_EQ(1920, layout->monitors[0].right);
    EXPECT_EQ(std::optional<int>(0), screen.orientation());
    // The virtual server cannot turn its screen: the change fails and the agent goes on.
    EXPECT_NE(DISP_CHANGE_SUCCESSFUL, screen.setOrientation(1));
    EXPECT_EQ(DISP_CHANGE_BADMODE, screen.setOrientation(7));
    EXPECT_EQ(std::optional<int>(0), screen.orientation());
}

TEST(Screens, MonitorsSettingStandsInForTheServer) {
    AgentTestInstall install("Monitors=1920x1080+1920+0; 1920x1080+0+0;bad;0x5+0+0\n");
    install.activate();
    std::optional<stScreenLayout> layout = CX11Screen().layout();
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(2u, layout->monitors.size());
    EXPECT_EQ(1920, layout->monitors[0].left);
    EXPECT_EQ(0, layout->monitors[1].left);
    EXPECT_EQ(3840, layout->monitors[0].right);
    EXPECT_EQ(1920, layout->primaryWidth);
}

}  // namespace
