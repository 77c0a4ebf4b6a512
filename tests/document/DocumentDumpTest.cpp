// The dump program on one complete canvas per Media type, and on a schedule and a playlist: what
// each reads into, as the fixture tables compare it.

#include "MediaListFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using doctest_support::runProgram;
using doctest_support::TempDir;

namespace {

// What the dump must print for one Media type: the region's type code and the name of the record
// struct its list holds.
struct Expected {
    int type;
    const char* records;
};

// Web and Widget share code 5, so 19 names lead to 18 codes. A Media type added to the fixtures
// needs an entry here as well.
const std::map<std::string, Expected> kByMediaType = {
    {"Window", {0, "stContent"}},       {"Movie", {1, "stContent"}},        {"Photo", {2, "stContent"}},
    {"OfficeImage", {3, "stContent"}},  {"Flash", {4, "stContent"}},        {"Web", {5, "stContent"}},
    {"Widget", {5, "stContent"}},       {"Sound", {6, "stContent"}},        {"PPT", {7, "stContent"}},
    {"PDF", {10, "stContent"}},         {"Text", {11, "stTextContent"}},    {"RSS", {12, "stRSSContent"}},
    {"Date", {13, "stDateContent"}},    {"Time", {14, "stTimeContent"}},    {"StrmMovie", {15, "stContent"}},
    {"StrmSound", {16, "stContent"}},   {"DataService", {17, "stDataServiceContent"}},
    {"TouchFolder", {18, "stContent"}}, {"ExtlInput", {19, "stContent"}},
};

// The newline ties the match to the end of a line. Without it, "type=1" would also be found in
// "type=11" or "type=17".
bool has(const std::string& dump, const std::string& line)
{
    return dump.find(line + "\n") != std::string::npos;
}

}  // namespace

TEST(DocumentDumpTest, OneCompleteCanvasPerMediaType)
{
    // Together with the lookup below, this checks both directions: each fixture must have an entry
    // in the table, and each entry must have been met by a fixture.
    std::set<std::string> seen;
    for (const medialist_kit::ListFixture& fixture : medialist_kit::listFixtures()) {
        SCOPED_TRACE(fixture.type);
        auto expected = kByMediaType.find(fixture.type);
        ASSERT_NE(expected, kByMediaType.end());
        seen.insert(fixture.type);
        TempDir dir;
        TempDir media;
        medialist_kit::writeMediaFiles(media);
        std::string path = dir.write("c.cts", fixture.document);
        auto result = runProgram("DocumentDump", {"canvas", path, media.path()});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(has(result.output, "read=TRUE"));
        EXPECT_TRUE(has(result.output, "nRegion=1"));
        EXPECT_TRUE(has(result.output, "region[0].type=" + std::to_string(expected->second.type))) << result.output;
        EXPECT_TRUE(has(result.output, "region[0].records=" + std::string(expected->second.records)));
        EXPECT_TRUE(has(result.output, "region[0].nContent=1"));
        // Searches for the beginning of the line, since the start time itself is not part of the
        // comparison.
        EXPECT_NE(result.output.find("region[0].content[0].startTime="), std::string::npos) << result.output;
    }
    EXPECT_EQ(seen.size(), kByMediaType.size());
}

TEST(DocumentDumpTest, RefusedDocumentPrintsFalse)
{
    TempDir dir;
    // The Text element lacks the children a list needs, so the read fails.
    std::string path = dir.write("c.cts", "<Canvas><Region Z=\"0\"><Media Type=\"Text\"/></Region></Canvas>");
    auto result = runProgram("DocumentDump", {"canvas", path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "read=FALSE\n");
    // The exit code tells the outcomes apart: 0 for a document that was read, 1 for a refused one
    // and 2 for a mode the program does not know.
    EXPECT_EQ(runProgram("DocumentDump", {"nonsense", path}).exitCode, 2);
}

TEST(DocumentDumpTest, ScheduleAndItsTimeTable)
{
    TempDir dir;
    std::string path = dir.write(
        "s.sce", "<Period CanvasPath=\"C:\\Canvas\" MediaPath=\"/m\" Type=\"NORMAL\"><SyncPlay/>"
                 "<Schedule Idx=\"1\" Name=\"a\" StartDateTime=\"1704103200\" Duration=\"60\" Repeat=\"MON WED\" "
                 "EndDate=\"1704326400\"><CanvasName>x.cts</CanvasName><CanvasType>N</CanvasType></Schedule></Period>");
    auto result = runProgram("DocumentDump", {"schedule", path});
    EXPECT_EQ(result.exitCode, 0);
    // The folder and the canvas name are joined with a slash, and the backslash inside CanvasPath
    // is turned around too.
    EXPECT_TRUE(has(result.output, "schedule[0].CanvasPath=C:/Canvas/x.cts")) << result.output;
    EXPECT_TRUE(has(result.output, "schedule[0].Repeat=MON WED"));
    EXPECT_TRUE(has(result.output, "schedule[0].EndDate=1704326400"));

    // The timetable mode works out the coming starts from the same file. The second start is
    // 172800 seconds, or two days, after the first.
    result = runProgram("DocumentDump", {"timetable", path});
    EXPECT_TRUE(has(result.output, "next[0].schdStartTime=1704103200")) << result.output;  // Monday 10:00
    EXPECT_TRUE(has(result.output, "next[1].schdStartTime=1704276000"));  // Wednesday 10:00
    // The following Monday would be 1704103200 + 604800 = 1704708000, which is past the EndDate of
    // 1704326400, so the list stops after two starts.
    EXPECT_EQ(result.output.find("next[2]"), std::string::npos);
}

TEST(DocumentDumpTest, Playlist)
{
    TempDir dir;
    std::string path = dir.write("p.cpls", "<Playlist Type=\"Touch\" IsMaster=\"1\"><Canvas Name=\"a.cts\" StartTime=\"3\"/></Playlist>");
    auto result = runProgram("DocumentDump", {"playlist", path});
    EXPECT_EQ(result.exitCode, 0);
    // The dump shows the type as a number: Touch is read as 1.
    EXPECT_TRUE(has(result.output, "Type=1"));
    EXPECT_TRUE(has(result.output, "SyncInfo.bIs_Master=1"));
    // The canvas name is given without a folder and is resolved against the folder of the playlist
    // itself.
    EXPECT_TRUE(has(result.output, "canvas[0].Path=" + dir.path() + "/a.cts")) << result.output;
    EXPECT_TRUE(has(result.output, "canvas[0].StartTime=3"));
}
