/*
 * Checks how a monitor setting becomes rectangles and how rectangles become the numbered channels
 * of a display table. The two steps are tested apart: parsing is compared with lists of edges,
 * while the table is built from rectangles written out in the tests. Build fills a caller's
 * stChannelInfo, so one test calls it twice on the same object to see what a second call leaves in
 * place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DisplayTable.h"

using namespace lumora;

namespace {

// The captured text is dropped, so these tests judge the rectangles alone and not what is written
// to standard error.
std::vector<stRect> parse(const std::string& setting) {
    testing::internal::CaptureStderr();
    auto monitors = DisplayTable::ParseMonitors(setting);
    testing::internal::GetCapturedStderr();
    return monitors;
}

TEST(Monitors, ParsesTheSetting) {
    // An entry gives size and offset, the result gives edges: 1920x1080+1920+0 has its left edge
    // at 1920 and its right edge at 1920 + 1920 = 3840.
    EXPECT_EQ(parse("1920x1080+0+0;1920x1080+1920+0"),
              (std::vector<stRect>{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}));
    // The sign belongs to the offset, so -800 with a width of 800 ends at 0. Blanks around an
    // entry and a closing semicolon add no rectangle.
    EXPECT_EQ(parse(" 800x600-800+0 ; 1024x768+0+0;"),
              (std::vector<stRect>{{-800, 0, 0, 600}, {0, 0, 1024, 768}}));
    EXPECT_EQ(parse(""), std::vector<stRect>{});
    // malformed entries are skipped, the good ones kept
    EXPECT_EQ(parse("1920x1080;abc;0x10+0+0;-5x5+0+0;10x10+1+2junk;640x480+0+480"),
              (std::vector<stRect>{{0, 480, 640, 960}}));
    // edges beyond the reach of pixel sums are refused, however they are written
    EXPECT_EQ(parse("2147483647x10+100+0;10x2147483647+0+100;10x10+2147483647+0;10x10-2147483648-2147483648;"
                    "99999999999x10+0+0;1x1+1073741823+0"),
              (std::vector<stRect>{{1073741823, 0, 1073741824, 1}}));
}

struct OrderCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<stRect> monitors;   // enumeration order
    std::vector<stRect> channels;   // channel 1, 2, …
};

class DisplayOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(DisplayOrderTest, ChannelsFollowReadingOrder) {
    stChannelInfo info{};
    EXPECT_EQ(DisplayTable::Build(info, GetParam().monitors), !GetParam().channels.empty());
    // Stops the test on a wrong count, before the loop reads entries that Build did not fill.
    ASSERT_EQ(info.nMonitor, static_cast<int>(GetParam().channels.size()));
    for (size_t k = 0; k < GetParam().channels.size(); ++k) {
        const stRect& r = GetParam().channels[k];
        EXPECT_EQ(info.stDisplay[k].rcDisplay, r) << "channel " << k + 1;
        EXPECT_EQ(info.stDisplay[k].nWidth, r.right - r.left);
        EXPECT_EQ(info.stDisplay[k].nHeight, r.bottom - r.top);
    }
}

// Channels are ordered by top edge first and left edge second. In "top_row_first" the monitor at
// 0,1080 is enumerated first but becomes channel 3, after both monitors whose top is 0.
INSTANTIATE_TEST_SUITE_P(Layouts, DisplayOrderTest, testing::Values(
    OrderCase{"one", {{0, 0, 1920, 1080}}, {{0, 0, 1920, 1080}}},
    OrderCase{"row_reversed", {{1920, 0, 3840, 1080}, {0, 0, 1920, 1080}},
              {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}},
    OrderCase{"top_row_first", {{0, 1080, 1920, 2160}, {1920, 0, 3840, 1080}, {0, 0, 1920, 1080}},
              {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}}},
    OrderCase{"grid", {{1920, 1080, 3840, 2160}, {0, 1080, 1920, 2160}, {1920, 0, 3840, 1080}, {0, 0, 1920, 1080}},
              {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}, {1920, 1080, 3840, 2160}}},
    // only the first four enumerated monitors take part
    OrderCase{"five", {{4000, 0, 5000, 100}, {3000, 0, 4000, 100}, {2000, 0, 3000, 100}, {1000, 0, 2000, 100}, {0, 0, 1000, 100}},
              {{1000, 0, 2000, 100}, {2000, 0, 3000, 100}, {3000, 0, 4000, 100}, {4000, 0, 5000, 100}}},
    OrderCase{"none", {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(DisplayTable, DesktopAndStaleEntries) {
    stChannelInfo info{};
    DisplayTable::Build(info, {{0, 0, 1920, 1080}, {1920, 0, 3840, 1200}});
    // The desktop encloses both monitors, so its bottom is the larger of 1080 and 1200.
    EXPECT_EQ(info.rcDesktop, (stRect{0, 0, 3840, 1200}));
    // fewer monitors later: the entries beyond them keep what they held
    DisplayTable::Build(info, {{0, 0, 800, 600}});
    // The count alone tells which entries are current; the second one is still filled but no
    // longer counts.
    EXPECT_EQ(info.nMonitor, 1);
    EXPECT_EQ(info.stDisplay[0].rcDisplay, (stRect{0, 0, 800, 600}));
    EXPECT_EQ(info.stDisplay[1].rcDisplay, (stRect{1920, 0, 3840, 1200}));
}

}  // namespace
