/*
 * Checks the message loop of a thread and the windows and timers bound to it: order of posts,
 * sends between threads, time-outs, quitting and killed timers. The test's own thread has its loop
 * turned by hand through runUntil, while a LoopThread supplies another thread whose loop runs
 * until the object is destroyed. Windows meant for a LoopThread are both made and reset inside
 * call(), so that they live and die on the thread that serves them. State that a handler shares
 * with another running thread is atomic, or is read only after a join or a call() has ordered the
 * accesses.
 */
#include "platform/MessageLoop.h"
#include "platform/Window.h"

#include "LoopThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using platform::Message;
using platform::MessageLoop;
using platform::Window;
using testing_support::LoopThread;
using testing_support::runUntil;

namespace {

// LoopThread uses WM_USER + 999 for its own calls, so test messages must keep off that number.
constexpr std::uint32_t WM_TEST = platform::WM_USER + 1;

// Each wParam is the place the message should take: 0 to 49 come from this thread, 50 to 99 from
// another, and 100 from inside the handler.
TEST(MessageLoop, PostsKeepTheirOrderAndNeverRunInline) {
    std::vector<std::uint64_t> seen;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg != WM_TEST) return 0;
        seen.push_back(m.wParam);
        if (m.wParam == 0) {
            // Posted from inside a handler: still queued behind what is waiting.
            EXPECT_TRUE(MessageLoop::postMessage(m.window, Message::of(WM_TEST, 100)));
            // An inline post would have re-entered the handler and left two entries, 0 and 100, by
            // now.
            EXPECT_EQ(seen.size(), 1u);
        }
        return 0;
    });
    for (std::uint64_t i = 0; i < 50; ++i) EXPECT_TRUE(window.post(Message::of(WM_TEST, i)));
    std::thread other([&] {
        for (std::uint64_t i = 50; i < 100; ++i) window.post(Message::of(WM_TEST, i));
    });
    // The join puts all of 50 to 99 in the queue before the loop first turns, so the handler's
    // post of 100 has to land behind them.
    other.join();
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(runUntil([&] { return seen.size() == 101; }));
    for (std::uint64_t i = 0; i <= 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MessageLoop, ThreadMessagesReachTheirThreadOnly) {
    LoopThread worker;
    std::atomic<int> got{0};
    std::atomic<platform::ThreadId> ranOn{0};
    // The worker's handler reads onThreadMessage on its own thread, so it is set there; call()
    // returns only once that is done, before the first message is posted.
    worker.call([&] {
        worker.onThreadMessage = [&](const Message& m) {
            if (m.msg == WM_TEST) {
                // Stored before `got` changes, so a reader that sees 7 in `got` also sees the
                // thread id.
                ranOn = static_cast<platform::ThreadId>(::gettid());
                got += static_cast<int>(m.wParam);
            }
        };
        return 0;
    });
    EXPECT_TRUE(MessageLoop::postThreadMessage(worker.threadId(), Message::of(WM_TEST, 7)));
    ASSERT_TRUE(runUntil([&] { return got == 7; }));
    EXPECT_EQ(ranOn, worker.threadId());
    // A thread without a loop, and a loop that has ended, take nothing.
    EXPECT_FALSE(MessageLoop::postThreadMessage(0x7FFFFFF0, Message::of(WM_TEST)));
    EXPECT_FALSE(MessageLoop::postMessage(0, Message::of(WM_TEST)));
}

// The quit stands between two posts: the first is still handled, the second is not, so `handled`
// ends at 1 and run() returns the quit code 3.
TEST(MessageLoop, QuitEndsRunAfterWhatWasQueued) {
    LoopThread unused;  // a second loop in the process changes nothing
    // The loop that quits belongs to a thread of its own, which leaves the main thread's loop,
    // used by the other tests, untouched.
    std::thread thread([] {
        MessageLoop& loop = MessageLoop::current();
        int handled = 0;
        Window window([&](const Message& m) -> std::int64_t { return m.msg == WM_TEST ? ++handled : 0; });
        window.post(Message::of(WM_TEST));
        loop.postQuit(3);
        window.post(Message::of(WM_TEST));
        EXPECT_EQ(loop.run(), 3);
        EXPECT_EQ(handled, 1);
    });
    thread.join();
}

// The result mixes the handler's thread id with lParam: on thread 1234 with lParam 5 it is 1239,
// so one comparison proves the right thread, the data sent and the value returned.
TEST(MessageLoop, SendRunsOnTheWindowsThreadAndReturnsItsResult) {
    LoopThread worker;
    auto window = worker.call([] {
        return std::make_shared<Window>([](const Message& m) -> std::int64_t {
            return m.msg == WM_TEST ? static_cast<std::int64_t>(::gettid()) + m.lParam : -1;
        });
    });
    EXPECT_EQ(window->send(Message::of(WM_TEST, 0, 5)), static_cast<std::int64_t>(worker.threadId()) + 5);
    // Same thread: the window procedure runs inline.
    Window here([](const Message&) -> std::int64_t { return 42; });
    // Nothing turns this thread's loop here, so a send that was merely queued would never be
    // answered.
    EXPECT_EQ(here.send(Message::of(WM_TEST)), 42);
    worker.call([&] {
        window.reset();
        return 0;
    });
    // An unknown window id gives an empty optional, which keeps failure apart from every possible
    // result, -1 and 0 included.
    EXPECT_FALSE(MessageLoop::sendMessage(123456789, Message::of(WM_TEST)).has_value());
}

// While thread a waits for window B, B's handler sends WM_TEST + 1 back to window A. That can only
// be answered if a waiting thread serves incoming sends: the inner answer is 10, and the outer
// result is 10 + 1 = 11.
TEST(MessageLoop, CrossedSendsBothComplete) {
    LoopThread a, b;
    std::shared_ptr<Window> windowA, windowB;
    // Takes the address of the peer's pointer, because window A is made while windowB is still
    // null; the pointer is read only when a message arrives.
    auto handler = [](std::shared_ptr<Window>* peer) {
        return [peer](const Message& m) -> std::int64_t {
            if (m.msg == WM_TEST) {
                // Ask the peer while it is asking us.
                auto answer = (*peer)->send(Message::of(WM_TEST + 1), 5s);
                return answer ? *answer + 1 : -1;
            }
            return 10;
        };
    };
    windowA = a.call([&] { return std::make_shared<Window>(handler(&windowB)); });
    windowB = b.call([&] { return std::make_shared<Window>(handler(&windowA)); });
    std::optional<std::int64_t> fromA, fromB;
    // call() blocks its caller, so each direction needs a thread of its own for the two sends to
    // cross.
    std::thread t1([&] { fromA = a.call([&] { return windowB->send(Message::of(WM_TEST), 5s); }); });
    std::thread t2([&] { fromB = b.call([&] { return windowA->send(Message::of(WM_TEST), 5s); }); });
    t1.join();
    t2.join();
    EXPECT_EQ(fromA, 11);
    EXPECT_EQ(fromB, 11);
    a.call([&] { windowA.reset(); return 0; });
    b.call([&] { windowB.reset(); return 0; });
}

TEST(MessageLoop, SendToAHungThreadTimesOutAndPostsWaitMeanwhile) {
    LoopThread hung;
    std::atomic<bool> release{false};
    // The handler holds its thread until `release` is set, so neither the send's answer nor any
    // other work of that loop can come before then.
    auto window = hung.call([&] {
        return std::make_shared<Window>([&](const Message&) -> std::int64_t {
            while (!release) g_usleep(1000);
            return 1;
        });
    });
    int posted = 0;
    Window mine([&](const Message&) -> std::int64_t { return ++posted; });
    // Queued before the send, so it is ready to run all through the wait.
    mine.post(Message::of(WM_TEST));
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(window->send(Message::of(WM_TEST), 300ms).has_value());
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 300ms);
    // A loose upper bound: it catches a wait without end but not a slow machine.
    EXPECT_LT(took, 20s);
    EXPECT_EQ(posted, 0);  // no posts while waiting
    // Has to come before the call() below, which goes through the queue of the very thread that
    // the handler is holding.
    release = true;
    ASSERT_TRUE(runUntil([&] { return posted == 1; }));
    hung.call([&] { window.reset(); return 0; });
}

// A worker thread without a loop sends with a plain wait and is given no loop (posts to it would
// wait for ever); a send to a window whose thread does not run its loop times out, and one whose
// thread ends meanwhile fails at once.
TEST(MessageLoop, WorkersWithoutALoopAndLoopsThatDoNotRun) {
    LoopThread serving;
    auto window = serving.call([] { return std::make_shared<Window>([](const Message&) -> std::int64_t { return 7; }); });
    std::thread([&] {
        EXPECT_EQ(window->send(Message::of(WM_TEST)), 7);
        // Asked after the send, so a loop created as a side effect of sending would show up here.
        EXPECT_EQ(MessageLoop::existing(), nullptr);
        EXPECT_FALSE(MessageLoop::postThreadMessage(static_cast<platform::ThreadId>(::gettid()), Message::of(WM_TEST)));
    }).join();
    serving.call([&] { window.reset(); return 0; });

    // `made` hands out the window's id once the window exists; `end` keeps its thread alive, with
    // the loop idle, until the test lets it go.
    std::promise<platform::WindowId> made;
    std::promise<void> end;
    std::thread idle([&] {
        Window never([](const Message&) -> std::int64_t { return 1; });
        made.set_value(never.id());
        end.get_future().wait();  // the window's loop never runs
    });
    platform::WindowId id = made.get_future().get();
    auto begin = std::chrono::steady_clock::now();
    // The window exists and its thread lives, so the failure may come only after the full 200 ms.
    EXPECT_FALSE(MessageLoop::sendMessage(id, Message::of(WM_TEST), 200ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
    std::thread ender([&] {
        std::this_thread::sleep_for(100ms);
        end.set_value();
    });
    begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(MessageLoop::sendMessage(id, Message::of(WM_TEST), 60s).has_value());
    // The window goes after about 100 ms; staying under 30 s shows that the send noticed this and
    // did not sit out its 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    ender.join();
    idle.join();
}

// --- timers ---------------------------------------------------------------------------------

TEST(WindowTimers, RepeatUntilKilledAndAKilledTimerNeverFires) {
    std::map<std::uint64_t, int> fired;
    // The handler needs the window it is being built into; the pointer is set before the first
    // timer is armed, so no tick finds it null.
    Window* self = nullptr;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg != platform::WM_TIMER) return 0;
        ++fired[m.wParam];
        // Timer 1 kills timer 2, which is due at the same moment.
        if (m.wParam == 1) self->killTimer(2);
        // A timer may kill itself during its own tick. At 20 ms it would tick about seven times
        // before timer 1 has ticked three times, so a count of exactly 3 shows that the kill held.
        if (m.wParam == 3 && fired[3] == 3) self->killTimer(3);
        return 0;
    });
    self = &window;
    // Timer 1 is armed before timer 2 with the same period, and the test relies on its tick coming
    // first; otherwise timer 2 would tick once before it is killed.
    window.setTimer(1, 50);
    window.setTimer(2, 50);
    window.setTimer(3, 20);
    ASSERT_TRUE(runUntil([&] { return fired[1] >= 3; }));
    EXPECT_EQ(fired[2], 0);
    EXPECT_EQ(fired[3], 3);
    EXPECT_FALSE(window.hasTimer(3));
    EXPECT_TRUE(window.hasTimer(1));
    EXPECT_TRUE(window.killTimer(1));
    // killTimer tells whether the id was alive, so a second kill gives false.
    EXPECT_FALSE(window.killTimer(1));
    // Timer 4 runs on past three periods of the killed timer 1.
    int before = fired[1];
    window.setTimer(4, 50);
    ASSERT_TRUE(runUntil([&] { return fired[4] >= 4; }));
    EXPECT_EQ(fired[1], before);
}

// A thread kills timers of another thread's loop while their ticks run: once kill() has returned,
// no tick of that timer may start or still be running.
TEST(WindowTimers, AKillFromAnotherThreadIsNeverFollowedByATick) {
    // At most half the timers, 24, rest at a time, so at least 24 stay live as targets.
    constexpr std::uint32_t kTimers = 48;
    constexpr int kKills = 10000;
    LoopThread owner;
    // Set only after killTimer has returned, so a tick that sees its own flag set has outlived its
    // kill.
    std::array<std::atomic<bool>, kTimers> killed{};
    // The id of the tick running now, -1 between ticks.
    std::atomic<int> running{-1};
    std::atomic<int> late{0};
    auto window = owner.call([&] {
        return std::make_shared<Window>([&](const Message& m) -> std::int64_t {
            if (m.msg != platform::WM_TIMER) return 0;
            auto id = static_cast<std::uint32_t>(m.wParam);
            if (killed[id]) ++late;
            running = static_cast<int>(id);
            // Busy for a moment, so that kills land while the tick runs.
            auto until = std::chrono::steady_clock::now() + 200us;
            while (std::chrono::steady_clock::now() < until) {
            }
            // The check on entry catches a tick that starts after the kill; this one catches a
            // tick that was still running when the kill returned.
            if (killed[id]) ++late;
            running = -1;
            return 0;
        });
    });
    for (std::uint32_t id = 0; id < kTimers; ++id) window->setTimer(id, 1);
    std::deque<std::uint32_t> resting;
    std::uint32_t next = 0;
    for (int kills = 0; kills < kKills;) {
        // Aim at a tick that is running now; when none comes soon, at any live timer.
        int target = -1;
        auto giveUp = std::chrono::steady_clock::now() + 2ms;
        while ((target = running.load()) < 0 && std::chrono::steady_clock::now() < giveUp) {
        }
        auto id = target >= 0 ? static_cast<std::uint32_t>(target) : next++ % kTimers;
        // The round-robin choice can land on a resting timer; that round is not counted as a kill.
        if (killed[id]) continue;
        window->killTimer(id);
        ++kills;
        // Setting the flag before the kill would count ticks that rightly overlap the kill as
        // late.
        killed[id] = true;
        resting.push_back(id);
        if (resting.size() > kTimers / 2) {
            // First in, first out: a timer rests through 24 further kills, which leaves a late
            // tick time to show itself.
            std::uint32_t again = resting.front();
            resting.pop_front();
            // Cleared before the timer is armed, or its first new tick would count as late.
            killed[again] = false;
            window->setTimer(again, 1);
        }
    }
    owner.call([&] {
        window.reset();
        return 0;
    });
    EXPECT_EQ(late, 0);
}

// Ticks on two loops that kill and re-arm each other's timer: the kill that would wait in a circle
// does not wait, so neither loop hangs.
TEST(WindowTimers, TicksKillingEachOthersTimersDoNotDeadlock) {
    LoopThread a, b;
    std::shared_ptr<Window> windowA, windowB;
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    auto handler = [&](std::shared_ptr<Window>* other) {
        // `other` is copied because the parameter is gone once the outer lambda returns; the rest
        // refers to the test's locals, which outlive both loops' use of them.
        return [&, other](const Message& m) -> std::int64_t {
            if (m.msg != platform::WM_TIMER || stop) return 0;
            // The busy time makes the two ticks overlap, so that each tries to kill a timer whose
            // tick is running.
            auto until = std::chrono::steady_clock::now() + 200us;
            while (std::chrono::steady_clock::now() < until) {
            }
            (*other)->killTimer(1);
            (*other)->setTimer(1, 1);
            ++ticks;
            return 0;
        };
    };
    windowA = a.call([&] { return std::make_shared<Window>(handler(&windowB)); });
    windowB = b.call([&] { return std::make_shared<Window>(handler(&windowA)); });
    // Armed only when both windows exist, since each tick uses the other window.
    windowA->setTimer(1, 1);
    windowB->setTimer(1, 1);
    EXPECT_TRUE(runUntil([&] { return ticks >= 300; }, 120s));
    stop = true;
    // Each call passes through its loop's queue, so once both have returned, a tick that had got
    // past the `stop` test has ended and no tick uses the other window while it is reset.
    a.call([&] { return windowA->killTimer(1); });
    b.call([&] { return windowB->killTimer(1); });
    a.call([&] { windowA.reset(); return 0; });
    b.call([&] { windowB.reset(); return 0; });
}

TEST(WindowTimers, SettingALiveIdReArmsFromNow) {
    std::vector<std::chrono::steady_clock::time_point> fired;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == platform::WM_TIMER && m.wParam == 9) fired.push_back(std::chrono::steady_clock::now());
        return 0;
    });
    auto begin = std::chrono::steady_clock::now();
    window.setTimer(9, 200);
    // A condition that never holds turns the loop for 120 ms, so the timer could fire if it were
    // due.
    runUntil([] { return false; }, 120ms);
    auto rearmed = std::chrono::steady_clock::now();
    window.setTimer(9, 200);
    ASSERT_TRUE(runUntil([&] { return !fired.empty(); }));
    EXPECT_GE(fired[0] - rearmed, 195ms);
    // 120 ms before the re-arm plus 195 ms after it, the period less 5 ms of slack. Without the
    // re-arm the tick would come about 200 ms after `begin`.
    EXPECT_GE(fired[0] - begin, 315ms);
    // A new period replaces the old one.
    window.setTimer(9, 30);
    ASSERT_TRUE(runUntil([&] { return fired.size() >= 3; }, 2s));
    window.killTimer(9);
}

}  // namespace
