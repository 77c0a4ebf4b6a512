// The file media lists and the document lists: paths in the media folder, the file checks, folder
// packages and the Office pictures.

#include "MediaListFixtures.h"

#include "PackageFolderLocks.h"

#include <platform/Config.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace medialist_kit;
using doctest_support::captureLog;
using doctest_support::logHas;

namespace {

// Each test gets a newly filled media folder, changes the element it is about in a canvas built
// from fileContent, and checks both the record and the log.
class FileMedia : public testing::Test {
protected:
    void SetUp() override { writeMediaFiles(media); }

    // Reads the list and answers the log.
    std::string read(const std::string& type, const std::string& body, stRegion& region, bool expected = true)
    {
        // Starts as the opposite of the expected answer, so a reader that never gets to answer
        // fails the check.
        bool answer = !expected;
        std::string log = captureLog([&] { answer = readText(canvas(type, body), type, region, media.path()); });
        EXPECT_EQ(answer, expected) << log;
        return log;
    }
    // Answers a default record when the list is shorter than asked, so a test fails on its own
    // expectation instead of reading past the end.
    const stContent& first(const stRegion& region, size_t i = 0)
    {
        static const stContent none;
        auto records = const_cast<stRegion&>(region).ptrContent.records<stContent>();
        return i < records.size() ? records[i] : none;
    }

    doctest_support::TempDir media;
    const std::string head = "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>";
};

TEST_F(FileMedia, MovieIsNamedByNameInTheMediaFolder)
{
    stRegion region;
    // Width and Height are given here, so the zeros below show that a Movie list ignores them.
    std::string log = read("Movie", head + fileContent("a.mp4", "<Width>800</Width><Height>600</Height>"), region);
    const stContent& c = first(region);
    EXPECT_EQ(c.path, media.path() + "/a.mp4");  // FilePath C:\Work\a.mp4 plays no part
    EXPECT_TRUE(logHas(log, "File Path: " + media.path() + "/a.mp4"));
    EXPECT_EQ(c.width, 0);  // a movie's size is not read
    EXPECT_EQ(c.height, 0);
    EXPECT_EQ(c.aspect, 1);
    EXPECT_EQ(c.mute, 1);
    EXPECT_EQ(c.volume, 70);
    // PlayTime (15) and the Duration attribute (30) land in separate fields; the different values
    // would show a mix-up.
    EXPECT_EQ(c.playTime, 15u);
    EXPECT_EQ(c.trEffect, 3);
    EXPECT_EQ(c.duration, 30u);
}

TEST_F(FileMedia, WindowPictureKeepsItsSizeAndHasNoTransition)
{
    stRegion region;
    read("Window", head + fileContent("bg.png", "<Width>1920</Width><Height>1080</Height>"), region);
    EXPECT_EQ(first(region).width, 1920);
    EXPECT_EQ(first(region).height, 1080);
    // fileContent writes TrEffect 3, which a Movie list keeps and a Window list drops.
    EXPECT_EQ(first(region).trEffect, 0);
}

TEST_F(FileMedia, AspectAndMuteKeywordsAreExact)
{
    // A keyword in another case, or an empty one, gives 0 just as ORIGINAL does, and the list is
    // still accepted.
    const struct {
        const char* aspect;
        int expected;
    } cases[] = {{"ORIGINAL", 0}, {"FIT", 1}, {"FULL", 2}, {"fit", 0}, {"Full", 0}, {"", 0}};
    for (const auto& c : cases) {
        std::string body = head + fileContent("a.mp4", "");
        // The 11 characters are the opening tag (8) and FIT (3). The closing tag stays, so the
        // last case leaves an Aspect element without text.
        body = body.replace(body.find("<Aspect>FIT"), 11, std::string("<Aspect>") + c.aspect);
        stRegion region;
        read("Movie", body, region);
        EXPECT_EQ(first(region).aspect, c.expected) << c.aspect;
    }
}

TEST_F(FileMedia, MissingFileLeavesAnEmptyPathAndTheOtherFields)
{
    stRegion region;
    // gone.mp4 is not among the files of writeMediaFiles. The list is still read as a success,
    // only without a path.
    std::string body = head + fileContent("gone.mp4", "");
    // FileSize is only needed once the file opened.
    body.erase(body.find("<FileSize>"), std::string("<FileSize>4</FileSize>").size());
    std::string log = read("Movie", body, region);
    EXPECT_EQ(first(region).path, "");
    EXPECT_EQ(first(region).volume, 70);
    EXPECT_TRUE(logHas(log, " : File Not Exist: " + media.path() + "/gone.mp4")) << log;
}

TEST_F(FileMedia, SizeDifferenceIsReportedAndThePathKept)
{
    stRegion region;
    std::string body = head + fileContent("a.mp4", "");
    // Replaces the ten characters of the opening tag and the digit. The logged difference is file
    // minus XML: 4 - 3 = 1.
    body.replace(body.find("<FileSize>4"), 11, "<FileSize>3");
    std::string log = read("Movie", body, region);
    EXPECT_EQ(first(region).path, media.path() + "/a.mp4");
    EXPECT_TRUE(logHas(log, " : File size error " + media.path() + "/a.mp4")) << log;
    EXPECT_TRUE(logHas(log, " : File size 4"));
    EXPECT_TRUE(logHas(log, " : Xml size 3"));
    EXPECT_TRUE(logHas(log, " : Difference of size 1"));
}

TEST_F(FileMedia, FlashTransparency)
{
    for (const char* text : {"true", "TRUE", "false", "1"}) {
        stRegion region;
        // Set to 1 beforehand, so the cases that expect 0 prove that the reader writes the field.
        region.TransParency = 1;
        read("Flash",
             head + "<TransParency>" + text + "</TransParency>" +
                 fileContent("movie.swf", "<Width>640</Width><Height>480</Height>"),
             region);
        EXPECT_EQ(region.TransParency, std::string(text) == "true" ? 1 : 0) << text;
    }
}

TEST_F(FileMedia, TouchFolderFallsBackToTheNameBeforeTheLastUnderscore)
{
    // The start file has a backslash and a CR LF line end. The path expected below has a slash and
    // no line end, so both must be dealt with before the file is found.
    media.write("menu/start.txt", "menu\\index.swf\r\n");
    media.write("menu/index.swf", "abcd");
    stRegion region;
    // The name is shortened in steps: menu_v2.tc loses its extension, no folder menu_v2 exists, so
    // the part from the last underscore goes too and menu is found. The log lines below follow
    // these steps.
    std::string log =
        read("TouchFolder",
             head + "<TransParency>true</TransParency>" + fileContent("menu_v2.tc", "<StartFile>start.txt</StartFile>"),
             region);
    EXPECT_EQ(first(region).path, media.path() + "/menu/index.swf");
    EXPECT_EQ(region.TransParency, 1);
    EXPECT_TRUE(logHas(log, "[KVJ] Original File Name :: menu_v2.tc"));
    EXPECT_TRUE(logHas(log, "[KVJ] TC Remove File Name :: menu_v2"));
    EXPECT_TRUE(logHas(log, "[KVJ] GetFileAttributesW :: Folder Not Exists"));
    EXPECT_TRUE(logHas(log, "[KVJ] Final File Name :: menu"));
}

TEST_F(FileMedia, FolderWithoutPackageFolderPlaysNothingAndIsNotChecked)
{
    stRegion region;
    std::string log = read(
        "Folder", head + "<TransParency>false</TransParency>" + fileContent("nothing.tc", "<StartFile>s.txt</StartFile>"),
        region);
    EXPECT_TRUE(logHas(log, "Fail to read " + media.path() + "/nothing/s.txt")) << log;
    EXPECT_TRUE(logHas(log, "Fail to untar and find folder"));
    EXPECT_FALSE(logHas(log, "File Not Exist"));
    // With no start file text to append, the path is just the folder and its slash. It is not
    // emptied as for a missing movie, because the file check is skipped.
    EXPECT_EQ(first(region).path, media.path() + "/");
}

TEST_F(FileMedia, OfficeImageWithAMissingPageKeepsTheRegionsList)
{
    stRegion region;
    // One record is already in place. The new list has two pages, so a count that is still 1 shows
    // that it did not take over.
    region.ptrContent = ContentList::make(ContentKind::Media, 1);
    region.nContent = 1;
    CXml xml;
    // p1.oti is in the media folder and p2.oti is not: one missing page is enough to discard the
    // whole new list.
    ASSERT_TRUE(xml.LoadXml(canvas("OfficeImage", head + fileContent("p1.oti", "<Width>1</Width><Height>1</Height>") +
                                                      fileContent("p2.oti", "<Width>1</Width><Height>1</Height>"))));
    XML_Parser parser;
    bool read = false;
    std::string log = captureLog([&] { read = readList(parser, "OfficeImage", region, xml, media.path()); });
    // Discarding the pictures is not a failed read; the outcome shows in m_bOffice instead.
    EXPECT_TRUE(read);
    EXPECT_EQ(parser.m_bOffice, 0);
    EXPECT_TRUE(logHas(log, "OfficeImage false and no ptrRegion2->ptrContent"));
    EXPECT_EQ(region.nContent, 1);
    EXPECT_EQ(region.ptrContent.size(), 1u);

    // All pages there: the pictures become the list.
    stRegion complete;
    ASSERT_TRUE(xml.LoadXml(canvas("OfficeImage", head + fileContent("p1.oti", "<Width>1</Width><Height>1</Height>"))));
    // The same parser is used again, so m_bOffice has to change from 0 to 1.
    captureLog([&] { read = readList(parser, "OfficeImage", complete, xml, media.path()); });
    EXPECT_TRUE(read);
    EXPECT_EQ(parser.m_bOffice, 1);
    EXPECT_EQ(complete.nContent, 1);
}

TEST_F(FileMedia, DocumentListSetsTheTypeAndChecksTheFile)
{
    // The OpenDocument types share the zone codes of their counterparts: ODP with PPT, ODT with
    // DOC, ODS with XLS.
    const struct {
        const char* type;
        int code;
    } types[] = {{"PPT", ZONE_PPT}, {"DOC", ZONE_DOC}, {"XLS", ZONE_XLS}, {"PDF", ZONE_PDF}, {"ODP", ZONE_PPT},
                 {"ODT", ZONE_DOC}, {"ODS", ZONE_XLS}};
    for (const auto& t : types) {
        stRegion region;
        // Type and list both start out wrong, so each pass proves that the reader sets the code
        // and replaces the Text list.
        region.type = ZONE_TEXT;
        region.ptrContent = ContentList::make(ContentKind::Text, 2);
        // Every type reads the same doc.pdf, so the file's extension plays no part in the zone
        // code.
        std::string log = read(t.type,
                               head + "<Content StartTime=\"0\" Duration=\"30\"><Name>doc.pdf</Name><FileSize>4</FileSize>"
                                      "<StartPage>70000</StartPage><Slideshow>TRUE</Slideshow><SlideTime>5</SlideTime>"
                                      "</Content>",
                               region);
        EXPECT_EQ(region.type, t.code) << t.type;
        EXPECT_EQ(region.ptrContent.kind(), ContentKind::Media);
        const stContent& c = first(region);
        EXPECT_EQ(c.path, media.path() + "/doc.pdf");
        EXPECT_TRUE(logHas(log, "Office File path: " + media.path() + "/doc.pdf"));
        // The page number is cut to 16 bits: 70000 - 65536 = 4464.
        EXPECT_EQ(c.startPage, 4464);
        // The keyword is case-sensitive: TRUE does not count as true.
        EXPECT_EQ(c.slideShow, 0);
        EXPECT_EQ(c.slideTime, 5);
    }
}

TEST_F(FileMedia, DocumentOfTheWrongSizeIsNotPlayedButReadOn)
{
    stRegion region;
    std::string log = read("PDF",
                           head + "<Content StartTime=\"0\" Duration=\"30\"><Name>doc.pdf</Name><FileSize>5</FileSize>"
                                  "<StartPage>3</StartPage><Slideshow>true</Slideshow><SlideTime>7</SlideTime></Content>",
                           region);
    const stContent& c = first(region);
    // Unlike a Movie list, which keeps the path on a size difference, a document list empties it.
    // The file has 4 bytes and the XML says 5, hence the -1 below.
    EXPECT_EQ(c.path, "");
    EXPECT_TRUE(logHas(log, " : Difference of size -1")) << log;
    EXPECT_EQ(c.startPage, 3);
    EXPECT_EQ(c.slideShow, 1);
    EXPECT_EQ(c.slideTime, 7);
}

// Folder packages unpacked by a stand-in extractor ("Pellix" in the working directory).
class FolderPackage : public testing::Test {
protected:
    void SetUp() override
    {
        root.write("DuvevoVuded/Media/menu.tc", "package");
        const std::string config = root.write(
            "vitrel.conf", "[Vitrel Player]\nData_Dir=" + root.path() + "/DuvevoVuded\n[Platform]\nWork_Dir=" +
                               root.path() + "/work\nRun_Dir=" + root.path() + "/run\n");
        ::setenv("VITREL_CONFIG", config.c_str(), 1);
        // The variable has to be set before this reload for the test's own configuration to take
        // effect.
        platform::Config::reload();
    }
    void TearDown() override
    {
        // Locks are held outside the fixture, so one left by a failed test would carry over to the
        // next.
        PackageFolderLocks::releaseAll();
        ::unsetenv("VITREL_CONFIG");
        platform::Config::reload();
    }
    // The extractor stand-in runs this shell text with $1 the package and $2 the media folder.
    void extractor(const std::string& body)
    {
        // Work_Dir in the configuration is this work folder. The script is written as plain text,
        // so it needs the chmod below before it can be run.
        const std::string path = root.write("work/Pellix", "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
    bool read(stRegion& region, std::string& log)
    {
        bool answer = false;
        log = captureLog([&] {
            answer = readText(canvas("TouchFolder", "<BkColor>0</BkColor><Repeat>NONE</Repeat><TransParency>false"
                                                    "</TransParency>" +
                                                        fileContent("menu.tc", "<StartFile>start.txt</StartFile>")),
                              "TouchFolder", region, media());
        });
        return answer;
    }
    std::string media() const { return root.path() + "/DuvevoVuded/Media"; }

    doctest_support::TempDir root;
};

TEST_F(FolderPackage, UnpackedStartFileNamesTheItemToPlay)
{
    // The backslashes are halved twice: four here are two in the script, and printf turns those
    // into one, so start.txt holds menu\index.html.
    extractor("mkdir -p \"$2/menu\" && printf 'menu\\\\index.html' > \"$2/menu/start.txt\" && printf abcd > \"$2/menu/index.html\"");
    stRegion region;
    std::string log;
    ASSERT_TRUE(read(region, log)) << log;
    // The folder is tried before the package is unpacked, so a failure is logged first even when
    // all goes well.
    EXPECT_TRUE(logHas(log, "Fail to read " + media() + "/menu/start.txt")) << log;
    EXPECT_TRUE(logHas(log, "Succeed to untar and find folder")) << log;
    EXPECT_EQ(region.ptrContent.records<stContent>()[0].path, media() + "/menu/index.html");
    // Held for the region until its canvas closes.
    EXPECT_TRUE(PackageFolderLocks::held(media() + "/menu"));
    // The lock belongs to the region's address, so it takes the same region object that was read
    // into to release it.
    PackageFolderLocks::release(&region);
    EXPECT_FALSE(PackageFolderLocks::held(media() + "/menu"));
}

TEST_F(FolderPackage, StartFileMissingAfterUnpackingRefusesTheList)
{
    // The folder appears but start.txt does not. This refuses the list, whereas a package that
    // yields no folder at all, like nothing.tc above, is accepted with nothing to play.
    extractor("mkdir -p \"$2/menu\"");
    stRegion region;
    std::string log;
    EXPECT_FALSE(read(region, log));
    EXPECT_TRUE(logHas(log, "Succeed to untar and find folder")) << log;
    // The list made so far belongs to the region.
    EXPECT_EQ(region.nContent, 1);
    EXPECT_EQ(region.ptrContent.kind(), ContentKind::Media);
}

}  // namespace
