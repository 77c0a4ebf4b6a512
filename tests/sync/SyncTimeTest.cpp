// The time records of the wire, the time arithmetic of the peers, the group clock and the timer
// that fires at a group time.

#include "CPerformance.h"
#include "CWinPreciseTimer.h"
#include "GroupClock.h"
#include "GroupTimer.h"
#include "SYSTEMTIME.h"

#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

SYSTEMTIME record(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
    return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

TEST(SyncTime, RecordsConvertBothWaysAndOddFieldsAreRefused) {
    struct Case {
        SYSTEMTIME time;
        bool valid;
    } cases[] = {
        {record(1970, 1, 1, 0, 0, 0, 0), true},      {record(2024, 2, 29, 12, 0, 0, 1), true},
        {record(2023, 2, 29, 12, 0, 0, 0), false},   {record(2023, 4, 31, 0, 0, 0, 0), false},
        {record(2023, 13, 1, 0, 0, 0, 0), false},    {record(2023, 0, 1, 0, 0, 0, 0), false},
        {record(2023, 1, 1, 24, 0, 0, 0), false},    {record(2023, 1, 1, 0, 60, 0, 0), false},
        {record(2023, 1, 1, 0, 0, 60, 0), false},    {record(2023, 1, 1, 0, 0, 0, 1000), false},
        {record(1600, 12, 31, 0, 0, 0, 0), false},   {record(1601, 1, 1, 0, 0, 0, 0), true},
        {record(30827, 12, 31, 23, 59, 59, 999), true}, {SYSTEMTIME{}, false},
    };
    for (const Case& c : cases) {
        auto us = systemtime::ToUs(c.time);
        EXPECT_EQ(us.has_value(), c.valid) << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay;
        if (!us) continue;
        SYSTEMTIME back = systemtime::FromUs(*us);
        back.wDayOfWeek = 0;
        EXPECT_EQ(back, c.time);
    }
    EXPECT_EQ(systemtime::FromUs(0).wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(systemtime::FromUs(*systemtime::ToUs(record(1601, 1, 1, 0, 0, 0, 0))).wDayOfWeek, 1);
    // Sub-millisecond parts are cut, also before 1970.
    EXPECT_EQ(systemtime::FromUs(1999).wMilliseconds, 1);
    EXPECT_EQ(systemtime::FromUs(-1).wMilliseconds, 999);
    EXPECT_EQ(systemtime::FromUs(-1).wYear, 1969);
}

TEST(SyncTime, DiffTimeGivesItsTwoUnitsAndAddTimeCarries) {
    GroupClock clock;
    CWinPreciseTimer timer(clock);
    SYSTEMTIME a = record(2013, 12, 16, 9, 30, 5, 0), b = record(2013, 12, 16, 9, 30, 6, 500);
    double out = 0;
    EXPECT_TRUE(timer.DiffTime(a, b, out));  // a 1.5 s earlier: 100-ns units since a
    EXPECT_DOUBLE_EQ(out, 15000000.0);
    EXPECT_FALSE(timer.DiffTime(b, a, out));  // a 1.5 s later: milliseconds to wait
    EXPECT_DOUBLE_EQ(out, 1500.0);
    EXPECT_FALSE(timer.DiffTime(a, a, out));
    EXPECT_DOUBLE_EQ(out, 0.0);
    EXPECT_EQ(timer.DiffMs(a, b, out), -1);
    EXPECT_DOUBLE_EQ(out, 1500.0);
    EXPECT_EQ(timer.DiffMs(b, a, out), 1);
    EXPECT_DOUBLE_EQ(out, 0.0);

    SYSTEMTIME newYear = timer.AddTime(record(2013, 12, 31, 23, 59, 59, 800), 500);
    EXPECT_EQ(newYear.wYear, 2014);
    EXPECT_EQ(newYear.wMonth, 1);
    EXPECT_EQ(newYear.wDay, 1);
    EXPECT_EQ(newYear.wHour + newYear.wMinute + newYear.wSecond, 0);
    EXPECT_EQ(newYear.wMilliseconds, 300);
    EXPECT_EQ(newYear.wDayOfWeek, 3);  // a Wednesday
    SYSTEMTIME leap = timer.AddTime(record(2024, 2, 28, 23, 0, 0, 0), 3600000);
    EXPECT_EQ(leap.wMonth * 100 + leap.wDay, 229);
    SYSTEMTIME broken = record(2023, 2, 30, 0, 0, 0, 0);
    EXPECT_EQ(timer.AddTime(broken, 1000), broken);
}

TEST(SyncTime, StopwatchStartsAtZero) {
    CPerformance watch;
    EXPECT_EQ(watch.GetElapsedMs(), 0);
    watch.Start();
    EXPECT_EQ(watch.GetElapsedMs(), 0);
    EXPECT_LT(watch.GetElapsedMsDouble(), 5.0);
}

TEST(GroupClockTest, ExchangesSetTheOffsetByHalfTheRoundTripAndTheShortestWins) {
    GroupClock clock;
    const int64_t master = 1386 * 1000000000LL;  // some UTC time in microseconds
    const int64_t sent = 5000000;
    // An answer 40 ms after the request: the master's time + 20 ms (+ 0.5 ms for the cut).
    EXPECT_EQ(clock.TakeExchange(master, sent, sent + 40000), 40000);
    EXPECT_EQ(clock.NowUsAt(sent + 40000), master + 20000 + 500);
    // A slower exchange does not displace it; a quicker one does.
    clock.TakeExchange(master + 3000000 + 7000, sent + 3000000, sent + 3000000 + 90000);
    EXPECT_EQ(clock.RoundTripUs(), 40000);
    EXPECT_EQ(clock.NowUsAt(sent + 40000), master + 20500);
    clock.TakeExchange(master + 6000000 + 1000, sent + 6000000, sent + 6000000 + 2000);
    EXPECT_EQ(clock.RoundTripUs(), 2000);
    EXPECT_EQ(clock.NowUsAt(sent + 6000000 + 2000), master + 6000000 + 1000 + 1000 + 500);
    // Old exchanges leave the window: only the last few count.
    for (size_t i = 0; i < GroupClock::kExchangesKept; ++i)
        clock.TakeExchange(master + 10000000, sent + 10000000, sent + 10000000 + 8000);
    EXPECT_EQ(clock.RoundTripUs(), 8000);
}

TEST(GroupClockTest, ALateFrameMovesTheClockForwardOnlyWithinTheRoundTrip) {
    GroupClock clock;
    const int64_t master = 2000000000000LL, sent = 1000000;
    clock.TakeExchange(master, sent, sent + 4000);  // group time at sent + 4 ms: master + 2.5 ms
    int64_t base = clock.OffsetUs();
    // A frame stamped at a time our clock has already passed tells nothing.
    EXPECT_EQ(clock.Nudge(master + 1000, sent + 4000), 0);
    EXPECT_EQ(clock.OffsetUs(), base);
    // Stamped 1 ms after our clock at its arrival: we are at least 1 ms behind.
    EXPECT_EQ(clock.Nudge(master + 3500, sent + 4000), 1000);
    EXPECT_EQ(clock.OffsetUs(), base + 1000);
    // Far off: moved by the round trip at most.
    EXPECT_EQ(clock.Nudge(master + 900000, sent + 4000), 4000);
    // A fresh exchange starts over.
    clock.TakeExchange(master + 10000, sent + 10000, sent + 10000 + 4000);
    EXPECT_EQ(clock.OffsetUs(), base);
    // Without an exchange there is nothing to nudge.
    GroupClock own;
    EXPECT_EQ(own.Nudge(master, sent), 0);
}

TEST(GroupTimerTest, FiresAtTheGroupTimeNotBeforeAndFollowsACorrection) {
    platform::MessageLoop& loop = platform::MessageLoop::current();
    GroupClock clock;
    GroupTimer timer;
    int64_t firedAt = 0;
    int64_t at = clock.NowUs() + 60000;
    timer.Arm(clock, at, [&] { firedAt = clock.NowUs(); });
    while (!firedAt) g_main_context_iteration(loop.context(), TRUE);
    EXPECT_GE(firedAt, at - 100);
    EXPECT_LT(firedAt, at + 50000);  // a loaded machine may be late, never early
    EXPECT_FALSE(timer.Armed());

    // The group clock jumps back by 80 ms after the arm (a new exchange): the timer waits on.
    GroupClock moving;
    moving.TakeExchange(moving.NowUs(), GroupClock::LocalUs() - 10000, GroupClock::LocalUs());
    firedAt = 0;
    int64_t target = moving.NowUs() + 30000;
    timer.Arm(moving, target, [&] { firedAt = moving.NowUs(); });
    moving.TakeExchange(moving.NowUs() - 80000, GroupClock::LocalUs(), GroupClock::LocalUs());  // quicker: in force
    while (!firedAt) g_main_context_iteration(loop.context(), TRUE);
    EXPECT_GE(firedAt, target - 100);

    // A time already past fires at once; a cancelled timer never fires.
    bool past = false, cancelled = false;
    timer.Arm(clock, clock.NowUs() - 5000000, [&] { past = true; });
    while (!past) g_main_context_iteration(loop.context(), TRUE);
    GroupTimer other;
    other.Arm(clock, clock.NowUs() + 20000, [&] { cancelled = true; });
    other.Cancel();
    bool waited = false;
    timer.Arm(clock, clock.NowUs() + 60000, [&] { waited = true; });
    while (!waited) g_main_context_iteration(loop.context(), TRUE);
    EXPECT_FALSE(cancelled);
}

// Made while the process had no descriptor to spare: the timer still fires at its time, and a
// cancelled arm still never fires.
TEST(GroupTimerTest, WithoutATimerDescriptorItStillFiresAtItsTime) {
    platform::MessageLoop& loop = platform::MessageLoop::current();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> filler;
    rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(256, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) filler.push_back(fd);
    auto timer = std::make_unique<GroupTimer>();
    auto cancelled = std::make_unique<GroupTimer>();
    for (int fd : filler) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    GroupClock clock;
    int64_t firedAt = 0;
    bool wrong = false, gaveUp = false;
    int64_t at = clock.NowUs() + 40000;
    timer->Arm(clock, at, [&] { firedAt = clock.NowUs(); });
    cancelled->Arm(clock, clock.NowUs() + 20000, [&] { wrong = true; });
    cancelled->Cancel();
    guint guard = g_timeout_add_seconds(20, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &gaveUp);
    while (!firedAt && !gaveUp) g_main_context_iteration(loop.context(), TRUE);
    if (!gaveUp) g_source_remove(guard);
    ASSERT_NE(firedAt, 0) << "the timer never fired";
    EXPECT_GE(firedAt, at - 100);
    EXPECT_FALSE(timer->Armed());
    EXPECT_FALSE(wrong);
}

}  // namespace
