// The display texts: reading acknowledgements, building commands, the EDID name and the
// self-diagnosis reply count.

#include "control/CDiagnosisCounter.h"
#include "control/DisplayProtocol.h"
#include "control/EDID.h"

#include "DisplayTestHost.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <thread>

namespace {

struct AckCase {
    std::string ack;
    bool valid;
    char letter;
    std::string status, setID, value;
};

TEST(DisplayProtocol, AcknowledgementFields) {
    const AckCase cases[] = {
        {"a 01 OK01x", true, 'a', "OK", "1", "01"},
        {"a 19 OK01x", true, 'a', "OK", "25", "01"},
        {"w 0a NG00x", true, 'w', "NG", "10", "00"},
        {"a 01 OKx", true, 'a', "OK", "1", "OK"},     // 8 characters: valid, the value is "OK"
        {"a 01 OK", false, 0, "", "", ""},            // no final x
        {"a 01 Ox", false, 0, "", "", ""},            // 7 characters
        {"a zz OK01x", false, 0, "", "", ""},         // set ID not hexadecimal
        {"a 123 OK01x", false, 0, "", "", ""},        // set ID longer than a byte
        {"a01OK01xxx", false, 0, "", "", ""},         // no blank after the set ID
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.ack);
        stAckFields f = readAckFields(c.ack);
        EXPECT_EQ(f.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(f.letter, c.letter);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.setID, c.setID);
        EXPECT_EQ(f.value, c.value);
    }
}

TEST(DisplayProtocol, UiLinesBecomeDisplayCommands) {
    EXPECT_EQ(passThroughCommand("GC01_ka 01 01"), "ka 01 01\r");
    EXPECT_EQ(passThroughCommand("GC01_dd 00 00"), "dd 00 00\r");
    EXPECT_EQ(passThroughCommand("GC_ka 01 01"), "\r");  // "_" at index 2 is not looked at
    EXPECT_EQ(passThroughCommand("GC"), "\r");
    EXPECT_EQ(ConvertSetID("GC01_ka 01 01"), "ka 01 01\n");
    std::tm monday{};
    monday.tm_wday = 1;
    monday.tm_hour = 14;
    monday.tm_min = 30;
    EXPECT_EQ(clockCommand("LT01", monday), "fa 01 0 e 1e\r\r");
    std::tm sunday = monday;
    sunday.tm_wday = 0;
    EXPECT_EQ(clockCommand("LT01", sunday), "fa 01 6 e 1e\r\r");
}

TEST(DisplayProtocol, ThreeDCommands) {
    EXPECT_EQ(threeDCommand(0, 1, 1), "xt 00 01 00 00 00\r");
    EXPECT_EQ(threeDCommand(1, 1, 1), "xt 00 00 01 01 00\r");
    EXPECT_EQ(threeDCommand(1, 1, 0), "xt 00 00 01 00 00\r");
    EXPECT_EQ(threeDCommand(1, 0, 1), "xt 00 00 00 01 00\r");
    EXPECT_EQ(threeDCommand(1, 0, 0), "xt 00 00 00 00 00\r");
    EXPECT_EQ(setIDText(25), "19");
    EXPECT_EQ(setIDText(1), "1");
}

TEST(DisplayProtocol, IcData) {
    stICData ic = readICData("k 01 OK<12#fv*LM55#ab>x");
    EXPECT_EQ(ic.data, "<12#fv*LM55#ab>");
    EXPECT_EQ(ic.model, "LM55");
    ic = readICData("k 01 OK12x");  // no "<": the whole answer less its x
    EXPECT_EQ(ic.data, "k 01 OK12");
    EXPECT_EQ(ic.model, "");
}

// ---- EDID ----

class EdidTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/edidtest-XXXXXX";
        root = g_mkdtemp(tmpl);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string drm() const { return root + "/sys/class/drm"; }
    std::string root;
};

TEST_F(EdidTest, NameFromTheFirstConnectedMonitor) {
    writeMonitorFixture(root, "card0-DP-1", "OFFMONITR", "disconnected");
    writeMonitorFixture(root, "card0-HDMI-A-1", "LM55TEST1");
    writeMonitorFixture(root, "card0-HDMI-A-2", "SECONDMON");
    stEDIDInfo record;
    ASSERT_TRUE(readMonitorEDID(record, drm()));
    EXPECT_EQ(getEDIDModelName(record), "LM55TEST1");
}

TEST_F(EdidTest, ThirteenCharacterNameIsCutToTwelve) {
    writeMonitorFixture(root, "card0-HDMI-A-1", "ABCDEFGHIJKLM");
    stEDIDInfo record;
    ASSERT_TRUE(readMonitorEDID(record, drm()));
    EXPECT_EQ(getEDIDModelName(record), "ABCDEFGHIJKL");
}

TEST_F(EdidTest, UnrecognizedCases) {
    stEDIDInfo none;
    EXPECT_FALSE(readMonitorEDID(none, drm()));  // no monitor at all
    EXPECT_EQ(getEDIDModelName(none), "Unrecognized");

    stEDIDInfo firstOnly;
    firstOnly.found = 1;
    firstOnly.edid[57] = 0xFC;  // a name in the first descriptor is not looked at
    EXPECT_EQ(getEDIDModelName(firstOnly), "Unrecognized");

    stEDIDInfo stray;
    stray.found = 1;
    stray.edid[72] = 0x3a;  // a timing descriptor whose data holds 0xFC is no name
    stray.edid[75] = 0xFC;
    EXPECT_EQ(getEDIDModelName(stray), "Unrecognized");

    writeMonitorFixture(root, "card0-HDMI-A-1", "SHORT");
    std::ofstream(drm() + "/card0-HDMI-A-1/edid", std::ios::binary) << "only a few bytes";
    stEDIDInfo shortBlock;
    EXPECT_FALSE(readMonitorEDID(shortBlock, drm()));
}

// ---- self-diagnosis reply count ----

TEST(DiagnosisCounter, NeverWrapsAndIgnoresRepliesAfterClose) {
    CDiagnosisCounter counter;
    EXPECT_FALSE(counter.Reply());  // no pass: nothing counted
    counter.Open();
    EXPECT_FALSE(counter.Reply());  // a reply nobody waits for leaves 0 at 0
    EXPECT_EQ(counter.Count(), 0);
    for (int i = 0; i < 40; ++i) counter.Expect(7);
    EXPECT_EQ(counter.Count(), 255);
    counter.Close();
    EXPECT_FALSE(counter.Reply());
    EXPECT_EQ(counter.Count(), 255);
    counter.Open();
    counter.SendingDone();
    EXPECT_FALSE(counter.Wait(20));  // time-out resets the count
    EXPECT_EQ(counter.Count(), 0);
}

TEST(DiagnosisCounter, EventOnlyAfterAllQueriesWentOut) {
    CDiagnosisCounter counter;
    counter.Open();
    counter.Expect(2);
    EXPECT_FALSE(counter.Reply());
    EXPECT_FALSE(counter.Reply());  // 0, but the second set is still to be asked
    counter.Expect(1);
    EXPECT_FALSE(counter.Reply());
    counter.SendingDone();           // every reply is in: set now
    EXPECT_TRUE(counter.Wait(0));

    counter.Open();
    counter.Expect(1);
    counter.SendingDone();
    std::thread replier([&] { counter.Reply(); });
    EXPECT_TRUE(counter.Wait(2000));
    replier.join();
}

TEST(DiagnosisCounter, EmptyPassTimesOut) {
    CDiagnosisCounter counter;
    counter.Open();
    counter.SendingDone();
    EXPECT_FALSE(counter.Wait(50));
}

}  // namespace
