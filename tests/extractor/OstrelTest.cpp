// Runs the extractor program on packages made by the generator and compares the trees.
#include "PackageWriter.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Repeatable test contents that differ by seed. Without i / 251 the bytes would repeat every 256,
// and as 16,384 is a multiple of 256, all full records of a file would be alike and a swapped or
// repeated one would go unnoticed.
std::string pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return data;
}

// Short stand-in for file contents in comparisons (a failure then prints sizes, not megabytes).
std::string digest(const std::string& data)
{
    // std::hash need not give the same value in another run, which is enough here: both sides of a
    // comparison are computed in this process.
    return data.size() <= 16 ? data : std::to_string(data.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(data));
}

using Tree = std::map<std::string, std::string>;

// Every file and folder below root: relative path -> digest of the contents ("/" for a folder).
Tree treeOf(const std::string& root)
{
    Tree tree;
    // Links should be removed before this walk: fs::relative resolves them, so they would be
    // listed under the path they point to.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(item.path(), root).string();
        tree[relative] = item.is_directory() ? "/" : digest(readWholeFile(item.path().string()));
    }
    return tree;
}

// Turns a table of plain contents into the form treeOf returns, so the two can be compared
// directly. The contents "/" stand for a folder and pass unchanged.
Tree expect(const std::map<std::string, std::string>& contents)
{
    Tree tree;
    for (const auto& [path, data] : contents)
        tree[path] = data == "/" ? data : digest(data);
    return tree;
}

// Each test works in a temporary folder with target and cwd side by side. The package lies next to
// them, so neither it nor a log file written to the working directory can show up in the tree read
// from the target.
class Ostrel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder();
        m_target = m_dir + "/target";
        m_cwd = m_dir + "/cwd";
        fs::create_directories(m_target);
        fs::create_directories(m_cwd);
    }
    void TearDown() override { removeTree(m_dir); }

    ProgramRun unpack(const PackageWriter& package, std::vector<std::string> extra = {},
                      const std::string& program = "Ostrel")
    {
        std::string path = m_dir + "/content.tc";
        package.write(path);
        std::vector<std::string> argv = {binPath(program), path, m_target};
        // Switches go after the two paths, as in the program's usage line.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return ProgramRun::run(argv, m_cwd);
    }

    std::string m_dir, m_target, m_cwd;
};

// Exit codes as the shell sees them: -1, -10, -21, -22, -23.
constexpr int kUsage = 255, kNotOpened = 246, kNotCreated = 235, kDataMissing = 234, kSizeUnreadable = 233;

}  // namespace

// Names use both kinds of slash, with and without one at the end, and sizes fall on both sides of
// the record limit: 20,000 bytes are 16,384 + 3,616, and 40,000 are two full records and 7,232
// bytes.
TEST_F(Ostrel, UnpacksFoldersAndFilesByteForByte)
{
    PackageWriter package;
    package.addFolder("docs");
    package.addFile("docs\\a.txt", pattern(20000, 1));       // two records, the second 3,616 bytes
    package.addFile("docs/exact.bin", pattern(16384, 2));    // exactly one record
    package.addFile("empty.txt", "");                        // no data record
    package.addFolder("my files\\");
    package.addFolder("my files\\deeper");
    package.addFile("my files\\deeper\\report 1.txt", pattern(40000, 3));
    package.addFile("top.bin", pattern(1, 4));

    for (const char* program : {"Ostrel", "Pellix"}) {
        // Start from an empty target, or the second program could pass on files the first one
        // left.
        removeTree(m_target);
        fs::create_directories(m_target);
        ProgramRun run = unpack(package, {}, program);
        EXPECT_EQ(run.exitCode, 0) << program;
        EXPECT_EQ(run.out, "success\n");
        EXPECT_EQ(run.err, "");
        std::map<std::string, std::string> expected = {
            {"docs", "/"}, {"docs/a.txt", pattern(20000, 1)}, {"docs/exact.bin", pattern(16384, 2)},
            {"empty.txt", ""}, {"my files", "/"}, {"my files/deeper", "/"},
            {"my files/deeper/report 1.txt", pattern(40000, 3)}, {"top.bin", pattern(1, 4)},
        };
        // Comparing whole trees also catches files that should not be there.
        EXPECT_EQ(treeOf(m_target), expect(expected)) << program;
    }
}

TEST_F(Ostrel, ReplacesAnExistingFile)
{
    // The old file is far longer than the new contents, so a file overwritten without being
    // emptied first would keep its tail and fail the comparison.
    writeWholeFile(m_target + "/a.txt", pattern(50000, 9));
    PackageWriter package;
    package.addFile("a.txt", "new");
    EXPECT_EQ(unpack(package).exitCode, 0);
    EXPECT_EQ(readWholeFile(m_target + "/a.txt"), "new");
}

TEST_F(Ostrel, LogsToTheConsoleWithDashD)
{
    PackageWriter package;
    package.addFolder("docs");
    package.addFile("docs\\a.txt", pattern(20000, 1));
    ProgramRun run = unpack(package, {"-d"});
    EXPECT_EQ(run.exitCode, 0);
    // The log shows the path as made on disk, with the backslash already turned into a slash, and
    // comes before the final result.
    EXPECT_EQ(run.out, "UNTAR: " + m_target + "/docs\nUNTAR: " + m_target + "/docs/a.txt\nsuccess\n");
    EXPECT_TRUE(fs::is_empty(m_cwd));
}

TEST_F(Ostrel, LogsToATimeStampedFileWithDashDf)
{
    PackageWriter package;
    package.addFolder("docs");
    package.addFile("docs\\a.txt", pattern(20000, 1));
    const std::string lines = "UNTAR: " + m_target + "/docs\nUNTAR: " + m_target + "/docs/a.txt\n";
    // "-df" twice: a second file within the same second replaces the first. A "-d" after "-df"
    // keeps the log in the file.
    for (std::vector<std::string> switches : {std::vector<std::string>{"-df"}, {"-df", "-df"}, {"-df", "-d"}}) {
        // Empty the working directory for each set of switches, so that the files counted below
        // come from this run alone.
        removeTree(m_cwd);
        fs::create_directories(m_cwd);
        ProgramRun run = unpack(package, switches);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "success\n");

        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(m_cwd))
            names.push_back(item.path().filename().string());
        // The stamp runs from year to second, so sorting by name is sorting by time.
        std::sort(names.begin(), names.end());
        ASSERT_GE(names.size(), 1u);
        // Two -df switches give one file when both are handled within the same second and two when
        // the clock moves on in between.
        ASSERT_LE(names.size(), switches.size());
        for (size_t i = 0; i < names.size(); ++i) {
            std::smatch stamp;
            ASSERT_TRUE(std::regex_match(names[i], stamp, std::regex(R"(DERUDAREV__(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})\.txt)")))
                << names[i];
            // Just the year is compared with the clock, as the smaller fields may have moved on
            // since the run.
            time_t now = time(nullptr);
            struct tm local {};
            localtime_r(&now, &local);
            EXPECT_EQ(std::stoi(stamp[1]), local.tm_year + 1900);
            // The last file opened receives the log; an earlier one stays empty.
            EXPECT_EQ(readWholeFile(m_cwd + "/" + names[i]), i + 1 == names.size() ? lines : "");
        }
    }
}

TEST_F(Ostrel, FailureResultsAndExitCodes)
{
    // The target argument is left out, which gives the usage text on stdout and -1 as the exit
    // code. The shell sees the low eight bits: -1 becomes 255, as -10 becomes 246.
    ProgramRun usage = ProgramRun::run({binPath("Ostrel"), m_dir + "/content.tc"}, m_cwd);
    EXPECT_EQ(usage.exitCode, kUsage);
    EXPECT_EQ(usage.out, "Usage: Ostrel.exe [TARFILE] [TARFULLPATH] <-d/-df>\n");
    EXPECT_EQ(usage.err, "error\n");

    // With -d the error line goes to stdout, while stderr carries the bare number.
    ProgramRun missing = ProgramRun::run({binPath("Ostrel"), m_dir + "/none.tc", m_target, "-d"}, m_cwd);
    EXPECT_EQ(missing.exitCode, kNotOpened);
    EXPECT_EQ(missing.out, "ostrel() Error -10\n");
    EXPECT_EQ(missing.err, "-10\n");
    // A folder in place of the package is not a package either.
    EXPECT_EQ(ProgramRun::run({binPath("Ostrel"), m_cwd, m_target}, m_cwd).exitCode, kNotOpened);

    // A file whose folder was never made stops the run; what came before stays.
    PackageWriter package;
    package.addFile("first.txt", "1");
    package.addFile("docs\\a.txt", "2");
    package.addFile("after.txt", "3");
    // docs has no folder entry, so its file cannot be created. The log stops after first.txt: the
    // failed entry gets no UNTAR line and after.txt is not reached.
    ProgramRun run = unpack(package, {"-d"});
    EXPECT_EQ(run.exitCode, kNotCreated);
    EXPECT_EQ(run.err, "-21\n");
    EXPECT_EQ(run.out, "UNTAR: " + m_target + "/first.txt\nostrel() Error -21\n");
    EXPECT_EQ(treeOf(m_target), expect({{"first.txt", "1"}}));
}

TEST_F(Ostrel, WrongChecksumIsLoggedAndTheRunGoesOn)
{
    PackageWriter package;
    PackageWriter::Entry entry;
    entry.name = "a.txt";
    entry.data = "abc";
    entry.badChecksum = true;
    package.add(entry);
    package.addFile("b.txt", "def");
    ProgramRun run = unpack(package, {"-d"});
    EXPECT_EQ(run.exitCode, 0);
    // The checksum line gives the name as stored in the package, the UNTAR lines the full path on
    // disk. The entry is still unpacked.
    EXPECT_EQ(run.out, "Checksum error: a.txt\nUNTAR: " + m_target + "/a.txt\nUNTAR: " + m_target + "/b.txt\nsuccess\n");
    EXPECT_EQ(readWholeFile(m_target + "/a.txt"), "abc");
}

// Packages that must never write outside the target nor report success.
TEST_F(Ostrel, BadPackagesAreRefusedCleanly)
{
    fs::create_directories(m_dir + "/outside");
    writeWholeFile(m_dir + "/outside/keep.txt", "keep");

    // One package and what it must leave behind. The entries are packed in order, so the tree
    // shows how far the run came.
    struct Case {
        const char* title;
        std::vector<PackageWriter::Entry> entries;
        int exitCode;
        std::map<std::string, std::string> tree;  // expected below the target (links not listed)
        std::string truncateTo = {};              // cut the package after this many bytes ("" = whole)
    };
    auto file = [](std::string name, std::string data) { PackageWriter::Entry e; e.name = name; e.data = data; return e; };
    auto folder = [](std::string name) { PackageWriter::Entry e; e.name = name; e.folder = true; return e; };
    // The size field is written as given while the data keeps its real length, so the two can
    // disagree.
    auto sized = [](std::string name, std::string data, std::string sizeField) {
        PackageWriter::Entry e; e.name = name; e.data = data; e.sizeField = sizeField; return e; };
    // Fills the 100-byte name field completely, leaving no room for a NUL.
    std::string name100(100, 'n');

    // A file entry with a refused path ends the run with -21, while a refused folder entry is
    // passed over and the run can still succeed. The cuts count in records: after 5, the package
    // holds ok.txt's header and data, a.bin's header and two of its three data records, so 32,768
    // bytes arrive. Cut 617 bytes into the second data record, 16,384 + 617 = 17,001 arrive. Cut
    // after 3,616 bytes there, 20,000 are complete and just padding is gone, which is no error.
    std::vector<Case> cases = {
        {"parent reference", {file("../outside/keep.txt", "bad"), file("x", "1")}, kNotCreated, {}},
        {"parent reference inside a name", {folder("d"), file("d\\..\\..\\outside\\evil", "bad")}, kNotCreated, {{"d", "/"}}},
        {"parent folder entry is passed over", {folder(".."), file("ok.txt", "ok")}, 0, {{"ok.txt", "ok"}}},
        {"absolute name stays inside", {file("/abs.txt", "in")}, 0, {{"abs.txt", "in"}}},
        {"through a link to a folder", {file("dirlink/evil.txt", "bad")}, kNotCreated, {}},
        {"onto a link to a file", {file("filelink", "bad")}, kNotCreated, {}},
        {"folder through a link", {folder("dirlink/newdir"), file("ok.txt", "ok")}, 0, {{"ok.txt", "ok"}}},
        {"name without NUL is cut at its field", {file(name100, "long")}, 0, {{name100, "long"}}},
        {"unreadable size", {sized("a.txt", pattern(20000, 5), "0000004 040"), file("b.txt", "b")}, kSizeUnreadable, {}},
        {"size with the digit 8", {sized("a.txt", "", "8"), file("b.txt", "b")}, kSizeUnreadable, {}},
        {"missing data record", {file("ok.txt", "ok"), file("a.bin", pattern(40000, 6))}, kDataMissing,
         {{"ok.txt", "ok"}, {"a.bin", pattern(40000, 6).substr(0, 32768)}}, std::to_string(16384 * 5)},
        {"short data record", {file("a.bin", pattern(20000, 7))}, kDataMissing,
         {{"a.bin", pattern(20000, 7).substr(0, 17001)}}, std::to_string(16384 * 2 + 617)},
        {"missing padding only", {file("a.bin", pattern(20000, 8))}, 0,
         {{"a.bin", pattern(20000, 8)}}, std::to_string(16384 * 2 + 3616)},
        {"zero record at the end", {file("a.txt", "a"), file("", "")}, kNotCreated, {{"a.txt", "a"}}},
    };

    for (const Case& c : cases) {
        removeTree(m_target);
        fs::create_directories(m_target);
        // The links are made anew for each case because the target was just removed. Removing it
        // deletes the links themselves, not what they point to.
        fs::create_directory_symlink(m_dir + "/outside", m_target + "/dirlink");
        fs::create_symlink(m_dir + "/outside/keep.txt", m_target + "/filelink");
        PackageWriter package;
        for (const auto& e : c.entries)
            package.add(e);
        // Taken as bytes rather than written directly, so that the package can be cut first.
        std::string bytes = package.bytes();
        if (!c.truncateTo.empty())
            bytes.resize(std::stoul(c.truncateTo));
        writeWholeFile(m_dir + "/content.tc", bytes);
        ProgramRun run = ProgramRun::run({binPath("Ostrel"), m_dir + "/content.tc", m_target}, m_cwd);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.title;
        // The word success must appear exactly when the exit code is 0.
        EXPECT_EQ(run.out.find("success") != std::string::npos, c.exitCode == 0) << c.title;
        // fs::remove takes away the link and leaves its target. Both must be gone before treeOf
        // walks the folder.
        fs::remove(m_target + "/dirlink");
        fs::remove(m_target + "/filelink");
        EXPECT_EQ(treeOf(m_target), expect(c.tree)) << c.title;
        EXPECT_EQ(treeOf(m_dir + "/outside"), expect({{"keep.txt", "keep"}})) << c.title;
    }
}

TEST_F(Ostrel, AFifoInTheWayDoesNotHoldTheRun)
{
    // Opening a FIFO for writing normally blocks until someone reads from it, and nobody does
    // here. The extractor has to report that it cannot create the file; if it waited instead, this
    // test would hang, as ProgramRun sets no time limit.
    ASSERT_EQ(mkfifo((m_target + "/a.txt").c_str(), 0600), 0);
    PackageWriter package;
    package.addFile("a.txt", "abc");
    EXPECT_EQ(unpack(package).exitCode, kNotCreated);
}
