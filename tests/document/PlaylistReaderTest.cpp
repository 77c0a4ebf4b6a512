/*
 * Writes playlist texts to a temporary file, has Read_PlaylistXML read them and compares the
 * resulting record, two global flags and the captured log. The fixture's read() does the writing,
 * reading and capturing, and the tests then look at the members it filled. The record and the
 * globals are set to known values before each test, which lets a test tell a value the reader
 * wrote from one it left alone. Canvas paths are expected relative to the playlist's own folder.
 */
#include "DocumentGlobals.h"
#include "TestSupport.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

using doctest_support::captureLog;
using doctest_support::logHas;
using doctest_support::TempDir;

namespace {

// Only the name, start, SyncPlay text and master address vary. The other values are fixed, and the
// tests rely on them: EndTime 90, Duration 30, count 2, index 1 and channel 3.
std::string canvasElement(const std::string& name, const std::string& start, const std::string& syncPlay,
                          const std::string& masterIp = "10.1.1.1")
{
    return "<Canvas Name=\"" + name + "\" StartTime=\"" + start + "\" EndTime=\"90\" Duration=\"30\"><SyncInformation>"
        + "<SyncPlay>" + syncPlay + "</SyncPlay><Master_IP>" + masterIp + "</Master_IP><Is_Master>1</Is_Master>"
        + "<Sync_Count>2</Sync_Count><Sync_Index>1</Sync_Index><Master_Channel>3</Master_Channel></SyncInformation></Canvas>";
}

class PlaylistReaderTest : public testing::Test {
protected:
    // The two flags are globals that outlive a test, so they are reset here. The type and
    // Current_IP get values that the tests later expect to find unchanged when the reader has no
    // reason to touch them.
    void SetUp() override
    {
        g_bPlstSync = 0;
        g_bPlstHost = 0;
        plst.Type = PLST_TOUCH;
        plst.SyncInfo.Current_IP = "192.168.0.2";
    }

    // The path is kept in a member because the expected log messages quote it. Several calls in
    // one test read into the same plst, and each call replaces the log text.
    bool read(const std::string& text, std::string* log = nullptr)
    {
        path = dir.write("list/p.cpls", text);
        bool ok = false;
        std::string captured = captureLog([&] { ok = parser.Read_PlaylistXML(path, &plst); });
        if (log != nullptr)
            *log = captured;
        return ok;
    }

    TempDir dir;
    XML_Parser parser;
    stPlst plst;
    std::string path;
};

}  // namespace

TEST_F(PlaylistReaderTest, ReadsRootSettingsAndCanvases)
{
    std::string log;
    // IsMaster is "0" here, yet the playlist must come out synchronised: the presence of the
    // attribute turns sync on, and its value only decides who is master. The second canvas has an
    // empty SyncPlay and a backslash in its name.
    ASSERT_TRUE(read("<Playlist Repeat=\"INFINITE\" Type=\"3D\" IsMaster=\"0\" SyncCount=\"4\" SyncIndex=\"2\" "
                     "Master_Channel=\"1\" MasterIP=\"10.0.0.1\">"
                         + canvasElement("c1.cts", "0", "1") + canvasElement("sub\\c2.cts", "30", "", "x") + "</Playlist>",
                     &log));
    EXPECT_TRUE(logHas(log, "Open Playlist xml->\n File: " + path));
    EXPECT_EQ(plst.Repeat, "INFINITE");
    EXPECT_EQ(plst.Type, PLST_3D);
    EXPECT_EQ(plst.SyncInfo.bSyncPlay, 1);
    EXPECT_EQ(plst.SyncInfo.bIs_Master, 0);
    EXPECT_EQ(plst.SyncInfo.Sync_Count, 4);
    EXPECT_EQ(plst.SyncInfo.Sync_Index, 2);
    EXPECT_EQ(plst.SyncInfo.Master_Channel, 1);
    EXPECT_EQ(plst.SyncInfo.Master_IP, "10.0.0.1");
    EXPECT_EQ(plst.SyncInfo.Current_IP, "192.168.0.2");
    EXPECT_EQ(g_bPlstSync, 1);
    EXPECT_EQ(g_bPlstHost, 0);

    ASSERT_EQ(plst.nCanvas, 2);
    ASSERT_EQ(plst.ptrCanvas.size(), 2u);
    const stPlstCnvs& first = plst.ptrCanvas[0];
    EXPECT_EQ(first.Name, "c1.cts");
    EXPECT_EQ(first.nIndex, 0);
    EXPECT_EQ(first.StartTime, 0u);
    EXPECT_EQ(first.EndTime, 90u);
    EXPECT_EQ(first.Duration, 30u);
    EXPECT_EQ(first.Path, dir.path() + "/list/c1.cts");
    EXPECT_EQ(first.SyncInfo.bSyncPlay, 1);
    EXPECT_EQ(first.SyncInfo.Master_IP, "10.1.1.1");
    EXPECT_EQ(first.SyncInfo.bIs_Master, 1);
    EXPECT_EQ(first.SyncInfo.Sync_Count, 2);
    EXPECT_EQ(first.SyncInfo.Sync_Index, 1);
    EXPECT_EQ(first.SyncInfo.Master_Channel, 3);
    EXPECT_TRUE(logHas(log, "ppPlst->SyncInfo.Master_IP=10.1.1.1"));

    const stPlstCnvs& second = plst.ptrCanvas[1];
    EXPECT_EQ(second.nIndex, 1);
    EXPECT_EQ(second.Path, dir.path() + "/list/sub/c2.cts");
    // An empty SyncPlay makes the reader ignore the rest of the element: neither the address "x"
    // nor channel 3 reaches the record.
    EXPECT_EQ(second.SyncInfo.bSyncPlay, 0);
    EXPECT_EQ(second.SyncInfo.Master_IP, "");
    EXPECT_EQ(second.SyncInfo.Master_Channel, 0);
    EXPECT_TRUE(logHas(log, "SyncInfo.Master_IP=blank"));
}

TEST_F(PlaylistReaderTest, EachCanvasReadsItsOwnSyncSettings)
{
    // Same StartTime texts, and a StartTime holding an apostrophe: each canvas keeps its own settings.
    ASSERT_TRUE(read("<Playlist Type=\"Normal\">" + canvasElement("a.cts", "0", "1", "10.0.0.1")
                     + canvasElement("b.cts", "0", "1", "10.0.0.2") + canvasElement("c.cts", "5'0", "1", "10.0.0.3")
                     + "</Playlist>"));
    ASSERT_EQ(plst.nCanvas, 3);
    EXPECT_EQ(plst.ptrCanvas[0].SyncInfo.Master_IP, "10.0.0.1");
    EXPECT_EQ(plst.ptrCanvas[1].SyncInfo.Master_IP, "10.0.0.2");
    EXPECT_EQ(plst.ptrCanvas[2].SyncInfo.Master_IP, "10.0.0.3");
    // The number ends at the apostrophe, so "5'0" reads as 5.
    EXPECT_EQ(plst.ptrCanvas[2].StartTime, 5u);
}

TEST_F(PlaylistReaderTest, WithoutIsMasterThePlaylistIsNotSynchronised)
{
    // Both flags start at 1, so the zeros below show that the reader clears what an earlier
    // playlist may have left.
    g_bPlstSync = 1;
    g_bPlstHost = 1;
    ASSERT_TRUE(read("<Playlist Type=\"Touch\" MasterIP=\"\"><Canvas Name=\"x.cts\"/></Playlist>"));
    EXPECT_EQ(plst.Type, PLST_TOUCH);
    EXPECT_EQ(plst.SyncInfo.bSyncPlay, 0);
    EXPECT_EQ(g_bPlstSync, 0);
    EXPECT_EQ(g_bPlstHost, 0);
    ASSERT_EQ(plst.nCanvas, 1);
    EXPECT_EQ(plst.ptrCanvas[0].SyncInfo.bSyncPlay, 0) << "a Canvas without SyncInformation is not synchronised";
}

TEST_F(PlaylistReaderTest, UnknownTypeKeepsThePreviousType)
{
    std::string log;
    // "3d" differs from the accepted "3D" in case alone. The reader logs it but still returns
    // true, so the type set in SetUp, PLST_TOUCH, remains.
    ASSERT_TRUE(read("<Playlist Type=\"3d\"/>", &log));
    EXPECT_TRUE(logHas(log, "Parse Error : not supported Playlist type"));
    EXPECT_EQ(plst.Type, PLST_TOUCH);
    EXPECT_EQ(plst.nCanvas, 0);
}

// Two different failures: a well-formed document with the wrong root, and one whose root is never
// closed and so cannot be parsed. Each has its own message.
TEST_F(PlaylistReaderTest, UnreadableDocumentsAreRefused)
{
    std::string log;
    EXPECT_FALSE(read("<Period/>", &log));
    EXPECT_TRUE(logHas(log, "Root is not Playlist!"));
    EXPECT_FALSE(read("<Playlist>", &log));
    EXPECT_TRUE(logHas(log, "An error occurs when opening a Playlist XML, please check.\nFile: " + path));
    EXPECT_TRUE(plst.ptrCanvas.empty());
}
