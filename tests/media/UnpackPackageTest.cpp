// The player unpacks a package with the real extractor, or meets one that hangs, fails or is missing.
#include "MediaTestSupport.h"
#include "PackageFolderLocks.h"
#include "PackageWriter.h"
#include "UnpackTiming.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>

using namespace media_test;
namespace fs = std::filesystem;

namespace {

// Fills the data so that a lost, repeated or shifted block shows up in a comparison. i * 131 alone
// repeats every 256 bytes; i / 509 breaks that: byte 253 is 119, while byte 509, 256 further on,
// is 120 and not 119 again.
std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 509) & 0xff);
    return data;
}

// Each test gets its own folder and parser, but the timing and the folder locks are reached
// through static calls and outlive the fixture, so TearDown resets both. A test puts its extractor
// in place before it calls UnpackPackage.
class UnpackPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnpackTiming::current() = {std::chrono::milliseconds(2000), 3, std::chrono::milliseconds(20)};
        m_media = m_folder.media();
    }
    void TearDown() override
    {
        // A successful unpack leaves its folder held after the call returns; without this the hold
        // would carry over into later tests.
        PackageFolderLocks::releaseAll();
        UnpackTiming::current() = UnpackTiming{};
    }

    // Pellix in the working directory: a script with this body (the real one is $REAL).
    void pellix(const std::string& body)
    {
        std::string path = m_folder.work() + "/Pellix";
        // VITREL_BIN_DIR must be set even for a body that does not use $REAL, since this line is
        // built for every script. The paths stand in single quotes, so they may hold spaces but no
        // single quote.
        writeFile(path, "#!/bin/sh\nREAL='" + std::string(getenv("VITREL_BIN_DIR")) + "/Pellix'\n" + body + "\n");
        fs::permissions(path, fs::perms(0755));
    }
    // The real extractor, with its arguments recorded one a line (the count first).
    void recordingPellix() { pellix("printf '%s\\n' \"$#\" \"$@\" > '" + m_folder.work() + "/args.txt'\nexec \"$REAL\" \"$@\""); }
    // printf repeats its format for each argument, so a path with a space still takes one line and
    // two arguments give "2", then the first, then the second.
    std::string recordedArguments() { return readFile(m_folder.work() + "/args.txt"); }

    MediaFolder m_folder;
    std::string m_media;
    XML_Parser m_parser;
};

}  // namespace

TEST_F(UnpackPackage, UnpacksWithTheRealExtractorAndFindsTheStartFile)
{
    recordingPellix();
    PackageWriter package;
    package.addFolder("content");
    package.addFile("content\\index.html", "<html>start</html>");
    package.addFolder("content\\sub dir");
    package.addFile("content\\sub dir\\a b.bin", pattern(20000));
    package.addFile("content/exact.bin", pattern(16384));
    package.addFile("content/empty", "");
    ASSERT_TRUE(package.write(m_media + "/content.tc"));

    CString start = "untouched";
    LogCapture log;
    ASSERT_TRUE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
    EXPECT_EQ(start, m_media + "/content/index.html");
    // Exactly two arguments: the package, then the folder to unpack into.
    EXPECT_EQ(recordedArguments(), "2\n" + m_media + "/content.tc\n" + m_media + "\n");
    EXPECT_EQ(readFile(m_media + "/content/index.html"), "<html>start</html>");
    EXPECT_EQ(readFile(m_media + "/content/sub dir/a b.bin"), pattern(20000));
    EXPECT_EQ(readFile(m_media + "/content/exact.bin"), pattern(16384));
    EXPECT_TRUE(fs::exists(m_media + "/content/empty"));
    // The whole log is compared letter by letter, so the spelling here has to stay the same as the
    // player's.
    EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] tsf Paht: " + m_media + "/content/index.html\n");
    // Held: reading the next region does not take it away while it plays.
    EXPECT_TRUE(PackageFolderLocks::held(m_media + "/content"));
    // The call reports success although it leaves the held folder in place.
    EXPECT_TRUE(m_parser.DeleteMediaSubfolders(m_media));
    EXPECT_TRUE(fs::exists(m_media + "/content/index.html"));
}

TEST_F(UnpackPackage, FolderNamedBeforTheLastUnderscore)
{
    recordingPellix();
    PackageWriter package;
    package.addFolder("show");
    package.addFile("show/start.txt", "show\\index.swf");
    ASSERT_TRUE(package.write(m_media + "/show_a.tc"));
    CString start;
    ASSERT_TRUE(m_parser.UnpackPackage(m_media + "/", "show_a.tc", start, "start.txt"));
    // "show_a.tc" leads to the folder "show", and the slash at the end of the media path is not
    // doubled. The path is that of start.txt itself; the file name written inside it is not
    // followed.
    EXPECT_EQ(start, m_media + "/show/start.txt");
}

TEST_F(UnpackPackage, PackagesThatAreNotThere)
{
    recordingPellix();
    writeFile(m_media + "/Content.tc", "package");
    writeFile(m_media + "/abc", "package");
    struct Case { const char* package; const char* log; bool extractorRuns; } cases[] = {
        {"none.tc", "Fail to Search: %s/none.tc", false},
        {"content.tc", "", false},  // differs in letter case only: not unpacked
        {"abc", "", true},          // unpacked, but too short to name a folder
        {"../DuvevoVuded/Media/Content.tc", "Fail to Search: %s/../DuvevoVuded/Media/Content.tc", false},
    };
    for (const auto& c : cases) {
        // The file's presence is the sign that the extractor ran. The "abc" case leaves one
        // behind, which would make the case after it fail.
        fs::remove(m_folder.work() + "/args.txt");
        CString start = "untouched";
        LogCapture log;
        EXPECT_FALSE(m_parser.UnpackPackage(m_media, c.package, start, "index.html")) << c.package;
        // A failed call leaves the caller's start path as it was.
        EXPECT_EQ(start, "untouched");
        std::string expected = c.log[0] ? "[Lumora] [CH_PLAYER] " + std::string(c.log) + "\n" : "";
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, m_media);
        EXPECT_EQ(log.text(), expected) << c.package;
        EXPECT_EQ(fs::exists(m_folder.work() + "/args.txt"), c.extractorRuns) << c.package;
    }
}

TEST_F(UnpackPackage, AnExtractorThatHangsIsStoppedAndTheUnpackingFails)
{
    // exec keeps the shell's process id, so the id written is that of the sleep itself. The folder
    // is made first to show that, after a time-out, a folder that exists does not turn the failure
    // into a success.
    pellix("echo $$ > '" + m_folder.work() + "/pid'\nmkdir '" + m_media + "/content'\nexec sleep 60");
    writeFile(m_media + "/content.tc", "package");
    CString start = "untouched";
    LogCapture log;
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
    // Well above the 2 s set in SetUp and well below the 60 s sleep, so a slow machine passes but
    // waiting for the script to end does not.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(start, "untouched");
    EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Pellix did not end in time and was stopped: " + m_media + "/content.tc\n");
    pid_t pid = std::stoi(readFile(m_folder.work() + "/pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still counts as existing, so this also needs the player to have
    // collected it.
    EXPECT_NE(kill(pid, 0), 0) << "the extractor still runs";
}

TEST_F(UnpackPackage, AFailingExtractorIsLoggedThenTheFolderIsLookedFor)
{
    pellix("exit 3");
    writeFile(m_media + "/content.tc", "package");
    CString start = "untouched";
    {
        LogCapture log;
        EXPECT_FALSE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
        EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Pellix ended with exit code 3: " + m_media + "/content.tc\n");
    }
    fs::create_directories(m_media + "/content");  // unpacked earlier
    // The script still exits with 3; the folder alone makes the difference. It is empty, so the
    // start path is given without index.html being there.
    EXPECT_TRUE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
    EXPECT_EQ(start, m_media + "/content/index.html");
}

TEST_F(UnpackPackage, AMissingExtractorIsLoggedThenTheFolderIsLookedFor)
{
    // No script is written in this test, so there is no Pellix to start.
    writeFile(m_media + "/content.tc", "package");
    CString start = "untouched";
    {
        LogCapture log;
        EXPECT_FALSE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
        EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Fail to shellexecut \"" + m_media + "/content.tc\" \"" + m_media
                                  + "\"\n[Lumora] [CH_PLAYER] Unable to open Pellix.exe\n");
    }
    fs::create_directories(m_media + "/content");
    EXPECT_TRUE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
}

TEST_F(UnpackPackage, ABadPackageWritesNothingOutsideAndIsReported)
{
    recordingPellix();
    PackageWriter package;
    package.addFile("../escaped.txt", "bad");
    ASSERT_TRUE(package.write(m_media + "/content.tc"));
    CString start;
    LogCapture log;
    EXPECT_FALSE(m_parser.UnpackPackage(m_media, "content.tc", start, "index.html"));
    // The script hands over with exec, so the code seen here is the real extractor's own.
    EXPECT_NE(log.text().find("Pellix ended with exit code 235: "), std::string::npos) << log.text();
    // One level above the media folder, where "../escaped.txt" would land if the name were
    // followed.
    EXPECT_FALSE(fs::exists(m_folder.root() + "/DuvevoVuded/escaped.txt"));
}
