// Ending the program behind an X window found by its class.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/ProcessUtils.h"
#include "platform/ChildProcess.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

TEST(KillWindowOwner, EndsTheOwnerOfTheFirstWindowOfTheClass) {
    // VITREL_TEST_BIN_DIR must be set, since the helper program is looked up there.
    std::string helper = std::string(std::getenv("VITREL_TEST_BIN_DIR")) + "/engine_class_window";
    platform::ChildProcess owner;
    platform::ChildProcess::Options options;
    options.output = platform::ChildProcess::Stream::Capture;
    ASSERT_TRUE(owner.start({helper, "XLMAIN"}, options)) << owner.error();
    // Wait up to 250 x 20 ms, about 5 s, for the helper to report its window; stop early if it has
    // ended.
    for (int i = 0; i < 250 && owner.output().find("shown") == std::string::npos && !owner.ended(); ++i) owner.wait(20ms);
    ASSERT_NE(owner.output().find("shown"), std::string::npos);

    testing::internal::CaptureStderr();
    // The result is 1 with or without a matching window, so the helper's own state has to show
    // whether it was ended.
    EXPECT_EQ(KillWindowOwner("screenClass"), 1);  // no such window: nothing to do
    EXPECT_TRUE(owner.running());
    EXPECT_EQ(KillWindowOwner("XLMAIN"), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(owner.wait(5s).has_value());
}

}  // namespace
