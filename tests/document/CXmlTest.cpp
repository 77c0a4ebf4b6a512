/*
 * Runs the CXml wrapper through opening, selecting, editing and refusing documents. Most tests
 * load kCanvas or a short literal into a CXml, then ask it for nodes, which arrive as owned
 * wrapper objects even when nothing matched, so a result is told apart by IsNull and not by a null
 * pointer. Failures show up twice, as a false or empty answer and as a line in the captured log.
 * Documents that must be refused share one parameterised test, which writes the bytes to a
 * temporary folder and opens them from there.
 */
#include "CXml.h"
#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using doctest_support::captureLog;
using doctest_support::logHas;
using doctest_support::TempDir;

namespace {

// The tests lean on small details here: Idx is present but empty, Empty has no text, and X stands
// on the first Region but not on the second.
const char* kCanvas = R"(<?xml version="1.0" encoding="UTF-8"?>
<Canvas Idx="" Name="c1">
  <Region Z="0" X="10"><Media Type="Text"><BkColor>255</BkColor><Empty/><Content StartTime="0"/></Media></Region>
  <Region Z="1"><Media Type="Photo"/></Region>
</Canvas>)";

}  // namespace

TEST(CXmlTest, MissingFileIsRefusedByOpenAndByLoad)
{
    TempDir dir;
    CXml xml;
    // Starts as true so that the false checked below has to come from the call.
    bool opened = true;
    std::string log = captureLog([&] { opened = xml.Open(dir.path() + "/none.cts"); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(logHas(log, "[Lumora] [CH_PLAYER] Error : IsFileExist XML\n"));
    EXPECT_FALSE(xml.IsOpen());

    // Load on the same path reports the failure with different text than Open, so each message is
    // checked separately.
    log = captureLog([&] { opened = xml.Load(dir.path() + "/none.cts"); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(logHas(log, "CXml::Open( " + dir.path() + "/none.cts ) failed:"));
}

TEST(CXmlTest, OpensPathsWrittenWithBackslashes)
{
    TempDir dir;
    std::string path = dir.write("sub/c.cts", kCanvas);
    std::string windowsStyle = path;
    // Turns around every separator, including those of the temporary folder. Where a backslash is
    // an ordinary file name character, Open finds the file only after converting the whole path.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    CXml xml;
    ASSERT_TRUE(xml.Open(windowsStyle));
    EXPECT_EQ(xml.GetRoot()->GetName(), "Canvas");
}

TEST(CXmlTest, MissingElementIsToldApartFromEmptyOne)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas, "memory"));
    auto empty = xml.SelectSingleNode("//Region[@Z='0']/Media[@Type='Text']/Empty");
    auto missing = xml.SelectSingleNode("//Region[@Z='0']/Media[@Type='Text']/Missing");
    // GetValue returns "" for both nodes, so IsNull is what separates an empty element from an
    // absent one.
    EXPECT_FALSE(empty->IsNull());
    EXPECT_EQ(empty->GetValue(), "");
    EXPECT_TRUE(missing->IsNull());
    EXPECT_EQ(missing->GetValue(), "");
    EXPECT_EQ(xml.SelectSingleNode("//Region[@Z='0']/Media/BkColor")->GetValue(), "255");
}

TEST(CXmlTest, AttributeDefaultsLeaveTheElementAlone)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas));
    auto root = xml.GetRoot();
    EXPECT_EQ(root->GetAttribute("Idx", "5"), "5");       // present but empty
    EXPECT_EQ(root->GetAttribute("Missing", "5"), "5");   // absent
    EXPECT_EQ(root->GetAttribute("Name", "5"), "c1");
    // Asked after the default for Missing was handed out, which shows that the default is returned
    // without being stored as an attribute.
    EXPECT_FALSE(root->HasAttribute("Missing"));
    EXPECT_TRUE(root->HasAttribute("Idx"));
}

TEST(CXmlTest, ValueDefaultIsWrittenIntoTheEmptyElement)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas));
    auto empty = xml.SelectSingleNode("//Empty");
    EXPECT_EQ(empty->GetValue("0"), "0");
    // Selects the element again through a new wrapper, so the "0" must have been written to the
    // document and not just kept in the first wrapper.
    EXPECT_EQ(xml.SelectSingleNode("//Empty")->GetValue(), "0");
    auto missing = xml.SelectSingleNode("//Missing");
    // A null node has no element to write to, so the default is merely returned.
    EXPECT_EQ(missing->GetValue("7"), "7");
}

TEST(CXmlTest, GetChildComparesNamesWithoutBuildingXPath)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<Canvas><a/><b>x</b></Canvas>"));
    auto root = xml.GetRoot();
    EXPECT_EQ(root->GetChild("b")->GetValue(), "x");
    // The apostrophe would break a quoted XPath literal. An empty log shows that the name was
    // compared without raising an XPath error.
    std::string log = captureLog([&] { EXPECT_TRUE(root->GetChild("it's")->IsNull()); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(root->GetChild("c", false)->IsNull());
    // The second argument decides whether a missing child is made. The call with false adds
    // nothing, so the length of 3 below is a, b and this single c.
    auto created = root->GetChild("c", true);
    ASSERT_FALSE(created->IsNull());
    created->SetText("a<b&c");
    EXPECT_EQ(xml.SelectSingleNode("c")->GetValue(), "a<b&c");
    EXPECT_EQ(root->GetChildren()->GetLength(), 3);

    // Text never replaces child elements that other wrappers may still hold.
    auto a = xml.SelectSingleNode("a");
    EXPECT_FALSE(root->SetText("x"));
    // The value joins the texts of the children: a gives "", b gives "x" and c gives "a<b&c". A
    // second x in front would mean that the refused SetText had changed the root after all.
    EXPECT_EQ(root->GetValue("d"), "xa<b&c");
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(xml.SelectNodes("*")->GetLength(), 3);
}

TEST(CXmlTest, XPathErrorsGiveEmptyResultsAndALogLine)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas));
    // count(//Region) is valid XPath but yields a number, so it is treated as an error like the
    // three expressions with broken syntax.
    for (const char* bad : {"//Canvas[@StartTime='1'2']", "//Region[", "count(//Region)", "'"}) {
        SCOPED_TRACE(bad);
        std::unique_ptr<CXmlNodes> list;
        std::unique_ptr<CXmlNode> node;
        std::string log = captureLog([&] {
            list = xml.SelectNodes(bad);
            node = xml.SelectSingleNode(bad);
        });
        // A length of -1 marks a failed selection, while a valid one without matches has length 0.
        // Asking the failed list for an item is still allowed and gives a null node.
        EXPECT_EQ(list->GetLength(), -1);
        EXPECT_TRUE(list->GetItem(0)->IsNull());
        EXPECT_TRUE(node->IsNull());
        EXPECT_TRUE(logHas(log, "CXml: XPath"));
    }
}

TEST(CXmlTest, ClosedDocumentAnswersEmptyObjects)
{
    CXml xml;
    EXPECT_EQ(xml.SelectNodes("//Region")->GetLength(), -1);
    EXPECT_TRUE(xml.SelectSingleNode("//Region")->IsNull());
    EXPECT_TRUE(xml.GetRoot()->IsNull());
    EXPECT_EQ(xml.GetRoot()->GetAttribute("x", "d"), "d");
    // Even with creation requested, a null node stays without children.
    EXPECT_TRUE(xml.GetRoot()->GetChild("x", true)->IsNull());
    EXPECT_EQ(xml.GetRoot()->SelectNodes("x")->GetLength(), -1);
}

TEST(CXmlTest, NodesStayValidAfterTheDocumentIsClosed)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas));
    auto regions = xml.SelectNodes("//Region");
    // The list must keep the first tree alive by itself, through Close and through the load of
    // another document. X="10" can come from no other place than the old canvas.
    xml.Close();
    ASSERT_TRUE(xml.LoadXml("<Playlist/>"));
    ASSERT_EQ(regions->GetLength(), 2);
    EXPECT_EQ(regions->GetItem(0)->GetAttribute("X"), "10");
    EXPECT_TRUE(regions->GetItem(2)->IsNull());
    EXPECT_TRUE(regions->GetItem(-1)->IsNull());
}

TEST(CXmlTest, SelectionIsInDocumentOrderRelativeToTheRoot)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kCanvas));
    // A bare name is looked up from the root element. Starting at the document node it would find
    // nothing, since the child there is Canvas.
    auto regions = xml.SelectNodes("Region");
    ASSERT_EQ(regions->GetLength(), 2);
    EXPECT_EQ(regions->GetItem(1)->GetAttribute("Z"), "1");
    EXPECT_EQ(xml.SelectNodes("//Media[@Type='Text']/Content")->GetLength(), 1);
    EXPECT_EQ(xml.SelectNodes("//Nothing")->GetLength(), 0);
}

// name becomes the suffix of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct BadDocument {
    const char* name;
    std::string bytes;
};

class CXmlBadInputTest : public testing::TestWithParam<BadDocument> {};

TEST_P(CXmlBadInputTest, IsRefusedWithALogLine)
{
    TempDir dir;
    std::string path = dir.write("bad.xml", GetParam().bytes);
    CXml xml;
    bool opened = true;
    std::string log = captureLog([&] { opened = xml.Open(path); });
    EXPECT_FALSE(opened);
    EXPECT_FALSE(xml.IsOpen());
    EXPECT_TRUE(logHas(log, "CXml::Open( " + path + " ) failed:")) << log;
}

// Builds nested entities, each level holding ten references to the one below. lol1 is 10 copies of
// "lol" and lol9 is 10^9 copies, about 3 GB of text from a document of under one kilobyte, so it
// has to be refused before expansion.
std::string billionLaughs()
{
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Canvas [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        doc += "<!ENTITY lol" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            // Level 1 refers to the base entity, which has no number: i = 1 gives &lol; and i = 2
            // gives &lol1;.
            for (int k = 0; k < 10; ++k)
                refs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
            return refs;
        }() + "\">\n";
    doc += "]>\n<Canvas Name=\"&lol9;\"><Region>&lol9;</Region></Canvas>\n";
    return doc;
}

// In the last entry nothing declares an encoding, so the bytes count as UTF-8. There 0xE9 opens a
// three-byte sequence, and the quote after it cannot continue one.
INSTANTIATE_TEST_SUITE_P(
    Documents, CXmlBadInputTest,
    testing::Values(
        BadDocument{"Malformed", "<Canvas><Region></Canvas>"},
        BadDocument{"Empty", ""},
        BadDocument{"NoRoot", "<?xml version=\"1.0\"?>"},
        BadDocument{"ExternalEntity",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE Canvas [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                    "<Canvas Name=\"&x;\">&x;</Canvas>"},
        BadDocument{"RemoteEntity",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE Canvas [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]>\n"
                    "<Canvas>&x;</Canvas>"},
        BadDocument{"BillionLaughs", billionLaughs()},
        BadDocument{"UndeclaredLatin1", "<Canvas Name=\"caf\xe9\"/>"}),
    [](const testing::TestParamInfo<BadDocument>& info) { return std::string(info.param.name); });

TEST(CXmlTest, DeclaredEncodingsAreReadAsUtf8)
{
    TempDir dir;
    CXml xml;
    // The same 0xE9 byte is accepted once the encoding is declared, and is handed out as the UTF-8
    // pair C3 A9.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Canvas Name=\"caf\xe9\"/>";
    ASSERT_TRUE(xml.Open(dir.write("latin1.cts", latin1)));
    EXPECT_EQ(xml.GetRoot()->GetAttribute("Name"), "caf\xc3\xa9");

    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Canvas Name=\"caf\xc3\xa9\"/>";
    std::string utf16 = "\xff\xfe";  // little-endian with BOM, as Windows writes it
    // Widens the UTF-8 text to 16-bit units, low byte first. '<' becomes 3C 00, and the pair C3 A9
    // becomes the single unit E9 00, with the extra step of i skipping A9. This is enough because
    // that letter is the one character outside ASCII in the text.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char16_t unit = c;
        if (c == 0xc3) {
            unit = 0xe9;
            ++i;
        }
        utf16.push_back(static_cast<char>(unit & 0xff));
        utf16.push_back(static_cast<char>(unit >> 8));
    }
    ASSERT_TRUE(xml.Open(dir.write("utf16.cts", utf16)));
    EXPECT_EQ(xml.GetRoot()->GetAttribute("Name"), "caf\xc3\xa9");
}
