// The view's start-up and timers on this thread's main loop, with a real database and no
// serial port.

#include "AgentTestSupport.h"

#include "CAgentWorkers.h"
#include "CSQLiteDB.h"
#include "CTormidDoc.h"
#include "CTormidView.h"
#include "SocketMsg.h"
#include "ViewMessages.h"

#include <platform/MessageLoop.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs this thread's loop until the condition holds or the limit passes.
template <typename F>
bool pumpUntil(F condition, std::chrono::milliseconds limit = 10s) {
    GMainContext* context = platform::MessageLoop::current().context();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
    }
    return true;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_setenv("VITREL_TEST_UI_SERVER_DELAY_MS", "300", TRUE);
        g_setenv("VITREL_TEST_UI_SERVER_PORT", "0", TRUE);  // any free port: nothing connects here
        g_setenv("VITREL_TEST_DISCOVERY_PORT", "0", TRUE);
        install.activate();
        CAgentWorkers::instance().reset();  // a view's end stops the workers for good
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        if (view) view->shutdown();
        doc.reset();
        view.reset();
        CSQLiteDB::CloseDB();
        log = testing::internal::GetCapturedStderr();
        g_unsetenv("VITREL_TEST_UI_SERVER_DELAY_MS");
        g_unsetenv("VITREL_TEST_UI_SERVER_PORT");
        g_unsetenv("VITREL_TEST_DISCOVERY_PORT");
    }
    void make() {
        doc = std::make_unique<CTormidDoc>();
        view = std::make_unique<CTormidView>(*doc);
    }

    AgentTestInstall install;
    std::unique_ptr<CTormidDoc> doc;
    std::unique_ptr<CTormidView> view;
    std::string log;
};

}  // namespace

TEST_F(ViewTest, MissingDatabaseStopsStartUpBeforeAnyTimer) {
    make();
    EXPECT_FALSE(view->OnInitialUpdate());
    for (std::uint32_t id : {CHECK_SELF_DIAGNOSIS, START_UI_SERVER, CHECK_SYSTEM_INFO, SEND_HEARTBEAT, CHECK_CPU_USAGE})
        EXPECT_FALSE(view->hasTimer(id)) << id;
}

TEST_F(ViewTest, PeriodicTimersStartWithTheUiServer) {
    install.createDatabase();
    make();
    ASSERT_TRUE(view->OnInitialUpdate());
    // Start-up ends on this loop once the settings sync on its lane is done.
    ASSERT_TRUE(pumpUntil([&] { return view->hasTimer(START_UI_SERVER); }));
    EXPECT_TRUE(view->hasTimer(CHECK_SELF_DIAGNOSIS));
    for (std::uint32_t id : {CHECK_SYSTEM_INFO, SEND_HEARTBEAT, CHECK_CPU_USAGE}) EXPECT_FALSE(view->hasTimer(id)) << id;
    // The start-up scan range and the scan request were set up even without a serial port.
    EXPECT_EQ(1, doc->m_docScanRangeStart.load());
    EXPECT_EQ(16, doc->m_docScanRangeEnd.load());
    EXPECT_EQ(1, doc->m_docFinishConnectionFlag.load());

    ASSERT_TRUE(pumpUntil([&] { return !view->hasTimer(START_UI_SERVER); }));
    for (std::uint32_t id : {CHECK_SYSTEM_INFO, SEND_HEARTBEAT, CHECK_CPU_USAGE}) EXPECT_TRUE(view->hasTimer(id)) << id;
    EXPECT_TRUE(view->hasTimer(CHECK_SELF_DIAGNOSIS));
}

// A discovery result reaches the view as WM_APP: the manager row is written (insert first, then
// update) and the UI hears "ReadManagerIP" twice per datagram.
TEST_F(ViewTest, ManagerAddressMessageWritesTheRowAndTellsTheUi) {
    install.createDatabase();
    make();
    ASSERT_TRUE(view->OnInitialUpdate());
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    replaceUISocket(pair[0]);

    for (int round = 0; round < 2; ++round) {
        doc->setManagerIP("192.168.7.1");
        platform::MessageLoop::postMessage(view->windowId(), platform::Message::of(WM_APP));
        std::string received;
        ASSERT_TRUE(pumpUntil([&] {
            char buffer[256];
            ssize_t n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
            return received.size() >= 28;
        }));
        EXPECT_EQ("ReadManagerIP\nReadManagerIP\n", received);
        EXPECT_EQ(round, doc->m_docSameManagerIP.load());
        EXPECT_EQ(std::vector<std::string>{"1 192.168.7.1 0"},
                  install.query("SELECT manager_idx||' '||ip_address||' '||has_Read FROM manager;"));
    }
    replaceUISocket(-1);
    ::close(pair[1]);
}

// The jobs of one lane run one at a time in the order queued, whichever thread queued them; a
// job that waits for a job of its own lane runs it at once.
TEST(AgentLanes, JobsRunOneAtATimeInOrder) {
    CAgentWorkers& workers = CAgentWorkers::instance();
    workers.reset();
    constexpr int kJobs = 300;
    std::vector<int> ran;  // written by the lane's jobs only
    std::atomic<bool> inJob{false};
    std::atomic<int> overlaps{0};
    auto producer = [&](int first) {
        for (int i = first; i < first + kJobs; ++i)
            workers.queue("test lane", [&, i] {
                if (inJob.exchange(true)) ++overlaps;
                ran.push_back(i);
                if (i % 50 == 0) workers.queueAndWait("test lane", [&] { ran.push_back(-1); });
                inJob = false;
            });
    };
    std::thread a(producer, 0), b(producer, 1000);
    a.join();
    b.join();
    workers.queueAndWait("test lane", [] {});
    EXPECT_EQ(0, overlaps.load());
    std::vector<int> fromA, fromB;
    size_t inline_ = 0;
    for (size_t k = 0; k < ran.size(); ++k) {
        if (ran[k] == -1) {
            ++inline_;
            EXPECT_TRUE(k > 0 && ran[k - 1] % 50 == 0) << "the inner job runs inside the one that waits for it";
        } else {
            (ran[k] < 1000 ? fromA : fromB).push_back(ran[k]);
        }
    }
    EXPECT_EQ(12u, inline_);
    ASSERT_EQ(static_cast<size_t>(kJobs), fromA.size());
    ASSERT_EQ(static_cast<size_t>(kJobs), fromB.size());
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(i, fromA[static_cast<size_t>(i)]);
        EXPECT_EQ(1000 + i, fromB[static_cast<size_t>(i)]);
    }
}

// The agent's end drops what is still queued and wakes whoever waits for it; nothing is queued
// afterwards.
TEST(AgentLanes, EndingDropsQueuedJobsAndWakesWaiters) {
    CAgentWorkers& workers = CAgentWorkers::instance();
    workers.reset();
    std::atomic<bool> running{false};
    std::atomic<int> laterRan{0};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(workers.queue("test lane", [&] {
        running = true;
        workers.sleepFor(std::chrono::minutes(10));  // until the end
    }));
    ASSERT_TRUE(workers.queue("test lane", [&] { ++laterRan; }));
    std::thread waiter([&] { workers.queueAndWait("test lane", [&] { ++laterRan; }); });
    while (!running) std::this_thread::yield();
    workers.stopAndJoin();
    waiter.join();
    EXPECT_FALSE(workers.queue("test lane", [&] { ++laterRan; }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, laterRan.load());
    workers.reset();
}
