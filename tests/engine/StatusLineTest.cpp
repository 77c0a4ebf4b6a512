/*
 * Checks the time zone bias and the status lines built from it, using fixed moments and zones so
 * that the results do not depend on the machine. Each test first picks its zone through the TZ
 * variable, which belongs to the whole process; the fixture saves the old value and puts it back.
 * The expected lines are spelled out in full, with the time shifted to local seconds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/StatusLine.h"

using namespace lumora;

namespace {

class StatusLineTest : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied because a later setenv can invalidate the pointer from getenv. The flag below
        // tells an unset TZ from an empty one.
        m_savedTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
    }
    void TearDown() override {
        if (m_hadTz) setenv("TZ", m_savedTz.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
    std::string m_savedTz;
    bool m_hadTz = false;
};

constexpr std::time_t kWinter = 1705320000;  // 2024-01-15 12:00:00 UTC
constexpr std::time_t kSummer = 1721044800;  // 2024-07-15 12:00:00 UTC

TEST_F(StatusLineTest, BiasFollowsZoneAndDaylightTime) {
    useZone("UTC0");
    EXPECT_EQ(GetTimeZoneBias(kWinter), 0);
    // The bias is UTC minus local time in seconds, so zones east of Greenwich are negative: -3600
    // in winter, -7200 in summer. The string spells out the switching rules, so no zone database
    // is needed.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(GetTimeZoneBias(kWinter), -3600);
    EXPECT_EQ(GetTimeZoneBias(kSummer), -7200);
    useZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(GetTimeZoneBias(kWinter), 5 * 3600);
    EXPECT_EQ(GetTimeZoneBias(kSummer), 4 * 3600);
}

TEST_F(StatusLineTest, LinesCarryLocalSecondsAndFields) {
    useZone("KST-9");
    const std::array<std::string, 5> fields = {"0", "ExportedSchedule", "1", "Lobby", "Canvas"};
    struct Case { int kind; int pathChannel; std::string expected; };
    // KST-9 is nine hours ahead of UTC: 1705320000 + 32400 = 1705352400.
    const std::string local = std::to_string(kWinter + 9 * 3600);
    // Each case is given the name ch02, but it is appended just where pathChannel is not 0.
    const Case cases[] = {
        {STATUS_SCHDSTARTED, 0, "SchdStarted|" + local + "|0|ExportedSchedule|1|Lobby|Canvas\n"},
        {STATUS_CNVSENDED, 2, "CnvsEnded|" + local + "|0|ExportedSchedule|1|Lobby|Canvas|ch02\n"},
        {STATUS_SCHDENDED, 0, "SchdEnded|" + local + "|0|ExportedSchedule|1|Lobby|Canvas\n"},
        {STATUS_SCHDENDEDBYSTOP, 0, "SchdEndedByStop|" + local + "|0|ExportedSchedule|1|Lobby|Canvas\n"},
        {STATUS_ESCKEYON, 0, "ESCKeyOn|" + local + "|0|ExportedSchedule|1|Lobby|Canvas\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildStatusLine(c.kind, fields, kWinter, c.pathChannel, "ch02"), c.expected);
    // Kinds outside the known range give no line at all.
    EXPECT_FALSE(BuildStatusLine(5, fields, kWinter, 0, "ch02"));
    EXPECT_FALSE(BuildStatusLine(-1, fields, kWinter, 0, "ch02"));
}

TEST_F(StatusLineTest, LongLinesAreCut) {
    useZone("UTC0");
    const std::array<std::string, 5> fields = {"0", std::string(5000, 'n'), "1", "c", "Canvas"};
    auto line = BuildStatusLine(STATUS_SCHDSTARTED, fields, kWinter, 0, "ch01");
    ASSERT_TRUE(line);
    // Uncut, the line would be longer than 5,000 characters, as the name alone has that many.
    EXPECT_EQ(line->size(), 4159u);
}

}  // namespace
