/*
 * Feeds schedule texts to Read_ScheduleXML through a temporary file and checks the entries, the
 * media folder, the sync globals and the log. SyncInfo and the four flags are globals shared by
 * all the tests, so the fixture sets them anew before each one, to values that differ from what a
 * successful read should leave. That is how the tests see whether the reader touched them. The
 * later, parameterised part reuses the fixture for documents that must be refused without
 * disturbing that state.
 */
#include "DocumentGlobals.h"
#include "PlayerLog.h"
#include "TestSupport.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

using doctest_support::captureLog;
using doctest_support::logHas;
using doctest_support::TempDir;

namespace {

// The root name is a parameter so that a test can build a document with the wrong root. After C++
// escaping the two paths hold single backslashes, and the reader is expected to turn them into
// slashes.
std::string schedule(const std::string& type, const std::string& sync, const std::string& body,
                     const std::string& root = "Period")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " CanvasPath=\"\\srv\\canvas\" MediaPath=\"\\srv\\media\" Type=\""
        + type + "\">" + sync + body + "</" + root + ">";
}

const std::string kSync =
    "<Sync><SyncPlay>1</SyncPlay><Master_IP>10.0.0.5</Master_IP><Is_Master>1</Is_Master><Sync_Count>3</Sync_Count>"
    "<Sync_Index>2</Sync_Index><Master_Channel>4</Master_Channel></Sync>";

// The second entry carries the edge cases: a start time at the 32-bit limit, an EndDate beside
// Repeat NONE, and a backslash in the canvas name.
const std::string kTwoEntries =
    "<Schedule Idx=\"7\" Name=\"morning\" StartDateTime=\"1700000000\" Duration=\"3600\" Repeat=\"MON WED\" EndDate=\"1800000000\">"
    "<CanvasName>a.cts</CanvasName><CanvasType>NORMAL</CanvasType></Schedule>"
    "<Schedule Idx=\"8\" Name=\"once\" StartDateTime=\"4294967295\" Duration=\"60\" Repeat=\"NONE\" EndDate=\"99\">"
    "<CanvasName>sub\\b.cts</CanvasName><CanvasType>TOUCH</CanvasType></Schedule>";

class ScheduleReaderTest : public testing::Test {
protected:
    // The schedule flags start at 0 and the playlist flags at 1, the reverse of what a
    // synchronised schedule should produce. Master_IP "old" and channel 2 serve as markers for
    // fields left alone.
    void SetUp() override
    {
        SyncInfo = stSyncInfo();
        SyncInfo.Master_IP = "old";
        SyncInfo.Current_IP = "192.168.1.9";
        SyncInfo.Master_Channel = 2;
        g_bSync = g_bMaster = 0;
        g_bPlstSync = g_bPlstHost = 1;
    }

    // The name may contain a folder, which matters for the export schedule, whose paths are
    // derived from where the file lies.
    bool read(const std::string& text, std::string* log = nullptr, const std::string& name = "show.sce")
    {
        path = dir.write(name, text);
        bool ok = false;
        std::string captured = captureLog([&] { ok = parser.Read_ScheduleXML(path, &schd, media); });
        if (log != nullptr)
            *log = captured;
        return ok;
    }

    TempDir dir;
    XML_Parser parser;
    stSchd schd;
    CString media;
    std::string path;
};

}  // namespace

TEST_F(ScheduleReaderTest, ReadsEntriesAndSyncSettings)
{
    std::string log;
    ASSERT_TRUE(read(schedule("NORMAL", kSync, kTwoEntries), &log));
    EXPECT_TRUE(logHas(log, "Open schedule xml->\n File: " + path));
    EXPECT_TRUE(logHas(log, "SyncInfo.Master_IP=10.0.0.5"));
    EXPECT_EQ(schd.Type, SCHD_NORMAL);
    EXPECT_EQ(media, "/srv/media");
    ASSERT_EQ(schd.nSchedule, 2);
    ASSERT_EQ(schd.ptrSchedule.size(), 2u);
    const stSchdEntry& first = schd.ptrSchedule[0];
    EXPECT_EQ(first.Idx, "7");
    EXPECT_EQ(first.Name, "morning");
    EXPECT_EQ(first.StartDateTime, 1700000000u);
    EXPECT_EQ(first.Duration, 3600u);
    EXPECT_EQ(first.Repeat, "MON WED");
    EXPECT_EQ(first.EndDate, 1800000000u);
    EXPECT_EQ(first.CanvasPath, "/srv/canvas/a.cts");
    EXPECT_EQ(first.CanvasType, "NORMAL");
    const stSchdEntry& second = schd.ptrSchedule[1];
    EXPECT_EQ(second.StartDateTime, 4294967295u);
    EXPECT_EQ(second.EndDate, 0u) << "EndDate is not read for Repeat NONE";
    EXPECT_EQ(second.CanvasPath, "/srv/canvas/sub/b.cts");
    EXPECT_EQ(second.CanvasType, "TOUCH");

    EXPECT_EQ(SyncInfo.bSyncPlay, 1);
    EXPECT_EQ(SyncInfo.Master_IP, "10.0.0.5");
    // Current_IP has no element in the document, so the reader must carry it over when it fills
    // the other sync fields.
    EXPECT_EQ(SyncInfo.Current_IP, "192.168.1.9");
    EXPECT_EQ(SyncInfo.bIs_Master, 1);
    EXPECT_EQ(SyncInfo.Sync_Count, 3);
    EXPECT_EQ(SyncInfo.Sync_Index, 2);
    EXPECT_EQ(SyncInfo.Master_Channel, 4);
    EXPECT_EQ(g_bSync, 1);
    EXPECT_EQ(g_bMaster, 1);
    // Reading a schedule also clears the playlist's sync flags, which were 1 before.
    EXPECT_EQ(g_bPlstSync, 0);
    EXPECT_EQ(g_bPlstHost, 0);
}

// The address in the document is ignored and the old one is blanked, but the channel keeps its 2.
// This differs from a playlist canvas, where an empty SyncPlay leaves the channel at 0.
TEST_F(ScheduleReaderTest, EmptySyncPlayTurnsSyncOffAndKeepsTheMasterChannel)
{
    std::string log;
    ASSERT_TRUE(read(schedule("NORMAL", "<SyncPlay/><Master_IP>1.2.3.4</Master_IP>", kTwoEntries), &log));
    EXPECT_TRUE(logHas(log, "SyncInfo.Master_IP=blank"));
    EXPECT_EQ(SyncInfo.bSyncPlay, 0);
    EXPECT_EQ(SyncInfo.Master_IP, "");
    EXPECT_EQ(SyncInfo.Master_Channel, 2);
    EXPECT_EQ(SyncInfo.Current_IP, "192.168.1.9");
}

TEST_F(ScheduleReaderTest, MissingSyncElementsTurnSyncOff)
{
    // Set to 1 first, because SetUp leaves it at its default and a 0 afterwards would otherwise
    // prove little.
    SyncInfo.bSyncPlay = 1;
    ASSERT_TRUE(read(schedule("PLAYNOW", "", kTwoEntries)));
    EXPECT_EQ(SyncInfo.bSyncPlay, 0);
    EXPECT_EQ(SyncInfo.Master_Channel, 2);
}

// The document does contain sync settings, so the unchanged globals show that the type MESSAGE
// makes the reader pass over them.
TEST_F(ScheduleReaderTest, MessageScheduleLeavesSyncStateAlone)
{
    ASSERT_TRUE(read(schedule("MESSAGE", kSync, kTwoEntries)));
    EXPECT_EQ(schd.Type, SCHD_MESSAGE);
    EXPECT_EQ(SyncInfo.Master_IP, "old");
    EXPECT_EQ(g_bSync, 0);
    EXPECT_EQ(g_bPlstSync, 1);
    EXPECT_EQ(g_bPlstHost, 1);
}

// The document says NORMAL, but the empty Duration reads as 0 and that overrides the type.
TEST_F(ScheduleReaderTest, ZeroDurationMakesTheSchedulePlayNow)
{
    ASSERT_TRUE(read(schedule("NORMAL", kSync,
                              "<Schedule StartDateTime=\"5\" Duration=\"\" Repeat=\"NONE\"><CanvasName>a.cts</CanvasName>"
                              "<CanvasType/></Schedule>")));
    EXPECT_EQ(schd.Type, SCHD_PLAYNOW);
}

// For EXPORT the CanvasPath and MediaPath attributes are not used; both folders become the one
// that holds the schedule file. The name "pkg/show.sce" makes that folder differ from the
// temporary root.
TEST_F(ScheduleReaderTest, ExportScheduleUsesItsOwnFolder)
{
    ASSERT_TRUE(read(schedule("EXPORT", kSync, kTwoEntries), nullptr, "pkg/show.sce"));
    EXPECT_EQ(media, dir.path() + "/pkg");
    EXPECT_EQ(schd.ptrSchedule[0].CanvasPath, dir.path() + "/pkg/a.cts");
}

TEST_F(ScheduleReaderTest, EmptyScheduleHasNoEntries)
{
    ASSERT_TRUE(read(schedule("PLAYNOW", kSync, "")));
    EXPECT_EQ(schd.nSchedule, 0);
    EXPECT_TRUE(schd.ptrSchedule.empty());
}

// One refused document: name becomes the suffix of the test name, and log is a piece of the
// message the reader must write.
struct ScheduleFailure {
    const char* name;
    std::string document;
    const char* log;
};

// Adds the parameter to the existing fixture, so that SetUp and read() also serve the TEST_P
// cases.
class ScheduleFailureTest : public ScheduleReaderTest, public testing::WithParamInterface<ScheduleFailure> {};

// Four of the five documents carry complete sync settings. As the globals must keep their starting
// values, the reader has to find the error before it stores any of them.
TEST_P(ScheduleFailureTest, AnswersFalseAndLeavesSyncStateAlone)
{
    std::string log;
    EXPECT_FALSE(read(GetParam().document, &log));
    EXPECT_TRUE(logHas(log, GetParam().log)) << log;
    EXPECT_EQ(schd.nSchedule, 0);
    EXPECT_TRUE(schd.ptrSchedule.empty());
    EXPECT_EQ(SyncInfo.Master_IP, "old");
    EXPECT_EQ(g_bPlstSync, 1);
}

// The type is case-sensitive, so "normal" is refused like an empty one. In the last case a third
// Schedule lacks its CanvasName and CanvasType; the counts 3, 2 and 2 disagree, and the whole
// document is refused instead of keeping the two good entries.
INSTANTIATE_TEST_SUITE_P(
    Documents, ScheduleFailureTest,
    testing::Values(
        ScheduleFailure{"Malformed", "<Period Type=\"NORMAL\"><Schedule></Period>",
                        "An error occurs when opening a schedule XML, please check.\nFile: "},
        ScheduleFailure{"WrongRoot", schedule("NORMAL", kSync, kTwoEntries, "Playlist"), "Root is not Period!"},
        ScheduleFailure{"UnknownType", schedule("normal", kSync, kTwoEntries), "Parse Error : not supported canvas type"},
        ScheduleFailure{"EmptyType", schedule("", kSync, kTwoEntries), "Parse Error : not supported canvas type"},
        ScheduleFailure{"FewerCanvasNames",
                        schedule("NORMAL", kSync,
                                 kTwoEntries + "<Schedule StartDateTime=\"1\" Duration=\"1\" Repeat=\"NONE\"/>"),
                        "Parse Error : 3 Schedule elements but 2 CanvasName and 2 CanvasType elements"}),
    [](const testing::TestParamInfo<ScheduleFailure>& info) { return std::string(info.param.name); });
