/*
 * Starts watchdog threads through the static thread table and checks that closing the table ends
 * them and their windows. The table is shared by the whole process, so each test closes its
 * entries before it ends; the next one counts on starting from an empty table.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/ThreadTable.h"
#include "platform/MessageLoop.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

TEST(ThreadTable, WatchDogThreadsRunUntilClosed) {
    ASSERT_EQ(ThreadTable::AddThreadEntry(nullptr, 0), 1);
    // The thread makes its window some time after AddThreadEntry returns, so poll for up to 500 x
    // 2 ms, about a second.
    for (int i = 0; i < 500 && ThreadTable::WindowOf(0) == 0; ++i) std::this_thread::sleep_for(2ms);
    platform::WindowId window = ThreadTable::WindowOf(0);
    EXPECT_NE(window, 0u);
    EXPECT_TRUE(platform::MessageLoop::windowExists(window));
    ThreadTable::CloseThreadEntries();
    EXPECT_EQ(ThreadTable::Count(), 0u);
    EXPECT_FALSE(platform::MessageLoop::windowExists(window));
}

TEST(ThreadTable, HoldsAtMost63Threads) {
    for (size_t i = 0; i < ThreadTable::kMaxEntries; ++i) ASSERT_EQ(ThreadTable::AddThreadEntry(nullptr, 0), 1);
    testing::internal::CaptureStderr();
    // The table is full now: the extra thread is refused with 0 and the count stays as it was.
    EXPECT_EQ(ThreadTable::AddThreadEntry(nullptr, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Cannot create ANY MORE threads!!!"), std::string::npos);
    EXPECT_EQ(ThreadTable::Count(), ThreadTable::kMaxEntries);
    ThreadTable::CloseThreadEntries();
    EXPECT_EQ(ThreadTable::Count(), 0u);
}

}  // namespace
