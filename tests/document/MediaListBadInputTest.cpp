// Lists that the region cannot hold or that come in odd shapes: refused with a log line, never a
// crash, a hang, a leak or a record of the wrong kind.

#include "MediaListFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace medialist_kit;
using doctest_support::captureLog;
using doctest_support::logHas;

namespace {

// Gives each content its own index as StartTime, so a test can tell which content landed in a
// record.
std::string streamContents(size_t count)
{
    std::string body = "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>";
    // A rough size per content, reserved up front because one case builds 100000 of them.
    body.reserve(count * 100);
    for (size_t i = 0; i < count; ++i)
        body += "<Content StartTime=\"" + std::to_string(i) +
                "\" Duration=\"1\"><URL>rtsp://127.0.0.1/s</URL><Mute>false</Mute><Volume>1</Volume></Content>";
    return canvas("StrmMovie", body);
}

TEST(MediaListBadInput, MoreContentsThanTheRegionCountsAreRefused)
{
    // 256 is the first count past the limit. In an eight-bit count 256 would come out as 0 and 300
    // as 44, so the check has to be made on the full number, which the log line repeats.
    for (size_t count : {256u, 300u, 100000u}) {
        stRegion region;
        region.ptrContent = ContentList::make(ContentKind::Media, 1);
        region.nContent = 1;
        bool read = true;
        std::string log = captureLog([&] { read = readText(streamContents(count), "StrmMovie", region); });
        EXPECT_FALSE(read) << count;
        EXPECT_TRUE(logHas(log, "Too many contents in //Region[@Z='0']/Media[@Type='StrmMovie']: " +
                                    std::to_string(count) + ", at most 255"))
            << log;
        // The region keeps what it held.
        EXPECT_EQ(region.nContent, 1);
        EXPECT_EQ(region.ptrContent.size(), 1u);
    }
    // The limit itself is accepted. Index 254 is the last of the 255 records, and its start time
    // equals its index.
    stRegion full;
    captureLog([&] { EXPECT_TRUE(readText(streamContents(255), "StrmMovie", full)); });
    EXPECT_EQ(full.nContent, 255);
    EXPECT_EQ(full.ptrContent.size(), 255u);
    EXPECT_EQ(full.ptrContent.timing(254).startTime, 254u);
}

TEST(MediaListBadInput, MissingMediaElementIsRefused)
{
    stRegion region;
    bool read = true;
    // The canvas holds a Web media while a Text list is asked for, so even the BkColor that is
    // there does not count. The region stays without a list.
    std::string log = captureLog([&] { read = readText(canvas("Web", "<BkColor>1</BkColor>"), "Text", region); });
    EXPECT_FALSE(read);
    EXPECT_TRUE(logHas(log, "Missing element //Region[@Z='0']/Media[@Type='Text']/BkColor")) << log;
    EXPECT_EQ(region.ptrContent.kind(), ContentKind::None);
}

TEST(MediaListBadInput, ANewListReplacesTheRegionsEarlierOne)
{
    // Two Media of different kinds in one region: the second list replaces the first (freed, not mixed).
    const std::string document =
        "<Canvas><Region Z=\"0\" X=\"0\" Y=\"0\" Width=\"10\" Height=\"10\">"
        "<Media Type=\"Text\"><BkColor>1</BkColor><Repeat>NONE</Repeat><Content StartTime=\"0\" Duration=\"5\">"
        "<String>s</String><Character><Font>f</Font><Size>1</Size><Bold>true</Bold><Italic>true</Italic>"
        "<Underline>true</Underline><Color>1</Color><Space>1</Space></Character><HAlign>LEFT</HAlign>"
        "<LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>0</Speed></Flow></Content></Media>"
        "<Media Type=\"Web\"><BkColor>2</BkColor><Repeat>NONE</Repeat>"
        "<Content StartTime=\"0\" Duration=\"7\"><URL>http://127.0.0.1/</URL></Content>"
        "<Content StartTime=\"7\" Duration=\"7\"><URL>http://127.0.0.1/2</URL></Content></Media>"
        "</Region></Canvas>";
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(document));
    // One parser and one region serve both reads, so whatever the Text read left behind is still
    // there when the Web read starts.
    XML_Parser parser;
    stRegion region;
    captureLog([&] {
        EXPECT_TRUE(readList(parser, "Text", region, xml));
        EXPECT_EQ(region.ptrContent.kind(), ContentKind::Text);
        EXPECT_TRUE(readList(parser, "Web", region, xml));
    });
    EXPECT_EQ(region.ptrContent.kind(), ContentKind::Media);
    // The Text list had one content and colour 1, so the count and the colour below can only come
    // from the Web list.
    EXPECT_EQ(region.nContent, 2);
    EXPECT_EQ(region.ptrContent.records<stContent>()[1].path, "http://127.0.0.1/2");
    EXPECT_EQ(region.BkColor, 2u);
}

TEST(MediaListBadInput, TwoMediaOfOneTypeNeverMixTheirContents)
{
    // Both Media would match the list's path; every record comes from the first one alone.
    const std::string document =
        "<Canvas><Region Z=\"0\" X=\"0\" Y=\"0\" Width=\"10\" Height=\"10\">"
        "<Media Type=\"StrmSound\"><BkColor>1</BkColor><Repeat>NONE</Repeat>"
        "<Content StartTime=\"0\" Duration=\"5\"><URL>http://127.0.0.1/a</URL><Mute>true</Mute><Volume>1</Volume></Content>"
        "</Media><Media Type=\"StrmSound\"><BkColor>2</BkColor><Repeat>INFINITE</Repeat>"
        "<Content StartTime=\"9\" Duration=\"9\"><URL>http://127.0.0.1/b</URL><Mute>false</Mute><Volume>2</Volume></Content>"
        "</Media></Region></Canvas>";
    stRegion region;
    // The region is kept between the passes: reading the same document again must give one record,
    // not add a second.
    for (int pass = 0; pass < 2; ++pass) {
        captureLog([&] { EXPECT_TRUE(readText(document, "StrmSound", region)); });
        ASSERT_EQ(region.nContent, 1);
        const stContent& c = region.ptrContent.records<stContent>()[0];
        EXPECT_EQ(c.path, "http://127.0.0.1/a");
        // The other Media has Duration 9 and Volume 2, so a mixed record would show one of those.
        EXPECT_EQ(c.duration, 5u);
        EXPECT_EQ(c.volume, 1);
    }
}

TEST(MediaListBadInput, OddTextsAreReadWithoutHarm)
{
    // Markup-like, very long and non-ASCII texts are kept as written; numbers in them read as 0.
    const std::string longText(100000, 'x');
    // The path counts contents from 1, as XPath does, while the records below count from 0.
    const std::string base = "//Region[@Z='0']/Media[@Type='Text']/Content[1]/";
    // Relies on Text being the first entry of listFixtures.
    ListFixture text = listFixtures()[0];
    // The brackets and the ampersand entity are passed as text, not as markup, and must come back
    // unchanged. The last three bytes are the euro sign in UTF-8.
    std::string document = withText(text.document, base + "String", "<b>&amp;" + longText + "</b> \xE2\x82\xAC");
    document = withText(document, base + "Character/Size", longText);
    document = withText(document, base + "Flow/Speed", "\xE2\x82\xAC");
    stRegion region;
    captureLog([&] { EXPECT_TRUE(readText(document, "Text", region)); });
    const stTextContent& c = region.ptrContent.records<stTextContent>()[0];
    EXPECT_EQ(c.text, "<b>&amp;" + longText + "</b> \xE2\x82\xAC");
    // The fixture has Speed 5 and Size 24, so these zeros come from the odd texts and not from the
    // original values.
    EXPECT_EQ(c.speed, 0);
    EXPECT_EQ(c.fontSize, 0);
}

TEST(MediaListBadInput, NamesThatLeaveTheMediaFolderAreNeverPlayed)
{
    doctest_support::TempDir media;
    writeMediaFiles(media);
    // With backslashes taken as separators, this name climbs two folders up. The list is still
    // accepted, but its path stays empty.
    const std::string widget = canvas("Widget", "<BkColor>0</BkColor><Repeat>NONE</Repeat><Content StartTime=\"0\" "
                                                "Duration=\"1\"><HtmlName>..\\..\\etc\\passwd</HtmlName></Content>");
    stRegion region;
    captureLog([&] { EXPECT_TRUE(readText(widget, "Widget", region, media.path())); });
    EXPECT_EQ(region.ptrContent.records<stContent>()[0].path, "");

    const std::string movie = canvas("Movie", "<BkColor>0</BkColor><Repeat>NONE</Repeat>" +
                                                  fileContent("../a.mp4", ""));
    stRegion movieRegion;
    // The folder passed is show, so ../a.mp4 names a file that does exist one level up. The empty
    // path therefore comes from leaving the folder, not from a missing file.
    std::string log = captureLog([&] { EXPECT_TRUE(readText(movie, "Movie", movieRegion, media.path() + "/show")); });
    EXPECT_EQ(movieRegion.ptrContent.records<stContent>()[0].path, "");
    EXPECT_TRUE(logHas(log, "outside the media folder: ../a.mp4")) << log;
}

TEST(MediaListBadInput, FoldersAndPipesAreNoMediaFiles)
{
    doctest_support::TempDir media;
    writeMediaFiles(media);
    // An empty Name names the media folder itself: not a file to play.
    stRegion movie;
    // The media folder exists, so a test for existence alone would accept this path; the reader
    // has to ask for a real file.
    captureLog([&] {
        EXPECT_TRUE(readText(canvas("Movie", "<BkColor>0</BkColor><Repeat>NONE</Repeat>" + fileContent("", "")), "Movie",
                             movie, media.path()));
    });
    EXPECT_EQ(movie.ptrContent.records<stContent>()[0].path, "");

    // A start file that is a named pipe is not waited on.
    media.write("pipe/keep", "");
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    // The file keep, written before, is there to create the folder.
    ASSERT_EQ(::mkfifo((media.path() + "/pipe/start.txt").c_str(), 0600), 0);
    stRegion folder;
    // pipe.tc leads to the folder pipe, where the named pipe stands in the start file's place. The
    // list is accepted even so, and the failure only shows in the log.
    std::string log = captureLog([&] {
        EXPECT_TRUE(readText(canvas("TouchFolder", "<BkColor>0</BkColor><Repeat>NONE</Repeat><TransParency>false"
                                                   "</TransParency>" +
                                                       fileContent("pipe.tc", "<StartFile>start.txt</StartFile>")),
                             "TouchFolder", folder, media.path()));
    });
    EXPECT_TRUE(logHas(log, "Fail to read " + media.path() + "/pipe/start.txt")) << log;
}

}  // namespace
