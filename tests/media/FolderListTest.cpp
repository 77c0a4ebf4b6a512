// A canvas whose regions name folder packages: the file media list reader unpacks them with the
// real extractor and plays the item that each start file names.
#include "MediaTestSupport.h"
#include "PackageFolderLocks.h"
#include "PackageWriter.h"
#include "UnpackTiming.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace media_test;
namespace fs = std::filesystem;

namespace {

std::string folderContent(const std::string& package, const std::string& startFile)
{
    return "<Content StartTime=\"0\" Duration=\"30\"><Mediaidx>1</Mediaidx><Name>" + package + "</Name><FilePath>C:\\Work\\" +
           package + "</FilePath><FileSize>0</FileSize><StartFile>" + startFile + "</StartFile><Aspect>FIT</Aspect>"
           "<TrEffect>0</TrEffect><Mute>false</Mute><Volume>50</Volume><PlayTime>0</PlayTime></Content>";
}

std::string region(int z, const std::string& package)
{
    return "<Region X=\"0\" Y=\"0\" Width=\"960\" Height=\"540\" Z=\"" + std::to_string(z) +
           "\"><Media Type=\"TouchFolder\"><BkColor>0</BkColor><Repeat>NONE</Repeat><TransParency>false</TransParency>" +
           folderContent(package, "start.txt") + "</Media></Region>";
}

// The path the region's only content plays.
std::string playedPath(stRegion& r)
{
    auto records = r.ptrContent.records<stContent>();
    return records.empty() ? std::string("(none)") : records[0].path;
}

}  // namespace

TEST(FolderList, RegionsUnpackTheirPackagesAndKeepEachOthersFolders)
{
    MediaFolder folder;
    const std::string media = folder.media();
    UnpackTiming::current() = {std::chrono::milliseconds(10000), 2, std::chrono::milliseconds(20)};
    fs::copy_file(std::string(getenv("VITREL_BIN_DIR")) + "/Pellix", folder.work() + "/Pellix");

    PackageWriter menu;  // menu_v2.tc unpacks to the folder "menu"
    menu.addFolder("menu");
    menu.addFile("menu\\start.txt", "menu\\index.html");
    menu.addFile("menu\\index.html", "<html>menu</html>");
    menu.addFolder("menu\\images");
    menu.addFile("menu\\images\\logo 1.png", std::string(20000, 'p'));
    ASSERT_TRUE(menu.write(media + "/menu_v2.tc"));
    PackageWriter show;
    show.addFolder("show");
    show.addFile("show/start.txt", "show/main.swf");
    show.addFile("show/main.swf", std::string(16384, 's'));
    ASSERT_TRUE(show.write(media + "/show.tc"));
    // Left from an earlier run of the same package: cleared before it is unpacked again.
    fs::create_directories(media + "/show");
    writeFile(media + "/show/stale.txt", "old");

    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<Canvas Idx=\"1\" Name=\"c\" Duration=\"60\">" + region(0, "menu_v2.tc") +
                            region(1, "show.tc") + "</Canvas>"));
    XML_Parser parser;
    stRegion first, second;
    LogCapture log;
    ASSERT_TRUE(parser.Read_FileMedia(0, "TouchFolder", &first, &xml, media, -1)) << log.text();
    ASSERT_TRUE(parser.Read_FileMedia(1, "TouchFolder", &second, &xml, media, -1)) << log.text();

    EXPECT_EQ(playedPath(first), media + "/menu/index.html");
    EXPECT_EQ(playedPath(second), media + "/show/main.swf");
    // Reading the second region did not take the first one's folder away.
    EXPECT_EQ(readFile(media + "/menu/index.html"), "<html>menu</html>");
    EXPECT_EQ(readFile(media + "/menu/images/logo 1.png"), std::string(20000, 'p'));
    EXPECT_EQ(readFile(media + "/show/main.swf"), std::string(16384, 's'));
    EXPECT_FALSE(fs::exists(media + "/show/stale.txt"));
    std::string text = log.text();
    EXPECT_NE(text.find("Fail to read " + media + "/menu/start.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("tsf Paht: " + media + "/menu/start.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("Succeed to untar and find folder"), std::string::npos) << text;

    // Once the canvas has closed, the next reading clears both.
    PackageFolderLocks::releaseAll();
    EXPECT_TRUE(parser.DeleteMediaSubfolders(media));
    EXPECT_FALSE(fs::exists(media + "/menu"));
    EXPECT_FALSE(fs::exists(media + "/show"));
    EXPECT_TRUE(fs::exists(media + "/menu_v2.tc"));
    UnpackTiming::current() = UnpackTiming{};
}
