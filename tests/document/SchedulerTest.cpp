/*
 * Feeds small schedule documents to CScheduler and checks which start times it hands out and in
 * what order. The fixture turns Entry rows into XML, writes that to a temporary file, loads it
 * through SetScheduleXML and then asks GetNextSchedule, which answers false for an occurrence and
 * true when nothing is left. Loading has to come before the queries, because the scheduler member
 * keeps the schedule and its progress for the whole test. Repeat rules run from a table counted in
 * days from one Monday; ties, peeking, empty input and a failed read have their own tests.
 */
#include "CScheduler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using doctest_support::captureLog;
using doctest_support::TempDir;

namespace {

constexpr uint64_t kDay = 86400;
// Monday 2024-01-01 10:00, counted in local seconds since 1970-01-01 00:00.
constexpr uint64_t kMonday = 1704067200 + 10 * 3600;

struct Entry {
    std::string repeat;
    uint64_t start;
    uint64_t endDate;  // midnight of the last day
    // The default lets a test that does not look at the canvas leave this value out.
    std::string canvas = "a.cts";
};

// Index, name and duration are the same for all entries, so tests tell them apart by canvas and
// start. An empty list still gives a well-formed Period, just without a Schedule in it.
std::string scheduleText(const std::vector<Entry>& entries)
{
    std::string text = "<Period CanvasPath=\"/c\" MediaPath=\"/m\" Type=\"NORMAL\"><SyncPlay/>";
    for (const Entry& e : entries)
        text += "<Schedule Idx=\"1\" Name=\"n\" StartDateTime=\"" + std::to_string(e.start) + "\" Duration=\"60\" Repeat=\""
            + e.repeat + "\" EndDate=\"" + std::to_string(e.endDate) + "\"><CanvasName>" + e.canvas
            + "</CanvasName><CanvasType>T</CanvasType></Schedule>";
    return text + "</Period>";
}

class SchedulerFixture : public testing::Test {
protected:
    // Returns void because ASSERT_TRUE can only be used in a function without a result.
    void load(const std::vector<Entry>& entries)
    {
        std::string path = dir.write("s.sce", scheduleText(entries));
        CString media;
        bool ok = false;
        captureLog([&] { ok = scheduler.SetScheduleXML(path, media); });
        ASSERT_TRUE(ok);
    }

    // The starts, in days from `origin`, that advancing hands out (at most `limit` of them).
    std::vector<double> occurrences(uint64_t origin, int limit = 8)
    {
        // The unsigned difference is cast to signed before the division, so a start before the
        // origin would show as a negative day instead of a huge number. A start one day and no
        // hours after the origin gives 1.
        std::vector<double> days;
        stOutSchd out;
        // The limit is tested first, so no occurrence is consumed beyond it, and a repeat that
        // never ended would still leave the loop.
        while (static_cast<int>(days.size()) < limit && !scheduler.GetNextSchedule(&out, true))
            days.push_back(static_cast<double>(static_cast<int64_t>(out.schdStartTime - origin)) / kDay);
        return days;
    }

    TempDir dir;
    CScheduler scheduler;
};

struct RepeatCase {
    const char* name;
    std::string repeat;
    uint64_t start;
    uint64_t endDate;
    std::vector<double> days;  // from kMonday
};

class SchedulerRepeatTest : public SchedulerFixture, public testing::WithParamInterface<RepeatCase> {};

TEST_P(SchedulerRepeatTest, HandsOutTheOccurrencesInOrder)
{
    const RepeatCase& c = GetParam();
    load({{c.repeat, c.start, c.endDate}});
    EXPECT_EQ(occurrences(kMonday), c.days);
}

constexpr uint64_t kMidnight = kMonday - 10 * 3600;
// A start on day 14 lies past this end, so weekly Monday cases stop at 7.
constexpr uint64_t kFarEnd = kMidnight + 13 * kDay;  // Sunday two weeks on

// Traced example: "WED MON" starting on Wednesday gives 2, then Monday 7 and Wednesday 9; the next
// Monday, 14, is past the end. The order of the names does not matter, but their spelling does:
// "mon" counts as no name and plays once. The end date covers its whole day, so a 10:00 start
// still plays when the end is that day's midnight.
INSTANTIATE_TEST_SUITE_P(
    Repeats, SchedulerRepeatTest,
    testing::Values(
        RepeatCase{"All", "ALL", kMonday, kMidnight + 2 * kDay, {0, 1, 2}},
        RepeatCase{"None", "NONE", kMonday, 0, {0}},
        RepeatCase{"MonWedFri", "MON WED FRI", kMonday, kFarEnd, {0, 2, 4, 7, 9, 11}},
        RepeatCase{"WedMonFromWednesday", "WED MON", kMonday + 2 * kDay, kFarEnd, {2, 7, 9}},
        RepeatCase{"WedMonFromMonday", "WED MON", kMonday, kFarEnd, {0, 2, 7, 9}},
        RepeatCase{"TueOnly", "TUE", kMonday + kDay, kFarEnd, {1, 8}},
        RepeatCase{"FirstStartOnAnUnnamedDay", "MON WED FRI", kMonday + kDay, kFarEnd, {2, 4, 7, 9, 11}},
        RepeatCase{"TwoBlanksOnlyMonday", "MON  TUE", kMonday, kFarEnd, {0, 7}},
        RepeatCase{"NoValidNameIsOnce", "mon", kMonday, kFarEnd, {0}},
        RepeatCase{"EndOnTheLastDayItself", "ALL", kMonday, kMidnight, {0}},
        RepeatCase{"StartMonthsAhead", "SUN", kMonday + 188 * kDay, kMidnight + 200 * kDay, {188, 195}}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(SchedulerWeekday, FirstWeekdayIsTheDayOfTheStart)
{
    // Weekdays count from Monday as 0 to Sunday as 6; the last check takes the final second of a
    // Sunday, just before the number wraps.
    EXPECT_EQ(CScheduler::weekdayOf(0), 3);  // Thursday 1970-01-01
    EXPECT_EQ(CScheduler::weekdayOf(kMonday), 0);
    EXPECT_EQ(CScheduler::weekdayOf(kMidnight + 6 * kDay + 86399), 6);
}

TEST_F(SchedulerFixture, TiesGoToTheEarlierEntry)
{
    // Both entries are due at Monday 10:00. Handing out the first must not skip the second, and
    // the daily entry comes back on Tuesday only after that tie is used up.
    load({{"ALL", kMonday, kMidnight + kDay, "first.cts"}, {"NONE", kMonday, 0, "second.cts"}});
    stOutSchd out;
    ASSERT_FALSE(scheduler.GetNextSchedule(&out, true));
    EXPECT_EQ(out.CanvasPath, "/c/first.cts");
    ASSERT_FALSE(scheduler.GetNextSchedule(&out, true));
    EXPECT_EQ(out.CanvasPath, "/c/second.cts");
    EXPECT_EQ(out.schdStartTime, kMonday);
    ASSERT_FALSE(scheduler.GetNextSchedule(&out, true));
    EXPECT_EQ(out.CanvasPath, "/c/first.cts");
    EXPECT_EQ(out.schdStartTime, kMonday + kDay);
    EXPECT_TRUE(scheduler.GetNextSchedule(&out, true));
}

TEST_F(SchedulerFixture, WithoutAdvanceTheSameOccurrenceIsAnswered)
{
    load({{"ALL", kMonday, kFarEnd}});
    stOutSchd first;
    stOutSchd second;
    // Passing false peeks: the second call has to give Monday again, not Tuesday.
    ASSERT_FALSE(scheduler.GetNextSchedule(&first, false));
    ASSERT_FALSE(scheduler.GetNextSchedule(&second, false));
    EXPECT_EQ(first.schdStartTime, kMonday);
    EXPECT_EQ(second.schdStartTime, kMonday);
    EXPECT_EQ(first.duration, 60u);
    EXPECT_EQ(first.Type, SCHD_NORMAL);
    EXPECT_EQ(first.CanvasType, "T");
}

TEST_F(SchedulerFixture, EmptyScheduleHasNothingDue)
{
    load({});
    stOutSchd out;
    EXPECT_TRUE(scheduler.GetNextSchedule(&out, true));
    EXPECT_TRUE(scheduler.timeTable().empty());
    EXPECT_TRUE(scheduler.BuildTimeTable());
}

TEST_F(SchedulerFixture, FailedReadClearsTheOldSchedule)
{
    // A good schedule is loaded first, so an empty answer at the end proves that the failed read
    // dropped it.
    load({{"ALL", kMonday, kFarEnd}});
    CString media;
    bool ok = true;
    std::string log = captureLog([&] { ok = scheduler.SetScheduleXML(dir.path() + "/missing.sce", media); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Fail to read a schedule XML"), std::string::npos);
    stOutSchd out;
    EXPECT_TRUE(scheduler.GetNextSchedule(&out, true));
}

}  // namespace
