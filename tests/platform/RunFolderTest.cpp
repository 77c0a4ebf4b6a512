/*
 * Checks how names turn into file names in the run folder, and how a lock file there lets one
 * holder at a time own a name. Each test that touches the disk makes a TestFolder first, because
 * that points the configuration at a temporary run folder; a lock made earlier would land
 * elsewhere.
 */
#include "platform/RunFolder.h"
#include "platform/SingleInstanceLock.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using platform::RunFolder;
using platform::SingleInstanceLock;

namespace {

TEST(RunFolder, EscapesNamesIntoOneFileName) {
    // Escaping works byte by byte, so a two-byte letter gives two escapes. "%" is escaped as well,
    // which keeps "a/b" and "a%2Fb" apart. Dots are escaped only when they are the whole name. The
    // last entry gives its length, as the NUL would otherwise cut it short.
    const std::pair<std::string, std::string> table[] = {
        {"Player Menu", "Player%20Menu"},
        {"ChPlayer_ch01", "ChPlayer_ch01"},
        {"Channel_Manager", "Channel_Manager"},
        {"a-b.c", "a-b.c"},
        {"a/b", "a%2Fb"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"100%", "100%25"},
        {"\xC3\xA9\t", "%C3%A9%09"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [name, file] : table) EXPECT_EQ(RunFolder::escapeName(name), file) << name;
}

TEST(RunFolder, MakesPrivateFolders) {
    testing_support::TestFolder folder;
    std::string wnd = RunFolder::ensure("wnd");
    EXPECT_EQ(wnd, folder.run() + "/wnd");
    struct stat st {};
    ASSERT_EQ(::stat(wnd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The run folder did not exist before ensure(), so it too has to come out private.
    ASSERT_EQ(::stat(folder.run().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link in place of the folder is refused.
    std::filesystem::create_directory_symlink("/tmp", folder.run() + "/lock");
    std::string error;
    EXPECT_EQ(RunFolder::ensure("lock", &error), "");
    EXPECT_FALSE(error.empty());
}

TEST(SingleInstanceLock, SecondHolderSeesItExists) {
    testing_support::TestFolder folder;
    auto first = std::make_unique<SingleInstanceLock>("Vitrel_ch01");
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(first->alreadyExisted());
    {
        SingleInstanceLock second("Vitrel_ch01");
        EXPECT_TRUE(second.alreadyExisted());
        EXPECT_FALSE(second.held());
        SingleInstanceLock other("Vitrel_ch01 ");  // a trailing blank is another name
        EXPECT_TRUE(other.held());
    }
    // Only the release of the first holder lets the same name be held again below.
    first.reset();
    SingleInstanceLock third("Vitrel_ch01");
    EXPECT_TRUE(third.held());
    EXPECT_EQ(third.path(), folder.run() + "/lock/Vitrel_ch01");
}

TEST(SingleInstanceLock, HeldAcrossProcesses) {
    testing_support::TestFolder folder;
    SingleInstanceLock mine("Vitrel_ch02");
    ASSERT_TRUE(mine.held());
    pid_t pid = ::fork();
    // The child leaves through _exit, which skips destructors; a normal exit from the scope would
    // remove the parent's folder.
    if (pid == 0) {
        SingleInstanceLock theirs("Vitrel_ch02");
        ::_exit(theirs.alreadyExisted() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SingleInstanceLock, NamesStayInTheLockFolder) {
    testing_support::TestFolder folder;
    SingleInstanceLock lock("Vitrel_../../escape");
    ASSERT_TRUE(lock.held()) << lock.error();
    // The slashes in the name are escaped, so it stays a single file directly in the lock folder.
    EXPECT_EQ(std::filesystem::path(lock.path()).parent_path(), folder.run() + "/lock");
    EXPECT_FALSE(std::filesystem::exists(folder.root() + "/escape"));
}

}  // namespace
