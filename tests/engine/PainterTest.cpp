// CPainter in this process (no display): what it answers and reports to fake windows.
#include <gtest/gtest.h>

#include <glib.h>

#include "PlayerHarness.h"
#include "engine/CPainter.h"
#include "engine/DebugLog.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"

using namespace lumora;
using namespace lumora_test;

namespace {

// The painter runs on the test's own thread, so nothing it posts or awaits moves on until a test
// turns the loop. The fake windows have threads of their own and answer meanwhile.
class PainterTest : public testing::Test {
protected:
    void SetUp() override {
        g_szLogPrefix = MakeLogPrefix("ch01");
        // These flags belong to the whole process, so without a reset a test would start with what
        // the one before it left.
        g_bReceiveCanvas = g_bSetupShown = g_bESCNotif = false;
        g_bSync = g_bMaster = g_bPlstSync = g_bPlstHost = false;
        g_nPathChannel = 0;
        g_dwLastUserExit = 0;
        m_painter.SetChannel("ch01");
        // Standard error is captured from here until TearDown. Only one capture can be open at a
        // time, so tests read the log through log() and open none themselves.
        testing::internal::CaptureStderr();
        m_painter.SetChannelNumber();
    }
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // The length includes the closing NUL, as in the texts the channel manager sends.
    int64_t command(const std::string& text) { return m_painter.OnCopyData(text.c_str(), text.size() + 1); }
    // Runs this thread's loop, where the replies to the player's sends come, until `done`.
    bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        GMainContext* context = platform::MessageLoop::current().context();
        auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            // FALSE keeps the call from blocking when nothing is pending, so the deadline is still
            // checked.
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // What the channel manager received, in order; a last text of the test's own, which the
    // player sends after the others, marks when all of them are in.
    std::vector<std::string> managerTexts() {
        // A new number for each call, so a mark from an earlier call cannot end the wait too soon.
        const std::string end = "end-" + std::to_string(++m_marks);
        m_painter.SendMsgToFlex(end);
        auto isMark = [](const std::string& text) { return text.starts_with("CHANNEL|end-"); };
        std::vector<std::string> texts;
        EXPECT_TRUE(runLoopUntil([&] {
            // The condition runs many times and rebuilds the list each time. The window keeps all
            // it received, so a later call returns the earlier texts again.
            texts.clear();
            for (const Received& r : m_manager.received()) texts.push_back(r.text);
            return std::find(texts.begin(), texts.end(), "CHANNEL|" + end) != texts.end();
        }));
        for (const Received& r : m_manager.received()) EXPECT_EQ(r.dwData, 1u);
        std::erase_if(texts, isMark);
        return texts;
    }
    std::string log() {
        // Ends the capture and opens a new one, so each call returns only what was logged since
        // the last. Callers that wait for a line must add the pieces up.
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }

    // Declared first, so the configuration exists before the window and the painter are built, and
    // the folders are removed after both are gone.
    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    CPainter m_painter;
    int m_marks = 0;
};

TEST_F(PainterTest, UserExitOfASynchronisedPlay) {
    g_bMaster = true;
    g_bSync = true;
    g_bReceiveCanvas = true;
    // With no earlier exit on record the first command reports "Exituser" and "SyncStop"; the
    // second, right after it, sends "SyncStop" alone, which makes three texts.
    EXPECT_EQ(command("EscapeCmd\n"), 0);
    EXPECT_EQ(command("EscapeCmd\n"), 0);
    EXPECT_FALSE(g_bReceiveCanvas);
    EXPECT_FALSE(g_bESCNotif);
    // the second within 5 s reports no second user exit
    EXPECT_EQ(managerTexts(), (std::vector<std::string>{"CHANNEL|SyncMsg|Exituser", "CHANNEL|SyncMsg|SyncStop",
                                                        "CHANNEL|SyncMsg|SyncStop"}));
    std::string text = log();
    EXPECT_NE(text.find("EscapeCmd, g_bMaster=1, g_bPlstHost=0, USEREXITTickDiff="), std::string::npos);
    EXPECT_NE(text.find("SendMsgToFlex(SyncMsg|Exituser);"), std::string::npos);
    EXPECT_NE(text.find("g_bESCNotif = FALSE;"), std::string::npos);
}

TEST_F(PainterTest, EscapeNotificationBecomesTheCancelCommand) {
    EXPECT_EQ(command("Escapekey"), 0);
    EXPECT_TRUE(g_bESCNotif);
    // posted, never run inline
    EXPECT_EQ(log().find("Escape(1)"), std::string::npos);
    GMainContext* context = platform::MessageLoop::current().context();
    std::string text;
    // Up to 200 turns of about a millisecond. The text is collected over the turns because log()
    // hands out each piece once.
    for (int i = 0; i < 200 && text.find("Escape(1)") == std::string::npos; ++i) {
        g_main_context_iteration(context, FALSE);
        g_usleep(1000);
        text += log();
    }
    EXPECT_NE(text.find("Escape(1)"), std::string::npos);
}

TEST_F(PainterTest, SetupScreensAndWindowsBroughtToTheFront) {
    FakeWindow menu("Player Menu");
    FakeWindow usb("USBList");
    auto activations = [](FakeWindow& window, size_t count) {
        return window.waitFor([](const Received& r) { return r.msg == WM_ACTIVATE && r.wParam == WA_ACTIVE; },
                              count, 3s).size();
    };
    command("WizardOn\n");
    EXPECT_TRUE(g_bSetupShown);
    command("ImOff\n");
    EXPECT_FALSE(g_bSetupShown);
    // Three commands in one text run in turn, and the setup flag set by the first is still set
    // after the two others.
    command("ImOn\nListOn\nListOff\n");
    EXPECT_TRUE(g_bSetupShown);
    EXPECT_EQ(activations(menu, 2), 2u);
    EXPECT_EQ(activations(usb, 1), 1u);
    std::string text = log();
    EXPECT_NE(text.find("Player Menu found!!"), std::string::npos);
    EXPECT_NE(text.find("USBList found!!"), std::string::npos);
}

// The same timer fires three times: before a schedule, while one is taken, and after it was
// stopped. The middle one must stay silent, which leaves two requests.
TEST_F(PainterTest, RequestForWorkOnlyWhileNoScheduleWasTaken) {
    m_painter.OnTimer(TMID_ANYSCHED);
    command("StartSchd|/srv/Schedule/ch01/a.sce\n");
    EXPECT_TRUE(g_bReceiveCanvas);
    m_painter.OnTimer(TMID_ANYSCHED);
    command("StopSchd\n");
    EXPECT_FALSE(g_bReceiveCanvas);
    m_painter.OnTimer(TMID_ANYSCHED);
    std::vector<std::string> requests;
    for (const std::string& text : managerTexts())
        if (text == "RqAnySched") requests.push_back(text);
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(PainterTest, RepliesAndStatusLines) {
    m_painter.SendReplyToCM("GotProblem|E001");
    // All seven values are answered with 1, though only six of them lead to a text.
    for (uint64_t w = 0; w <= 6; ++w) EXPECT_EQ(m_painter.OnSyncMsg(w), 1);
    const std::array<std::string, 5> fields = {"0", "ExportedSchedule", "1", "Lobby", "Canvas"};
    EXPECT_TRUE(m_painter.SendLogToFlex(STATUS_SCHDSTARTED, fields));
    command("StartCnvs|/srv/SCHEDULE/CH01/lobby.cts\n");
    EXPECT_TRUE(m_painter.SendLogToFlex(STATUS_CNVSENDED, fields));
    EXPECT_FALSE(m_painter.SendLogToFlex(5, fields));

    std::vector<std::string> texts = managerTexts();
    // One reply, six sync texts and two status lines make nine; the refused type 5 adds none. A
    // wrong count stops the test before the list is indexed.
    ASSERT_EQ(texts.size(), 9u);
    // A reply gets a newline at its end, while the sync texts below go out without one.
    EXPECT_EQ(texts[0], "CHANNEL|GotProblem|E001\n");
    const char* sync[] = {"Exitabn", "Exituser", "Disconnect", "SlaveCntTOut", "SyncStart", "SyncStop"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(texts[1 + i], std::string("CHANNEL|SyncMsg|") + sync[i]);
    // Only the start and the end are compared, since the part between them is not fixed by the
    // test. The line for an ended canvas closes with the channel name, the one for a started
    // schedule does not.
    EXPECT_TRUE(texts[7].starts_with("CHANNEL|SchdStarted|"));
    EXPECT_TRUE(texts[7].ends_with("|0|ExportedSchedule|1|Lobby|Canvas\n"));
    EXPECT_TRUE(texts[8].starts_with("CHANNEL|CnvsEnded|"));
    EXPECT_TRUE(texts[8].ends_with("|0|ExportedSchedule|1|Lobby|Canvas|ch01\n"));
    std::string text = log();
    EXPECT_NE(text.find("Not supported type in notification"), std::string::npos);
    EXPECT_NE(text.find("[Lumora] : SendLogToFlex: SchdStarted|"), std::string::npos);
}

TEST_F(PainterTest, MissingAgentWindowLosesTheTextWithALogLine) {
    m_painter.sendCopyDataMSGtoHalvex(2, "Howru");
    std::string text;
    // The loss is noticed while the loop runs, not necessarily inside the call, so the log is read
    // after each turn and collected.
    EXPECT_TRUE(runLoopUntil([&] { return (text += log()).find("Can't send WM_COPYDATA") != std::string::npos; }));
}

}  // namespace
