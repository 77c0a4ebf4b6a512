// The parts of the main window that need no screen: the setup file, canvas scaling, the trigger
// election, the start waits of schedule entries, the place of a message, the canvases a playlist
// steps through and the about text.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CScheduler.h"
#include "DocumentRecords.h"
#include "engine/CPainter.h"
#include "engine/CanvasScale.h"
#include "engine/SetupIni.h"
#include "engine/StatusLine.h"
#include "engine/TriggerElection.h"
#include "platform/Config.h"

using namespace lumora;

namespace {

TEST(SetupIniTest, KeysValuesQuotesAndComments) {
    struct Case {
        const char* text;
        bool logo, mouse, hidden;
    } cases[] = {
        {"", true, false, false},
        {"PLAYER = \"disable\"\n", true, false, true},
        {"qklogo = ENABLE\nmouse=Enable\nplayer=enable", true, true, false},
        {"QKLOGO disable # MOUSE enable\n", false, false, false},
        {"MOUSE \"en able\"", true, false, false},
        {"MOUSE \"enable # not a comment\"\nQKLOGO=off", false, false, false},
        {"MOUSE", true, false, false},                 // a key without a value
        {"OTHER x MOUSE enable", true, true, false},   // other keys are skipped in pairs
        {"MOUSE \"enable\nQKLOGO disable", false, true, false},  // a line end closes a quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetupFlags flags;
        SetupIni::Parse(c.text, flags);
        EXPECT_EQ(flags.logoEnable, c.logo);
        EXPECT_EQ(flags.mouseEnable, c.mouse);
        EXPECT_EQ(flags.startHidden, c.hidden);
    }
}

TEST(SetupIniTest, TooLargeOrMissingFileGivesDefaults) {
    std::string path = std::filesystem::temp_directory_path() / ("setup-" + std::to_string(getpid()) + ".ini");
    {
        std::ofstream out(path);
        out << "MOUSE enable\n" << std::string(SetupIni::kMaxBytes, '#');
    }
    EXPECT_FALSE(SetupIni::Read(path).mouseEnable);
    std::ofstream(path) << "MOUSE enable\n";
    EXPECT_TRUE(SetupIni::Read(path).mouseEnable);
    std::ofstream(path) << "1042";
    EXPECT_EQ(SetupIni::ReadLanguageId(path), 1042);
    std::filesystem::remove(path);
    EXPECT_FALSE(SetupIni::Read(path).mouseEnable);
    EXPECT_EQ(SetupIni::ReadLanguageId(path), -1);
}

stRegion region(int x, int y, int w, int h, int type = ZONE_PHOTO) {
    stRegion r;
    r.X = x;
    r.Y = y;
    r.Width = static_cast<uint16_t>(w);
    r.Height = static_cast<uint16_t>(h);
    r.type = type;
    return r;
}

TEST(CanvasScaleTest, BackgroundSetsScaleAndCentre) {
    CanvasScale scale(1920, 0, 1280, 1024);
    scale.TakeBackground(region(0, 0, 1920, 1080, ZONE_WINDOW));
    EXPECT_DOUBLE_EQ(scale.scale(), 1.5);
    EXPECT_DOUBLE_EQ(scale.offsetY(), 152.0);
    EXPECT_EQ(scale.Map(region(960, 540, 960, 540)), (ZoneRect{1920 + 640, 512, 640, 360}));
    // sound regions have no size
    EXPECT_EQ(scale.Map(region(960, 540, 960, 540, ZONE_SOUND)), (ZoneRect{1920 + 640, 512, 0, 0}));

    CanvasScale same(100, 50, 1920, 1080);
    same.TakeBackground(region(0, 0, 1920, 1080, ZONE_WINDOW));
    EXPECT_EQ(same.Map(region(10, 20, 300, 200)), (ZoneRect{110, 70, 300, 200}));

    CanvasScale narrow(0, 0, 1920, 1080);
    narrow.TakeBackground(region(0, 0, 1080, 1080, ZONE_WINDOW));
    EXPECT_DOUBLE_EQ(narrow.offsetX(), 420.0);
}

TEST(CanvasScaleTest, SizeZeroNeverDivides) {
    for (auto [dw, dh, bw, bh] : {std::array{0, 0, 1920, 1080}, {1920, 1080, 0, 1080}, {1920, 1080, 1920, 0},
                                  {1920, 0, 0, 0}}) {
        CanvasScale scale(0, 0, dw, dh);
        scale.TakeBackground(region(0, 0, bw, bh, ZONE_WINDOW));
        EXPECT_DOUBLE_EQ(scale.scale(), 1.0);
        EXPECT_EQ(scale.Map(region(5, 6, 7, 8)), (ZoneRect{5, 6, 7, 8}));
    }
}

// Region numbers a document can carry, on displays away from the desktop's corner and with
// backgrounds that scale up or down by far: every rectangle stays within 65,536 pixels of the
// display's corner and no larger (and the sanitizer build sees no overflow on the way).
TEST(CanvasScaleTest, HostileGeometryStaysWithinReach) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    constexpr int64_t kReach = 65536;
    const std::array<int, 4> displays[] = {{1920, 0, 1920, 1080}, {-1280, 1080, 1280, 1024}, {0, 0, 1, 1},
                                           {(1 << 30) - 1000, -(1 << 30), 1000, 1000}, {0, 0, 1 << 30, 1 << 30}};
    const std::pair<int, int> backgrounds[] = {{0, 0}, {1, 1}, {65535, 65535}, {1, 65535}, {1920, 1080}};
    const std::array<int32_t, 4> regions[] = {{kMax, kMax, 65535, 65535}, {kMin, kMin, 65535, 65535},
                                              {kMax, 0, 0, 0},             {-1, -1, 1, 1},
                                              {65535, -65535, 65535, 1},  {0, 0, 0, 0}};
    for (const auto& [left, top, width, height] : displays)
        for (const auto& [bw, bh] : backgrounds) {
            CanvasScale scale(left, top, width, height);
            scale.TakeBackground(region(0, 0, bw, bh, ZONE_WINDOW));
            for (const auto& [x, y, w, h] : regions) {
                SCOPED_TRACE(testing::Message() << "display " << left << "," << top << " " << width << "x" << height
                                                << ", background " << bw << "x" << bh << ", region " << x << ","
                                                << y << " " << w << "x" << h);
                ZoneRect rect = scale.Map(region(x, y, w, h));
                EXPECT_LE(std::abs(int64_t{rect.left} - left), kReach);
                EXPECT_LE(std::abs(int64_t{rect.top} - top), kReach);
                EXPECT_GE(rect.width, 0);
                EXPECT_LE(rect.width, kReach);
                EXPECT_GE(rect.height, 0);
                EXPECT_LE(rect.height, kReach);
            }
        }
    // Found by hand: one region at X 2147483647 on a display whose left edge is not 0.
    CanvasScale unscaled(1920, 0, 1920, 1080);
    unscaled.TakeBackground(region(0, 0, 1920, 1080, ZONE_WINDOW));
    EXPECT_EQ(unscaled.Map(region(kMax, 0, 100, 100)), (ZoneRect{1920 + 65536, 0, 100, 100}));
    // and a background four times smaller than the display scales it by 4
    CanvasScale up(1920, 0, 1920, 1080);
    up.TakeBackground(region(0, 0, 480, 270, ZONE_WINDOW));
    EXPECT_EQ(up.Map(region(kMax, 10, 65535, 100)), (ZoneRect{1920 + 65536, 40, 65536, 400}));
}

stRegion timed(int type, std::initializer_list<std::pair<uint32_t, uint32_t>> contents) {
    stRegion r = region(0, 0, 10, 10, type);
    ContentKind kind = contentKindForZoneType(type);
    r.ptrContent = ContentList::make(kind, contents.size());
    size_t i = 0;
    for (auto [start, duration] : contents) {
        if (kind == ContentKind::Text) {
            r.ptrContent.records<stTextContent>()[i].startTime = start;
            r.ptrContent.records<stTextContent>()[i].duration = duration;
        } else {
            r.ptrContent.records<stContent>()[i].startTime = start;
            r.ptrContent.records<stContent>()[i].duration = duration;
        }
        ++i;
    }
    r.nContent = static_cast<uint8_t>(contents.size());
    return r;
}

uint8_t elect(const std::vector<stRegion>& regions, uint8_t previous = 99) {
    TriggerElection election;
    uint8_t trigger = previous;
    for (size_t i = 0; i < regions.size(); ++i) election.Consider(static_cast<uint8_t>(i), regions[i], trigger);
    return trigger;
}

TEST(TriggerElectionTest, LongestListWinsTiesGoToMovies) {
    stRegion background = region(0, 0, 1920, 1080, ZONE_WINDOW);
    // a photo and a movie ending at the same second: the movie
    EXPECT_EQ(elect({background, timed(ZONE_PHOTO, {{0, 20}}), timed(ZONE_MOVIE, {{5, 15}})}), 2);
    // a photo after the movie with the same total does not take it
    EXPECT_EQ(elect({background, timed(ZONE_MOVIE, {{0, 20}}), timed(ZONE_PHOTO, {{0, 20}})}), 1);
    // three texts of 10 s beat a photo of 20 s
    EXPECT_EQ(elect({background, timed(ZONE_TEXT, {{0, 10}, {10, 10}, {20, 10}}), timed(ZONE_PHOTO, {{0, 20}})}), 1);
    // without a movie, a tie goes to the later region
    EXPECT_EQ(elect({background, timed(ZONE_PHOTO, {{0, 20}}), timed(ZONE_PHOTO, {{0, 20}})}), 2);
    // only a background and an external input: the previous trigger stays
    EXPECT_EQ(elect({background, timed(ZONE_EXTLINPUT, {{0, 60}})}, 7), 7);
    EXPECT_EQ(TriggerElection::LastContentEnd(timed(ZONE_PHOTO, {})), 0u);
    // a list whose end lies past 32 bits of seconds is the longest, not a short one wrapped round
    EXPECT_EQ(elect({background, timed(ZONE_PHOTO, {{0, 20}}), timed(ZONE_PHOTO, {{4294967295u, 2}})}), 2);
    EXPECT_EQ(elect({background, timed(ZONE_PHOTO, {{4294967295u, 2}}), timed(ZONE_PHOTO, {{0, 20}})}), 1);
}

TEST(StartWaitTest, MonthsAheadInSixtyFourBits) {
    int64_t nowMs = g_get_real_time() / 1000;
    time_t now = static_cast<time_t>(nowMs / 1000);
    uint64_t localNow = static_cast<uint64_t>(now - GetTimeZoneBias(now));
    int64_t sixtyDays = 60LL * 86400 * 1000;
    int64_t wait = CPainter::StartWaitMs(localNow + 60ULL * 86400, nowMs);
    EXPECT_GT(wait, 2147483647LL);
    EXPECT_NEAR(static_cast<double>(wait), static_cast<double>(sixtyDays), 1000.0);
    EXPECT_LE(CPainter::StartWaitMs(localNow - 5, nowMs), -4000);
}

TEST(FirstUnexpiredTest, ThreeSecondsOfGrace) {
    time_t now = time(nullptr);
    uint64_t localNow = static_cast<uint64_t>(now - GetTimeZoneBias(now));
    std::string path = std::filesystem::temp_directory_path() / ("sched-" + std::to_string(getpid()) + ".sce");
    auto entry = [](const char* idx, uint64_t start, int duration) {
        return std::string("<Schedule Idx=\"") + idx + "\" Name=\"n\" StartDateTime=\"" + std::to_string(start) +
               "\" Duration=\"" + std::to_string(duration) + "\" Repeat=\"NONE\"/>";
    };
    std::ofstream(path) << "<Period CanvasPath=\"/c\" MediaPath=\"/m\" Type=\"NORMAL\">"
                        << entry("ended4", localNow - 64, 60) << entry("ended2", localNow - 62, 60)
                        << entry("later", localNow + 100, 60)
                        << "<CanvasName>a.cts</CanvasName><CanvasName>b.cts</CanvasName><CanvasName>c.cts</CanvasName>"
                           "<CanvasType>C</CanvasType><CanvasType>C</CanvasType><CanvasType>C</CanvasType></Period>";
    CScheduler scheduler;
    std::string media;
    ASSERT_TRUE(scheduler.SetScheduleXML(path, media));
    stOutSchd out;
    ASSERT_FALSE(CPainter::FirstUnexpired(scheduler, out, now));
    EXPECT_EQ(out.Idx, "ended2");
    ASSERT_FALSE(CPainter::FirstUnexpired(scheduler, out, now));
    EXPECT_EQ(out.Idx, "later");
    EXPECT_TRUE(CPainter::FirstUnexpired(scheduler, out, now));
    std::filesystem::remove(path);
}

TEST(MessageRectTest, ScaledByTheFirstDisplayAndTallerWhenScaled) {
    struct Case {
        int bgW, bgH, displayW, displayH;
        ZoneRect text, expected;
        double scale;
    } cases[] = {
        // half size: 20 % taller, after the scale
        {3840, 2160, 1920, 1080, {200, 200, 800, 200}, {100, 100, 400, 120}, 2.0},
        // a scale of 1 (the height's) keeps the region as it stands, not centred, not taller
        {1440, 1080, 1920, 1080, {0, 0, 1440, 100}, {0, 0, 1440, 100}, 1.0},
        // the larger scale wins and the other axis is centred: 1.5 across, 720 of 1024 high
        {1920, 1080, 1280, 1024, {960, 540, 960, 540}, {640, 512, 640, 432}, 1.5},
        // the display's own size: the region as it stands
        {1920, 1080, 1920, 1080, {10, 20, 300, 200}, {10, 20, 300, 200}, 1.0},
        // nothing to scale against
        {0, 1080, 1920, 1080, {10, 20, 300, 200}, {10, 20, 300, 200}, 1.0},
        {1920, 1080, 0, 0, {10, 20, 300, 200}, {10, 20, 300, 200}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bgW) + "x" + std::to_string(c.bgH) + " on " + std::to_string(c.displayW));
        double scale = 0;
        ZoneRect rect = CPainter::MessageRect(region(0, 0, c.bgW, c.bgH, ZONE_WINDOW),
                                              region(c.text.left, c.text.top, c.text.width, c.text.height, ZONE_TEXT),
                                              c.displayW, c.displayH, scale);
        EXPECT_EQ(rect, c.expected);
        EXPECT_DOUBLE_EQ(scale, c.scale);
    }
}

TEST(PlaylistTest, RepeatTextsThatEndTheList) {
    for (const char* text : {"NONE", "false", "0"}) EXPECT_FALSE(CPainter::PlaylistRepeats(text)) << text;
    for (const char* text : {"", "ALL", "INFINITE", "true", "1", "none", "None", "NONE "})
        EXPECT_TRUE(CPainter::PlaylistRepeats(text)) << text;
}

TEST(PlaylistTest, CanvasesWithoutDurationOrOutsideTheFolderAreLeftOut) {
    stPlst playlist;
    auto canvas = [](const char* name, uint32_t duration) {
        stPlstCnvs c;
        c.Name = name;
        c.Duration = duration;
        return c;
    };
    playlist.ptrCanvas = {canvas("a.cts", 5), canvas("b.cts", 0), canvas("../c.cts", 5), canvas("sub\\..\\..\\d.cts", 5),
                          canvas("sub/e.cts", 5)};
    playlist.nCanvas = 5;
    EXPECT_EQ(CPainter::KeepPlayableCanvases(playlist, "/show/Canvas"), 2u);
    ASSERT_EQ(playlist.ptrCanvas.size(), 2u);
    EXPECT_EQ(playlist.nCanvas, 2);
    EXPECT_EQ(playlist.ptrCanvas[0].Name, "a.cts");
    EXPECT_EQ(playlist.ptrCanvas[1].Name, "sub/e.cts");
    stPlst empty;
    EXPECT_EQ(CPainter::KeepPlayableCanvases(empty, "/show"), 0u);
}

TEST(ProductInfoTest, NameAndVersionFromTheConfiguration) {
    std::string path = std::filesystem::temp_directory_path() / ("product-" + std::to_string(getpid()) + ".conf");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[Vitrel Player]\nProductName=Signage Player\nVersion=2.4.1\n", "Signage Player 2.4.1"},
        {"[Vitrel Player]\nVersion=2.4.1\n", "Vitrel 2.4.1"},
        {"[Vitrel Player]\nProductName=Signage Player\n", "Signage Player "},
        {"[Platform]\nRun_Dir=/tmp\n", "Vitrel "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        EXPECT_EQ(CPainter::ReadProductInfo(platform::Config(path)), c.expected);
    }
    std::filesystem::remove(path);
    // no configuration at all: no text
    EXPECT_EQ(CPainter::ReadProductInfo(platform::Config(path)), "");
}

}  // namespace
