/*
 * Feeds generated canvas documents to Read_CanvasXML and checks the stCnvs it fills, region by
 * region. The text helpers nest: a Media element goes into region, and the regions go into
 * canvasText, which adds the root and the declaration. The fixture's read writes that text to one
 * temporary folder, points the parser at a second one with media files, and hands back the result
 * together with the log. Two parameterised suites reuse the fixture, one for the modes set by root
 * attributes and one for documents that must end in false.
 */
#include "DocumentGlobals.h"
#include "MediaListFixtures.h"
#include "TestSupport.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

using doctest_support::captureLog;
using doctest_support::logHas;
using doctest_support::TempDir;
using medialist_kit::fileContent;

namespace {

// A complete Text element with one Content, used wherever a test needs a list that reads
// successfully. It gives ZONE_TEXT with nContent 1.
const std::string kTextMedia =
    std::string("<Media Type=\"Text\"><BkColor>1</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"5\">"
                "<String>hi</String>")
    + medialist_kit::kCharacter
    + "<HAlign>LEFT</HAlign><LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>0</Speed></Flow></Content></Media>";

// extra is passed on to fileContent; callers use it to add Width and Height.
std::string fileMedia(const std::string& type, const std::string& file, const std::string& extra = "")
{
    return "<Media Type=\"" + type + "\"><BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + fileContent(file, extra)
        + "</Media>";
}

// z is a string so that spellings such as "01" reach the document unchanged. geometry replaces all
// four attributes together, so a caller that sets one has to give the others too.
std::string region(const std::string& z, const std::string& body, const std::string& geometry = "X=\"1\" Y=\"2\" Width=\"3\" Height=\"4\"")
{
    return "<Region Z=\"" + z + "\" " + geometry + ">" + body + "</Region>";
}

// An empty attributes string gives a Canvas root with no attributes at all.
std::string canvasText(const std::string& regions, const std::string& attributes = "Idx=\"9\" Name=\"c\" Duration=\"60\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Canvas " + attributes + ">" + regions + "</Canvas>";
}

class CanvasReaderTest : public testing::Test {
protected:
    // Runs before each test, so documents that name a file can be read against a filled media
    // folder.
    void SetUp() override { medialist_kit::writeMediaFiles(media); }

    // Each call overwrites the same c.cts, so a test may read several documents in turn. canvas is
    // not cleared in between: after a failed read it still holds what it held before. path stays
    // available for comparing with the log.
    bool read(const std::string& text, std::string* log = nullptr)
    {
        path = dir.write("c.cts", text);
        bool ok = false;
        std::string captured = captureLog([&] { ok = parser.Read_CanvasXML(path, media.path(), canvas, -1); });
        if (log != nullptr)
            *log = captured;
        return ok;
    }

    // at() throws when the reader made fewer regions than expected, which the test framework
    // reports as a failure instead of reading past the end.
    const stRegion& regionAt(size_t j) { return canvas->ptrRegion.at(j); }

    TempDir dir;
    TempDir media;
    XML_Parser parser;
    std::unique_ptr<stCnvs> canvas;
    std::string path;
};

}  // namespace

struct CanvasModes {
    std::string attributes;
    int n3DMode;
    int nTouchMode;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one CanvasReaderTest already has.
class CanvasModesTest : public CanvasReaderTest, public testing::WithParamInterface<CanvasModes> {};

TEST_P(CanvasModesTest, RootAttributesGiveTheModes)
{
    ASSERT_TRUE(read(canvasText("", GetParam().attributes)));
    EXPECT_EQ(canvas->n3DMode, GetParam().n3DMode);
    EXPECT_EQ(canvas->nTouchMode, GetParam().nTouchMode);
}

// The 3D values are compared with their case: TD with RL gives 2, while td with RL falls to 4.
// Content3DLR has no effect when Content3D is empty. TouchEnable counts when it is exactly "1", so
// "true" gives 0 even with MouseEnable set. The NULLCANVAS type gives touch mode 1 both where
// touch is off and where touch and mouse together would give 2.
INSTANTIATE_TEST_SUITE_P(
    Attributes, CanvasModesTest,
    testing::Values(CanvasModes{"", 0, 0}, CanvasModes{"Content3D=\"\" Content3DLR=\"RL\"", 0, 0},
                    CanvasModes{"Content3D=\"TD\" Content3DLR=\"LR\"", 1, 0},
                    CanvasModes{"Content3D=\"TD\" Content3DLR=\"RL\"", 2, 0},
                    CanvasModes{"Content3D=\"SS\"", 3, 0}, CanvasModes{"Content3D=\"td\" Content3DLR=\"RL\"", 4, 0},
                    CanvasModes{"TouchEnable=\"1\"", 0, 1}, CanvasModes{"TouchEnable=\"1\" MouseEnable=\"1\"", 0, 2},
                    CanvasModes{"TouchEnable=\"true\" MouseEnable=\"1\"", 0, 0},
                    CanvasModes{"TouchEnable=\"0\" Type=\"NULLCANVAS\"", 0, 1},
                    CanvasModes{"TouchEnable=\"1\" MouseEnable=\"1\" Type=\"NULLCANVAS\"", 0, 1}));

TEST_F(CanvasReaderTest, ReadsCanvasAndRegions)
{
    std::string log;
    ASSERT_TRUE(read(canvasText(region("0", kTextMedia, "X=\"-5\" Y=\"7\" Width=\"65537\" Height=\"540\"")
                                + region("1", "<Media Type=\"Null\"/>")),
                     &log));
    EXPECT_TRUE(logHas(log, "Open canvas xml->\n File: " + path));
    EXPECT_TRUE(logHas(log, "ptrCnvs->nRegione=2"));
    // 65537 is 65536 + 1, and the log already shows the narrowed width.
    EXPECT_TRUE(logHas(log, "Width=1, Height=540"));
    EXPECT_TRUE(logHas(log, "nMedia=1"));
    EXPECT_TRUE(logHas(log, "type=Text"));
    EXPECT_TRUE(logHas(log, "ptrRegion2->type=11"));
    // A Null media is logged as invalid, yet its region still counts and the canvas is read.
    EXPECT_TRUE(logHas(log, "ptrRegion2->type= invalid"));
    EXPECT_EQ(canvas->Idx, "9");
    EXPECT_EQ(canvas->Name, "c");
    EXPECT_EQ(canvas->Duration, 60u);
    ASSERT_EQ(canvas->nRegion, 2);
    EXPECT_EQ(regionAt(0).X, -5);
    EXPECT_EQ(regionAt(0).Y, 7);
    EXPECT_EQ(regionAt(0).Width, 1) << "16 bits kept";
    EXPECT_EQ(regionAt(0).type, ZONE_TEXT);
    EXPECT_EQ(regionAt(0).nContent, 1);
    EXPECT_EQ(regionAt(0).ptrContent.records<stTextContent>().size(), 1u);
    EXPECT_EQ(regionAt(1).type, ZONE_NULL);
    EXPECT_EQ(regionAt(1).nContent, 0);
}

// Positions beyond any screen are placed at the edge of the reach, with a log line; the canvas
// still plays.
TEST_F(CanvasReaderTest, FarAwayRegionsArePlacedWithinReach)
{
    // The limits are inclusive: 65535 stays as it is without a log line, while 65536 becomes 65535
    // with one. The value is brought to 32 bits before it is limited, which is why 99999999999
    // ends at -1, unlogged, and not at 65535.
    struct Case {
        const char* x;
        const char* y;
        int32_t placedX, placedY;
        bool logged;
    } cases[] = {
        {"2147483647", "0", 65535, 0, true},
        {"0", "2147483648", 0, -65535, true},  // 32 bits wrap to the most negative
        {"65536", "-65536", 65535, -65535, true},
        {"99999999999", "4294967295", -1, -1, false},  // saturated at 32 bits, that is -1
        {"65535", "-65535", 65535, -65535, false},
        {"-5", "1920", -5, 1920, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + ", " + c.y);
        std::string log;
        std::string geometry = std::string("X=\"") + c.x + "\" Y=\"" + c.y + "\" Width=\"10\" Height=\"10\"";
        ASSERT_TRUE(read(canvasText(region("0", "<Media Type=\"Null\"/>", geometry)), &log));
        EXPECT_EQ(regionAt(0).X, c.placedX);
        EXPECT_EQ(regionAt(0).Y, c.placedY);
        // Compared with the flag and not just expected to be true, so a log line for a position
        // within reach fails the test as well.
        EXPECT_EQ(logHas(log, "lies beyond any screen, placed at (" + std::to_string(c.placedX) + ", "
                                  + std::to_string(c.placedY) + ")"),
                  c.logged)
            << log;
    }
}

TEST_F(CanvasReaderTest, GeometryAndMediaComeFromTheSameRegionElement)
{
    // Z 1 is written before Z 0 on purpose. Regions are stored by Z and not in document order, so
    // index 0 must receive both the X of 200 and the Null media of the second element.
    ASSERT_TRUE(read(canvasText(region("1", kTextMedia, "X=\"100\" Y=\"0\" Width=\"10\" Height=\"10\"")
                                + region("0", "<Media Type=\"Null\"/>", "X=\"200\" Y=\"0\" Width=\"20\" Height=\"20\""))));
    ASSERT_EQ(canvas->nRegion, 2);
    EXPECT_EQ(regionAt(0).X, 200);
    EXPECT_EQ(regionAt(0).type, ZONE_NULL);
    EXPECT_EQ(regionAt(1).X, 100);
    EXPECT_EQ(regionAt(1).type, ZONE_TEXT);
}

TEST_F(CanvasReaderTest, ZIsMatchedAsText)
{
    // Two Region elements make two entries, looked up as "0" and "1". "01" is not the text "1", so
    // the second entry finds no element and keeps its defaults: ZONE_NULL, width 0 and an empty
    // list.
    ASSERT_TRUE(read(canvasText(region("0", "<Media Type=\"Null\"/>") + region("01", kTextMedia))));
    ASSERT_EQ(canvas->nRegion, 2);
    EXPECT_EQ(regionAt(1).type, ZONE_NULL);
    EXPECT_EQ(regionAt(1).Width, 0);
    EXPECT_TRUE(regionAt(1).ptrContent.empty());
}

TEST_F(CanvasReaderTest, OnlyTheFirstWindowMediaIsRead)
{
    ASSERT_TRUE(read(canvasText(region("0", fileMedia("Window", "bg.png", "<Width>1</Width><Height>1</Height>"))
                                + region("1", fileMedia("Window", "bg.png", "<Width>1</Width><Height>1</Height>"))
                                + region("2", fileMedia("Movie", "a.mp4")) + region("3", fileMedia("Movie", "a.mp4")))));
    EXPECT_EQ(regionAt(0).type, ZONE_WINDOW);
    EXPECT_EQ(regionAt(0).nContent, 1);
    EXPECT_EQ(regionAt(1).type, ZONE_NULL);
    EXPECT_EQ(regionAt(1).nContent, 0);
    // Region 1 received no list, yet the counter says 2, so it counts the Window elements of the
    // document and not the lists that were read.
    EXPECT_EQ(g_nWindowMedia, 2);
    EXPECT_EQ(g_nMovieMedia, 2);
}

TEST_F(CanvasReaderTest, LaterMediaReplaceTheRegionsListWithoutMixingKinds)
{
    // Regions 0 to 2 begin with the same Text list and differ in what follows: a Photo replaces
    // it, a Null empties it, and an unknown type keeps it.
    ASSERT_TRUE(read(canvasText(region("0", kTextMedia + fileMedia("Photo", "pic.jpg", "<Width>1</Width><Height>1</Height>"))
                                + region("1", kTextMedia + "<Media Type=\"Null\"/>")
                                + region("2", kTextMedia + "<Media Type=\"Unknown\"/>")
                                + region("3", "<Media Type=\"ODT\"><BkColor>0</BkColor><Repeat>NONE</Repeat></Media>"))));
    EXPECT_EQ(regionAt(0).type, ZONE_PHOTO);
    EXPECT_EQ(regionAt(0).ptrContent.kind(), ContentKind::Media);
    EXPECT_EQ(regionAt(0).nContent, 1);
    EXPECT_EQ(regionAt(1).type, ZONE_NULL);
    EXPECT_TRUE(regionAt(1).ptrContent.empty());
    EXPECT_EQ(regionAt(1).nContent, 0);
    EXPECT_EQ(regionAt(2).type, ZONE_TEXT) << "an unknown Media type leaves the region alone";
    EXPECT_EQ(regionAt(2).nContent, 1);
    // These two rules must hold for every region, whatever order the media came in: the list's
    // record kind fits the type code, and nContent equals the list's size. This also covers region
    // 3, whose ODT element has no Content.
    for (const stRegion& r : canvas->ptrRegion) {
        EXPECT_TRUE(r.ptrContent.fitsZoneType(r.type));
        EXPECT_EQ(r.nContent, r.ptrContent.size());
    }
}

TEST_F(CanvasReaderTest, WebAndWidgetAreBothWebRegions)
{
    ASSERT_TRUE(read(canvasText(
        region("0", "<Media Type=\"Web\"><BkColor>0</BkColor><Repeat>NONE</Repeat><Content StartTime=\"0\" Duration=\"3\">"
                    "<URL>http://127.0.0.1/</URL></Content></Media>")
        + region("1", "<Media Type=\"Widget\"><BkColor>0</BkColor><Repeat>NONE</Repeat><Content StartTime=\"0\" "
                      "Duration=\"3\"><HtmlName>w\\index.html</HtmlName></Content><Content StartTime=\"3\" "
                      "Duration=\"3\"><HtmlName>.\\\\w\\pages\\news.html</HtmlName></Content><Content StartTime=\"6\" "
                      "Duration=\"3\"><HtmlName>top.html</HtmlName></Content></Media>"))));
    EXPECT_EQ(regionAt(0).type, ZONE_WEB);
    EXPECT_EQ(regionAt(1).type, ZONE_WEB);
    // Web and Widget share one type code, so zoom shows which reader ran: 0 for a Web page and 100
    // for a widget.
    EXPECT_EQ(regionAt(0).ptrContent.records<stContent>()[0].zoom, 0u);
    EXPECT_EQ(regionAt(1).ptrContent.records<stContent>()[0].zoom, 100u);
    // A widget page may read its whole widget: the media folder's folder that its name begins with.
    const auto widgets = regionAt(1).ptrContent.records<stContent>();
    EXPECT_EQ(regionAt(0).ptrContent.records<stContent>()[0].siteFolder, "");
    const std::string& first = widgets[0].path;
    // Cuts behind the folder name and before its slash: for ".../w/index.html" the result is
    // ".../w".
    EXPECT_EQ(widgets[0].siteFolder, first.substr(0, first.find("/w/") + 2)) << first;
    // The second page is written with a leading dot, a doubled backslash and a subfolder. It must
    // still give the folder w and not w/pages.
    EXPECT_EQ(widgets[1].siteFolder, widgets[0].siteFolder) << widgets[1].path;
    EXPECT_EQ(widgets[2].siteFolder, "") << "a page directly in the media folder keeps its own folder";
}

TEST_F(CanvasReaderTest, OfficePicturesReplaceTheListOnlyWhenUsable)
{
    std::string size = "<Width>1</Width><Height>1</Height>";
    std::string log;
    // Both regions start with the same Photo list and differ in the file that the OfficeImage
    // names. A usable file takes over type, list and bOfficeImage. An unusable one does not fail
    // the read, and the region stays a Photo region.
    ASSERT_TRUE(read(canvasText(region("0", fileMedia("Photo", "pic.jpg", size) + fileMedia("OfficeImage", "p1.oti", size))
                                + region("1", fileMedia("Photo", "pic.jpg", size)
                                                  + fileMedia("OfficeImage", "missing.oti", size))),
                     &log));
    EXPECT_EQ(regionAt(0).type, ZONE_OFFICEIMAGE);
    EXPECT_EQ(regionAt(0).bOfficeImage, 1);
    EXPECT_EQ(regionAt(0).nContent, 1);
    EXPECT_TRUE(logHas(log, "[XML_Parser] m_bOffice=1, ptrRegion2->type=OTI"));

    EXPECT_EQ(regionAt(1).type, ZONE_PHOTO);
    EXPECT_EQ(regionAt(1).bOfficeImage, 0);
    ASSERT_EQ(regionAt(1).nContent, 1);
    EXPECT_NE(regionAt(1).ptrContent.records<stContent>()[0].path.find("pic.jpg"), std::string::npos)
        << "the Photo list is put back";
    EXPECT_TRUE(logHas(log, "[XML_Parser] m_bOffice=0, ptrRegion2->type=2"));
}

TEST_F(CanvasReaderTest, CanvasWithoutRegions)
{
    ASSERT_TRUE(read(canvasText("")));
    // No regions is a valid canvas: the read succeeds with an empty vector.
    EXPECT_EQ(canvas->nRegion, 0);
    EXPECT_TRUE(canvas->ptrRegion.empty());
}

TEST_F(CanvasReaderTest, FailingListReleasesEverythingAndLeavesTheOutputAlone)
{
    // Puts an older canvas in the output first. The broken list comes third, after two good
    // regions, so the reader has to build its result aside and hand it over when everything has
    // succeeded; otherwise the older canvas would be lost.
    auto previous = std::make_unique<stCnvs>();
    stCnvs* kept = previous.get();
    canvas = std::move(previous);
    std::string broken = "<Media Type=\"Text\"><BkColor>0</BkColor></Media>";  // no Repeat
    std::string log;
    EXPECT_FALSE(read(canvasText(region("0", kTextMedia) + region("1", fileMedia("Photo", "pic.jpg", "<Width>1</Width><Height>1</Height>"))
                                 + region("2", broken)),
                      &log));
    EXPECT_EQ(canvas.get(), kept);
    EXPECT_TRUE(logHas(log, " : An error occurs when opening a Text file"));
}

TEST_F(CanvasReaderTest, RegionCountIsKeptWithinItsByte)
{
    std::string regions;
    // Regions without any Media are enough here, since each still takes a place in the count.
    for (int z = 0; z < 255; ++z)
        regions += region(std::to_string(z), "");
    ASSERT_TRUE(read(canvasText(regions)));
    EXPECT_EQ(canvas->nRegion, 255);
    EXPECT_EQ(canvas->ptrRegion.size(), 255u);

    // A failed read leaves the output untouched, so without this reset the null check below would
    // find the canvas with 255 regions.
    canvas.reset();
    std::string log;
    // 256 would wrap to 0 in an eight-bit count, so the whole canvas is refused instead of being
    // cut to the first 255.
    EXPECT_FALSE(read(canvasText(regions + region("255", "")), &log));
    EXPECT_TRUE(logHas(log, " : A canvas holds at most 255 regions, this one 256"));
    EXPECT_EQ(canvas, nullptr);
}

// log is a fragment that must occur in the captured log, so each entry also pins down which check
// refused the document.
struct BadCanvas {
    const char* name;
    std::string bytes;
    const char* log;
};

class CanvasBadInputTest : public CanvasReaderTest, public testing::WithParamInterface<BadCanvas> {};

TEST_P(CanvasBadInputTest, EndsInALogLineAndFalse)
{
    std::string log;
    EXPECT_FALSE(read(GetParam().bytes, &log));
    // canvas starts as null in each test, so this shows that no partly filled canvas was handed
    // out.
    EXPECT_EQ(canvas, nullptr);
    EXPECT_TRUE(logHas(log, GetParam().log)) << log;
}

// Puts count equal Content elements in one Text media. Reserving the space first avoids repeated
// regrowing when count is 100000.
std::string manyContents(int count)
{
    std::string content = "<Content StartTime=\"0\" Duration=\"5\"><String>x</String>" + std::string(medialist_kit::kCharacter)
        + "<HAlign>LEFT</HAlign><LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>0</Speed></Flow></Content>";
    std::string media = "<Media Type=\"Text\"><BkColor>1</BkColor><Repeat>INFINITE</Repeat>";
    media.reserve(content.size() * size_t(count) + 200);
    for (int i = 0; i < count; ++i)
        media += content;
    return canvasText(region("0", media + "</Media>"));
}

// Ten levels of ten references each: a1 is 10 copies of "lol" and a10 is 10^10, about 30 GB if
// expanded. It stands in an attribute and in text, so both ways of expanding are covered.
std::string laughs()
{
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Canvas [\n<!ENTITY a0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        doc += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&a" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n<Canvas Name=\"&a10;\"><Region Z=\"0\">&a10;</Region></Canvas>\n";
}

// WrongRoot is well-formed XML and gets past parsing, so it ends with its own message. 256
// contents is one more than an eight-bit count can hold, and the case with 100000 expects the same
// refusal from a far larger document.
INSTANTIATE_TEST_SUITE_P(
    Documents, CanvasBadInputTest,
    testing::Values(
        BadCanvas{"Malformed", "<Canvas><Region Z=\"0\"></Canvas>", " : An error occurs when opening a canvas XML, please check.\nFile: "},
        BadCanvas{"WrongRoot", "<Playlist/>", " : Root is not canvas!"},
        BadCanvas{"UndeclaredLatin1", "<Canvas Name=\"\xe9t\xe9\"/>", " : An error occurs when opening a canvas XML"},
        BadCanvas{"ExternalEntity",
                  "<!DOCTYPE Canvas [<!ENTITY e SYSTEM \"/etc/hostname\">]><Canvas Name=\"x\">&e;</Canvas>",
                  "entity declarations are not accepted"},
        BadCanvas{"BillionLaughs", laughs(), " : An error occurs when opening a canvas XML"},
        BadCanvas{"TooManyContents", manyContents(256), " : Too many contents in"},
        BadCanvas{"HundredThousandContents", manyContents(100000), " : Too many contents in"}),
    [](const testing::TestParamInfo<BadCanvas>& info) { return std::string(info.param.name); });

TEST_F(CanvasReaderTest, Utf16CanvasIsReadLikeUtf8)
{
    std::string text = canvasText(region("0", kTextMedia), "Name=\"c\"");
    // The declaration has to agree with the bytes written below; the 5 is the length of "UTF-8".
    text.replace(text.find("UTF-8"), 5, "UTF-16");
    std::string utf16 = "\xff\xfe";
    // A zero after each byte makes little-endian UTF-16 out of ASCII text: '<' becomes 3C 00.
    // Characters outside ASCII would need a real conversion.
    for (char c : text) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    ASSERT_TRUE(read(utf16));
    ASSERT_EQ(canvas->nRegion, 1);
    EXPECT_EQ(regionAt(0).type, ZONE_TEXT);
    // Checks how the text begins, not that it ends after "hi".
    EXPECT_EQ(regionAt(0).ptrContent.records<stTextContent>()[0].text.find("hi"), 0u);
}
