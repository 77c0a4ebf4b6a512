// The index-backed answers to simple paths must be exactly what XPath answers.

#include "CXml.h"
#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "XmlPathQuery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The data holds the cases where an index could differ from XPath: a Region nested in a Region, an
// escaped ampersand, an empty Z beside elements without one, and two Regions in a namespace, which
// an unprefixed name must not match although their Z is 0.
const char* kDocument = R"(<Canvas Z="root">
  <Region Z="0" X="1"><Media Type="Text"><Content StartTime="a"><Name>one</Name></Content><Content><Name>two</Name></Content></Media>
    <Region Z="1" X="nested"><Media Type="Photo"><Content><Name>n1</Name></Content></Media></Region>
    <Media Type="Photo"><Content><Name>p1</Name></Content><Content><Name>p2</Name></Content></Media></Region>
  <Region Z="1" X="2"><Media Type="Text"><Content><Name>three</Name></Content></Media><Line View="true"/></Region>
  <Region Z="a&amp;b" X="3"/>
  <Region Z="" X="4"/>
  <x:Region xmlns:x="urn:x" Z="0"/>
  <Region xmlns="urn:default" Z="0"/>
</Canvas>)";

// Compares by the underlying node, in order, so two nodes with equal content do not pass for each
// other.
std::vector<const void*> raw(const CXmlNodes& nodes)
{
    std::vector<const void*> out;
    for (int i = 0; i < nodes.GetLength(); ++i)
        out.push_back(nodes.GetItem(i)->raw());
    return out;
}

// The same query in a form that the simple-path reader does not take, so libxml2 answers it.
std::string longForm(const std::string& path)
{
    // In XPath "//" is short for this longer step, so the meaning stays the same while the
    // spelling changes.
    if (path.rfind("//", 0) == 0)
        return "/descendant-or-self::node()/" + path.substr(2);
    return "self::node()/" + path;
}

}  // namespace

TEST(XmlPathQueryTest, SimplePathsAnswerLikeXPath)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml(kDocument));
    // Positions count within one parent: for Region 0, Media of type Photo and Content[2], the
    // answer is the Content named p2. A missing attribute is not equal to an empty string, so the
    // @Missing path selects nothing.
    const char* paths[] = {
        "//Region",
        "//Region[@Z='0']",
        "//Region[@Z='1']/Media",
        "//Region[@Z='1']/Media[@Type='Photo']/Content",
        "//Region[@Z='0']/Media[@Type='Photo']/Content[2]/Name",
        "//Region[@Z='0']/Media/Content[1]/Name",
        "//Region[@Z='0']/Media/Content[3]",
        "//Region[@Z=\"a&b\"]",
        "//Region[@Z='']",
        "//Region[@Missing='']",
        "//Region/Region/Media",
        "//Region/Media/Content[1][@StartTime='a']",
        "//Region/Media/Content[@StartTime='a'][1]",
        "//Region[@Z='1']/Line",
        "//Canvas",
        "//Content/Name",
        "//Nothing/Name",
        "Region",
        "Region[2]/Media/*",
        "Region/*[1]",
        "*",
        "Region[@X='3']",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        XmlPathQuery query;
        // Without this check a path that the reader refused would be answered by XPath on both
        // sides, and the comparison would prove nothing.
        ASSERT_TRUE(XmlPathQuery::parse(path, query));
        auto fast = xml.SelectNodes(path);
        auto reference = xml.SelectNodes(longForm(path));
        ASSERT_EQ(reference->GetLength(), fast->GetLength());
        EXPECT_EQ(raw(*fast), raw(*reference));
    }
    // Relative to a node other than the root.
    auto region = xml.SelectSingleNode("//Region[@Z='0']");
    // Content[2] applies to both Media children, so this selects the Contents named two and p2.
    // The next query begins with "//" and therefore starts at the document's root, even when asked
    // of a Region.
    EXPECT_EQ(raw(*region->SelectNodes("Media/Content[2]")), raw(*region->SelectNodes("self::node()/Media/Content[2]")));
    EXPECT_EQ(raw(*region->SelectNodes("//Media")), raw(*region->SelectNodes("/descendant-or-self::node()/Media")));
}

TEST(XmlPathQueryTest, OtherFormsAreLeftToXPath)
{
    // "//Content[2]" belongs here because its position counts per parent, not over the whole
    // result.
    for (const char* path : {"/Canvas", "//Region//Media", "//*", "//Content[2]", "x:Region", "Region[@Z=1]",
                             "Region[last()]", "Region[ @Z='0']", "text()", ".", "..", "Region[0]", "Region/", ""}) {
        SCOPED_TRACE(path);
        XmlPathQuery query;
        EXPECT_FALSE(XmlPathQuery::parse(path, query));
    }
}
