// The agent's pop-ups on a virtual X display (run under its own Xvfb): what they show and where,
// how they close, and the answers of the question box going back to the thread that asked. This
// thread runs the main loop; workers ask.

#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include "CAgentPopups.h"
#include "ScreenWindows.h"

#include <platform/ChildProcess.h>
#include <platform/MessageLoop.h>


#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kFreeSpaceText =
    "The free space of local disk is not enough.\nPlease retry after deleting unnecessary files.\n"
    "(Required: 600 MB / Free Space: 500 MB)";

class Popups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen.ok()) << "needs $DISPLAY (run under tests/run-with-xvfb)";
        context = platform::MessageLoop::current().context();
        popups = std::make_unique<CAgentPopups>(context);
    }
    void TearDown() override {
        popups->shutdown();
        if (worker.joinable()) worker.join();
    }
    // Runs the loop until the condition holds or the limit passes.
    template <typename F>
    bool pumpUntil(F condition, std::chrono::milliseconds limit = 10s) {
        auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
        }
        return true;
    }
    // Painted: the light grey inside, and at least `textPixels` of black text.
    bool drawn(const ScreenWindows::Shown& window, size_t textPixels) {
        return screen.pixel(window.x + 4, window.y + 4) == 0xF0F0F0u && screen.darkPixels(window) > textPixels;
    }
    std::optional<ScreenWindows::Shown> shown(const std::string& part) {
        std::optional<ScreenWindows::Shown> found;
        pumpUntil([&] { return (found = screen.find(part)).has_value(); });
        return found;
    }
    // A tool run while the loop keeps running.
    int runWhilePumping(const std::vector<std::string>& argv) {
        platform::ChildProcess child;
        if (!child.start(argv)) return -1;
        std::optional<int> code;
        pumpUntil([&] { return (code = child.wait(0ms)).has_value(); }, 20s);
        return code.value_or(-1);
    }

    ScreenWindows screen;
    GMainContext* context = nullptr;
    std::unique_ptr<CAgentPopups> popups;
    std::thread worker;
};

}  // namespace

// The message pop-up: the text in a small framed window in the middle of the screen, gone after
// its time; the display is closed once it has gone.
TEST_F(Popups, MessagePopupShowsItsTextAndClosesItself) {
    testing::internal::CaptureStderr();
    popups->showMessage(kFreeSpaceText, 1500ms);
    auto window = shown("The free space of local disk is not enough.");
    ASSERT_TRUE(window);
    auto seen = Clock::now();
    EXPECT_EQ(kFreeSpaceText, window->title);
    EXPECT_NEAR(screen.screenWidth() / 2, window->x + window->width / 2, 2);
    EXPECT_NEAR(screen.screenHeight() / 2, window->y + window->height / 2, 2);
    EXPECT_LT(window->width, screen.screenWidth() / 2);
    EXPECT_LT(window->height, screen.screenHeight() / 4);
    // Framed, light grey, black text of three lines.
    ASSERT_TRUE(pumpUntil([&] { return drawn(*window, 300); }, 5s));
    EXPECT_EQ(0x646464u, screen.pixel(window->x, window->y + window->height / 2));

    ASSERT_TRUE(pumpUntil([&] { return !screen.find("The free space"); }, 10s));
    EXPECT_GE(Clock::now() - seen, 1000ms);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tpopup (1500 ms): The free space of local disk is not enough."));
}

// The reading pop-up is on screen when showReading() returns, outlasts a message pop-up's time
// and goes only when it is closed; a second pop-up later opens the display again.
TEST_F(Popups, ReadingPopupStaysUntilClosed) {
    std::atomic<bool> returned{false};
    std::atomic<CAgentPopups::PopupId> id{0};
    worker = std::thread([&] {
        id = popups->showReading();
        returned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    auto window = screen.find("Reading files from USB drive.");
    ASSERT_TRUE(window) << "on screen when showReading() returns";
    EXPECT_TRUE(drawn(*window, 200)) << "and drawn";
    worker.join();
    EXPECT_EQ(CAgentPopups::kReadingText, window->title);
    EXPECT_NE(0u, id.load());

    popups->showMessage("short", 300ms);
    ASSERT_TRUE(shown("short"));
    ASSERT_TRUE(pumpUntil([&] { return !screen.find("short"); }));
    EXPECT_TRUE(screen.find("Reading files from USB drive.")) << "not closed by a timer";
    EXPECT_TRUE(drawn(*window, 200));

    popups->close(id);
    EXPECT_TRUE(pumpUntil([&] { return !screen.find("Reading files"); }));
}

// The question box: each answer, given with the keyboard, comes back to the worker that waits;
// the agent's end answers Cancel.
TEST_F(Popups, QuestionAnswersGoBackToTheAsker) {
    struct Case {
        const char* keys;
        CAgentPopups::Answer answer;
    } cases[] = {{"alt+y", CAgentPopups::Answer::Yes},
                 {"alt+n", CAgentPopups::Answer::No},
                 {"alt+c", CAgentPopups::Answer::Cancel},
                 {"Escape", CAgentPopups::Answer::Cancel}};
    for (const Case& c : cases) {
        std::atomic<bool> done{false};
        std::atomic<CAgentPopups::Answer> answer{CAgentPopups::Answer::NoScreen};
        worker = std::thread([&] {
            answer = popups->ask("Warning", "a.txt is read olny. Do you want delete it?");
            done = true;
        });
        auto box = shown("Warning");
        ASSERT_TRUE(box) << c.keys;
        EXPECT_EQ("Warning", box->title);
        ASSERT_TRUE(pumpUntil([&] { return drawn(*box, 200); }, 5s)) << c.keys;
        EXPECT_FALSE(done.load());
        // The keys go to the focused window, as a person's would.
        EXPECT_EQ(0, runWhilePumping({"xdotool", "search", "--onlyvisible", "--name", "^Warning$", "windowfocus", "--sync"}))
            << c.keys;
        EXPECT_EQ(0, runWhilePumping({"xdotool", "key", c.keys})) << c.keys;
        ASSERT_TRUE(pumpUntil([&] { return done.load(); })) << c.keys;
        worker.join();
        EXPECT_EQ(c.answer, answer.load()) << c.keys;
        EXPECT_TRUE(pumpUntil([&] { return !screen.find("Warning"); })) << c.keys;
    }

    std::atomic<CAgentPopups::Answer> answer{CAgentPopups::Answer::NoScreen};
    worker = std::thread([&] { answer = popups->ask("Warning", "b.txt is read olny. Do you want delete it?"); });
    ASSERT_TRUE(shown("Warning"));
    popups->shutdown();
    worker.join();
    EXPECT_EQ(CAgentPopups::Answer::Cancel, answer.load());
    EXPECT_TRUE(screen.waitGone("Warning", 5s)) << "the agent's end closes it";
    EXPECT_EQ(CAgentPopups::Answer::Cancel, popups->ask("Warning", "later")) << "nothing is asked after the end";
}
