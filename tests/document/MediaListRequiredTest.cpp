// Every media list read complete, then with each required element taken out in turn (the reader
// refuses the list and names the element) and with each optional one taken out (still read).

#include "MediaListFixtures.h"

#include <gtest/gtest.h>

using namespace medialist_kit;
using doctest_support::captureLog;
using doctest_support::logHas;

namespace {

// Gives the XPath of one type's Media element in the region whose Z is 0. The tests search the log
// for this same text, so its spelling, quotes included, has to match the path that the reader
// prints.
std::string basePath(const std::string& type)
{
    return "//Region[@Z='0']/Media[@Type='" + type + "']";
}

// Fixtures name elements relative to the Media element: "Content[1]/Volume" is appended to
// basePath. A name that begins with a slash gets a second one, so "/Line" becomes "//Line" and is
// searched for in the whole document.
std::string fullPath(const std::string& type, const std::string& relative)
{
    return relative.starts_with("/") ? "/" + relative : basePath(type) + "/" + relative;
}

class MediaListRequired : public testing::TestWithParam<ListFixture> {
protected:
    // The folder is filled before each test because readText hands its path to the reader.
    void SetUp() override { writeMediaFiles(media); }
    doctest_support::TempDir media;
};

TEST_P(MediaListRequired, CompleteListIsRead)
{
    const ListFixture& fixture = GetParam();
    stRegion region;
    std::string log = captureLog([&] { EXPECT_TRUE(readText(fixture.document, fixture.type, region, media.path())); });
    EXPECT_EQ(region.nContent, 1);
    EXPECT_EQ(region.ptrContent.size(), 1u);
    EXPECT_FALSE(logHas(log, "Missing element")) << log;
}

TEST_P(MediaListRequired, EachRequiredElementMissingRefusesTheList)
{
    const ListFixture& fixture = GetParam();
    for (const std::string& element : fixture.required) {
        SCOPED_TRACE(element);
        const std::string path = fullPath(fixture.type, element);
        const std::string document = without(fixture.document, path);
        // `without` returns its input unchanged when the path selects nothing. Without this stop,
        // a misspelled fixture path would have the complete list tested as if an element were
        // gone.
        ASSERT_NE(document, fixture.document) << "fixture lacks " << path;
        stRegion region;
        // Starts as true, so the expected false has to come from the reader's answer.
        bool read = true;
        std::string log = captureLog([&] { read = readText(document, fixture.type, region, media.path()); });
        EXPECT_FALSE(read);
        EXPECT_TRUE(logHas(log, "Missing element " + path)) << log;
        // Whatever was built belongs to the region and has the region's record kind.
        EXPECT_EQ(region.nContent, region.ptrContent.size());
    }
}

TEST_P(MediaListRequired, OptionalElementsMayBeMissing)
{
    const ListFixture& fixture = GetParam();
    for (const std::string& element : fixture.optional) {
        SCOPED_TRACE(element);
        const std::string document = without(fixture.document, fullPath(fixture.type, element));
        ASSERT_NE(document, fixture.document);
        stRegion region;
        captureLog([&] { EXPECT_TRUE(readText(document, fixture.type, region, media.path())); });
        EXPECT_EQ(region.nContent, 1);
    }
}

TEST_P(MediaListRequired, MissingElementOfTheSecondContentIsNamedWithItsPosition)
{
    const ListFixture& fixture = GetParam();
    if (fixture.required.size() < 3)
        GTEST_SKIP();
    // Two copies of the content; the last required element of the second one goes.
    const std::string contentPath = basePath(fixture.type) + "/Content[1]";
    xmlDocPtr doc = xmlReadMemory(fixture.document.data(), static_cast<int>(fixture.document.size()), "f.xml",
                                  nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(contentPath.c_str()), context);
    ASSERT_TRUE(found && found->nodesetval && found->nodesetval->nodeNr == 1);
    xmlNodePtr content = found->nodesetval->nodeTab[0];
    // The copy is deep and takes the attributes along. It lands right after the original, so XPath
    // counts it as Content[2].
    xmlAddNextSibling(content, xmlCopyNode(content, 1));
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &dumped, &size);
    std::string twoContents(reinterpret_cast<const char*>(dumped), static_cast<size_t>(size));
    xmlFree(dumped);
    // The XPath result points into the document and is freed before it. twoContents already owns
    // its own copy of the dumped text.
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);

    const std::string last = fixture.required.back();
    // Only an element inside the content can be moved over to the second copy. The prefix is 11
    // characters long, so "Content[1]/Volume" is cut to "Volume" and becomes "Content[2]/Volume".
    if (!last.starts_with("Content[1]/"))
        GTEST_SKIP();
    const std::string second = "Content[2]/" + last.substr(11);
    const std::string document = without(twoContents, fullPath(fixture.type, second));
    ASSERT_NE(document, twoContents);

    stRegion region;
    bool read = true;
    std::string log = captureLog([&] { read = readText(document, fixture.type, region, media.path()); });
    EXPECT_FALSE(read);
    EXPECT_TRUE(logHas(log, "Missing element " + fullPath(fixture.type, second))) << log;
    // The list is refused, yet both records are expected in the region. The second has the
    // duration of the first because its attributes were copied.
    EXPECT_EQ(region.nContent, 2);
    EXPECT_EQ(region.ptrContent.size(), 2u);
    EXPECT_EQ(region.ptrContent.timing(0).duration, region.ptrContent.timing(1).duration);
}

// Runs the same failure through Read_CanvasXML, which reads a file instead of a loaded text. The
// log must hold both the missing path and the fixture's own canvas message, and the canvas pointer
// must stay empty. An empty canvasMessage selects the other branch, where the canvas is still
// delivered.
TEST_P(MediaListRequired, CanvasReaderAbandonsTheCanvasWithTheListsMessage)
{
    const ListFixture& fixture = GetParam();
    const std::string path = fullPath(fixture.type, fixture.required.back());
    const std::string canvasFile = media.write("c.cts", without(fixture.document, path));
    XML_Parser parser;
    std::unique_ptr<stCnvs> canvas;
    bool read = false;
    std::string log = captureLog([&] { read = parser.Read_CanvasXML(canvasFile, media.path(), canvas, -1); });
    if (fixture.canvasMessage.empty()) {
        // An external-input list is not checked by the canvas reader: the canvas plays.
        EXPECT_TRUE(read);
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->ptrRegion[0].type, ZONE_EXTLINPUT);
        EXPECT_EQ(canvas->ptrRegion[0].ptrContent.kind(), ContentKind::Media);
        return;
    }
    EXPECT_FALSE(read);
    EXPECT_FALSE(canvas);
    EXPECT_TRUE(logHas(log, "Missing element " + path)) << log;
    EXPECT_TRUE(logHas(log, fixture.canvasMessage)) << log;

    // The complete canvas reads, with the list of the region's kind.
    const std::string completeFile = media.write("ok.cts", fixture.document);
    // The parser and the pointer from the refused read are used again, so a failure must leave
    // nothing behind that spoils the next canvas.
    log = captureLog([&] { read = parser.Read_CanvasXML(completeFile, media.path(), canvas, -1); });
    ASSERT_TRUE(read) << log;
    ASSERT_TRUE(canvas);
    const stRegion& region = canvas->ptrRegion[0];
    EXPECT_EQ(region.nContent, 1);
    EXPECT_EQ(region.ptrContent.kind(), contentKindForZoneType(region.type));
}

// The type becomes the suffix of the test name. GoogleTest needs these suffixes to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, MediaListRequired, testing::ValuesIn(listFixtures()),
                         [](const testing::TestParamInfo<ListFixture>& info) { return info.param.type; });

}  // namespace
