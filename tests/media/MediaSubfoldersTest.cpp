// Removing unpacked package folders: only package folders, only below the configured media
// folder, never through a link, never one that a player still holds.
#include "MediaTestSupport.h"
#include "PackageFolderLocks.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace media_test;
namespace fs = std::filesystem;

namespace {

// A package file with its unpacked folder (some read-only parts and a link out inside).
void unpackedPackage(const std::string& media, const std::string& package, const std::string& folder,
                     const std::string& outside)
{
    // The order matters: the file is written before its folder loses the write permission.
    // Deleting ro.txt needs write permission on the folder "deeper", so for an ordinary user the
    // removal has to restore that first.
    writeFile(media + "/" + package, "package");
    fs::create_directories(media + "/" + folder + "/sub/deeper");
    writeFile(media + "/" + folder + "/index.html", "<html/>");
    writeFile(media + "/" + folder + "/sub/deeper/ro.txt", "ro");
    fs::permissions(media + "/" + folder + "/sub/deeper/ro.txt", fs::perms::owner_read);
    fs::permissions(media + "/" + folder + "/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    // A removal that followed this link would empty the folder outside, which the tests notice by
    // listing it afterwards.
    fs::create_directory_symlink(outside, media + "/" + folder + "/escape");
}

// A directory is listed in no particular order; the set makes the result comparable.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

// Another player holding a folder: a child process with a shared lock on it.
class OtherPlayer {
public:
    // The child writes its byte only after flock has returned, and the parent blocks in read until
    // then. Without this handshake the test could start deleting before the folder is locked.
    explicit OtherPlayer(const std::string& folder)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        m_pid = fork();
        if (m_pid == 0) {
            int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            flock(fd, LOCK_SH);
            (void)!write(ready[1], "x", 1);
            // The lock lasts as long as the child's open descriptor, so the child sleeps until the
            // destructor kills it.
            pause();
            // _exit skips the exit handlers and static destructors copied from the test process.
            _exit(0);
        }
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~OtherPlayer()
    {
        kill(m_pid, SIGKILL);
        // Waiting collects the child and makes sure it has ended, and its lock with it, before the
        // test goes on.
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

}  // namespace

TEST(MediaSubfolders, RemovesOnlyPackageFoldersThatNobodyHolds)
{
    MediaFolder folder;
    const std::string media = folder.media();
    const std::string outside = folder.root() + "/outside";
    fs::create_directories(outside + "/x");
    writeFile(outside + "/keep.txt", "keep");

    // The folder name stops at the underscore: show_a.tc belongs to "show". The four packages
    // cover a folder held and let go, one never held, one held by this process and one held by
    // another.
    unpackedPackage(media, "content.tc", "content", outside);
    unpackedPackage(media, "show_a.tc", "show", outside);
    unpackedPackage(media, "held.tc", "held", outside);
    unpackedPackage(media, "other.tc", "other", outside);
    fs::create_directories(media + "/keep/inner");      // a folder without a package
    writeFile(media + "/loose.txt", "loose");
    writeFile(media + "/link.tc", "package");
    fs::create_directory_symlink(outside, media + "/link");  // named like a package folder, but a link

    // Only the addresses of these two are used, to tell one holder from the other; their values
    // play no part.
    int region = 0, closedRegion = 0;
    ASSERT_TRUE(PackageFolderLocks::hold(media + "/held", &region));
    ASSERT_TRUE(PackageFolderLocks::hold(media + "/content", &closedRegion));
    PackageFolderLocks::release(&closedRegion);
    {
        // The lock of the other player covers just this first deletion. The call still returns
        // true, because a folder in use is passed over and is no failure.
        OtherPlayer other(media + "/other");
        XML_Parser parser;
        EXPECT_TRUE(parser.DeleteMediaSubfolders(media));
    }
    // Gone are "content", whose holder let go, and "show". The package files themselves stay.
    EXPECT_EQ(namesIn(media), (std::set<std::string>{"content.tc", "show_a.tc", "held.tc", "held", "other.tc", "other",
                                                     "keep", "loose.txt", "link.tc", "link"}));
    EXPECT_EQ(namesIn(outside), (std::set<std::string>{"x", "keep.txt"}));
    EXPECT_TRUE(fs::exists(media + "/held/sub/deeper/ro.txt"));

    // Let go: the next reading of a region clears them, whatever the separators of its path.
    PackageFolderLocks::release(&region);
    XML_Parser parser;
    std::string windowsForm = media;
    // 18 is the length of "/DuvevoVuded/Media". Only this tail gets backslashes, so the path mixes
    // both separators.
    windowsForm.replace(windowsForm.find("/DuvevoVuded/Media"), 18, "\\DuvevoVuded\\Media");
    EXPECT_TRUE(parser.DeleteMediaSubfolders(windowsForm));
    // Now "held" and "other" are gone as well, while "keep" has no package and "link" is still a
    // link.
    EXPECT_EQ(namesIn(media), (std::set<std::string>{"content.tc", "show_a.tc", "held.tc", "other.tc", "keep",
                                                     "loose.txt", "link.tc", "link"}));
    EXPECT_EQ(namesIn(outside), (std::set<std::string>{"x", "keep.txt"}));
}

TEST(MediaSubfolders, NothingOutsideTheConfiguredMediaFolder)
{
    MediaFolder folder;
    const std::string outside = folder.root() + "/outside";
    fs::create_directories(outside);

    // Not a media folder by name, or named like one but not the configured one, or a link out of it.
    const std::string otherName = folder.root() + "/Other/Media";
    const std::string elsewhere = folder.root() + "/copy/DuvevoVuded/Media";
    const std::string linked = folder.root() + "/linked";
    // Each place gets a package with its folder, which would be removed if the place were accepted
    // as the media folder.
    for (const std::string& place : {otherName, elsewhere, linked}) {
        fs::create_directories(place);
        unpackedPackage(place, "content.tc", "content", outside);
    }
    fs::create_directory_symlink(linked, folder.media() + "/elsewhere");

    XML_Parser parser;
    EXPECT_TRUE(parser.DeleteMediaSubfolders(otherName));
    // Capturing starts here, so the log holds only what the next two calls write.
    LogCapture log;
    EXPECT_TRUE(parser.DeleteMediaSubfolders(elsewhere));
    EXPECT_TRUE(parser.DeleteMediaSubfolders(folder.media() + "/elsewhere"));
    for (const std::string& place : {otherName, elsewhere, linked})
        EXPECT_TRUE(fs::exists(place + "/content/index.html")) << place;
    EXPECT_NE(log.text().find("Not below the media folder, nothing deleted: " + elsewhere), std::string::npos);

    EXPECT_EQ(parser.DeleteFolderTree(elsewhere + "/content", 1), -1);
    EXPECT_EQ(parser.DeleteFolderTree(folder.media() + "/elsewhere/content", 1), -1);
    // This path begins with the media folder as text but resolves to the existing folder
    // <root>/outside, so comparing the beginning alone would let it through.
    EXPECT_EQ(parser.DeleteFolderTree(folder.media() + "/../../outside", 1), -1);
    // The media folder itself is refused too; only what lies below it may go.
    EXPECT_EQ(parser.DeleteFolderTree(folder.media(), 1), -1);
    EXPECT_TRUE(fs::exists(elsewhere + "/content/index.html"));
    EXPECT_TRUE(fs::exists(linked + "/content/index.html"));
    EXPECT_TRUE(fs::exists(folder.media()));
}

TEST(MediaSubfolders, FolderTreeDepthAndMissingFolders)
{
    MediaFolder folder;
    const std::string media = folder.media();
    fs::create_directories(media + "/tree/a/b");
    writeFile(media + "/tree/a/b/c.txt", "c");
    XML_Parser parser;
    // Depth 0 empties the folder and depth 1 removes it as well, as the next call shows.
    EXPECT_EQ(parser.DeleteFolderTree(media + "/tree", 0), 0);  // depth 0 keeps the folder itself
    EXPECT_TRUE(fs::is_empty(media + "/tree"));
    EXPECT_EQ(parser.DeleteFolderTree(media + "/tree", 1), 0);
    EXPECT_FALSE(fs::exists(media + "/tree"));
    EXPECT_EQ(parser.DeleteFolderTree(media + "/none", 1), -1);

    LogCapture log;
    // A folder that can't be searched gives false, unlike a refused place or a folder in use,
    // which give true with nothing deleted.
    EXPECT_FALSE(parser.DeleteMediaSubfolders(media + "/none"));
    EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Fail to Search: " + media + "/none/*\n");
}

TEST(MediaSubfolders, NothingWhileAnExtractorWritesIntoTheFolder)
{
    MediaFolder folder;
    unpackedPackage(folder.media(), "content.tc", "content", folder.root());
    XML_Parser parser;
    {
        // While this object lives the deletion reports success and removes nothing; the same call
        // after the block clears the folder.
        PackageFolderLocks::MediaFolderInUse unpacking(folder.media());
        EXPECT_TRUE(parser.DeleteMediaSubfolders(folder.media()));
        EXPECT_TRUE(fs::exists(folder.media() + "/content/index.html"));
    }
    EXPECT_TRUE(parser.DeleteMediaSubfolders(folder.media()));
    EXPECT_FALSE(fs::exists(folder.media() + "/content"));
}
