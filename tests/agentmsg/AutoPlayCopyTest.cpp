// The recursive file operations and the USB auto-play copy on temporary folders.

#include "CAgentPopups.h"
#include "CFileOperation.h"
#include "CUsbAutoPlayCopy.h"

#include <platform/MessageLoop.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Owns one uniquely named folder for the length of a scope: the constructor makes it, the
// destructor removes the whole tree, so tests and table cases never see each other's files.
class TempFolder {
public:
    TempFolder() {
        // The array must be writable, because g_mkdtemp puts the chosen letters in place of the
        // X's and returns the same pointer; path copies the text before the array goes away.
        char name[] = "/tmp/agentmsg-files-XXXXXX";
        path = g_mkdtemp(name);
    }
    ~TempFolder() {
        // rm removes links themselves rather than their targets, and it also removes the files
        // that tests have made read-only.
        std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
    std::string path;
};

void writeFile(const std::string& path, const std::string& text) {
    // The path needs a slash: without one, rfind gives npos, substr returns the whole name, and a
    // folder would be made where the file should be.
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A file of the given apparent size without writing its bytes.
void sparseFile(const std::string& path, off_t bytes) {
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT leaves only this helper, which must therefore return void; the calling test
    // goes on with the failure recorded.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, bytes));
    ::close(fd);
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// shows that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat looks at the entry itself, so a link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &info) == 0;
}

// The unit in which CalculateContents reports sizes: files of 3 * MB and 5 * MB give 8.
constexpr off_t MB = 1048576;

}  // namespace

TEST(FileOperation, CopyNamesCountUp) {
    // None of these paths is created here. Each call gives the next name in the series: a plain
    // name gets "Copy of", that becomes "Copy (1) of", and then the number goes up by one.
    EXPECT_EQ("/d/Copy of a.txt", CFileOperation::ChangeFileName("/d/a.txt"));
    EXPECT_EQ("/d/Copy (1) of a.txt", CFileOperation::ChangeFileName("/d/Copy of a.txt"));
    EXPECT_EQ("/d/Copy (2) of a.txt", CFileOperation::ChangeFileName("/d/Copy (1) of a.txt"));
    EXPECT_EQ("/d/Copy of README", CFileOperation::ChangeFileName("/d/README"));

    TempFolder t;
    writeFile(t.path + "/src/a.txt", "new");
    writeFile(t.path + "/dst/a.txt", "first");
    // With both a.txt and "Copy of a.txt" taken, the copy has to step twice and ends at "Copy (1)
    // of a.txt"; neither existing file may be overwritten.
    writeFile(t.path + "/dst/Copy of a.txt", "second");
    CFileOperation operation;
    EXPECT_EQ(1, operation.Copy(t.path + "/src/a.txt", t.path + "/dst"));
    EXPECT_EQ("new", readFile(t.path + "/dst/Copy (1) of a.txt"));
    EXPECT_EQ("first", readFile(t.path + "/dst/a.txt"));
}

TEST(FileOperation, FolderCopyMeasureAndDelete) {
    TempFolder t;
    sparseFile(t.path + "/src/AutoPlay/movie.mp4", 3 * MB);
    sparseFile(t.path + "/src/AutoPlay/sub/deeper/clip.mp4", 5 * MB);
    writeFile(t.path + "/src/AutoPlay/ExportCanvas.cts", "<canvas/>");
    CFileOperation operation;
    // The canvas adds 9 bytes to the 8 MB, which the result in whole megabytes drops. The 5 MB
    // file lies two folders down, so the sum must cover the full depth.
    EXPECT_EQ(8, operation.CalculateContents(t.path + "/src/AutoPlay"));

    g_mkdir_with_parents((t.path + "/dst").c_str(), 0755);
    // The source folder is placed inside the target under its own name, giving dst/AutoPlay, not
    // merged into dst.
    EXPECT_EQ(1, operation.Copy(t.path + "/src/AutoPlay", t.path + "/dst"));
    EXPECT_EQ("<canvas/>", readFile(t.path + "/dst/AutoPlay/ExportCanvas.cts"));
    EXPECT_EQ(8, operation.CalculateContents(t.path + "/dst/AutoPlay"));

    EXPECT_EQ(0, operation.Copy(t.path + "/missing", t.path + "/dst")) << "nothing copied is not a success";
    // CheckPath gives 2 for a folder and 0 for a path that is not there.
    EXPECT_EQ(2, operation.CheckPath(t.path + "/dst/AutoPlay"));
    EXPECT_EQ(1, operation.Delete(t.path + "/dst/AutoPlay"));
    EXPECT_EQ(0, operation.CheckPath(t.path + "/dst/AutoPlay"));
    EXPECT_EQ(1, operation.Delete(t.path + "/dst/AutoPlay")) << "a missing path is ignored";
}

TEST(FileOperation, SymbolicLinksAreNeverFollowed) {
    TempFolder t;
    writeFile(t.path + "/secret/key", "private");
    sparseFile(t.path + "/big", 900 * MB);
    writeFile(t.path + "/src/AutoPlay/ExportCanvas.cts", "<canvas/>");
    ASSERT_EQ(0, ::symlink((t.path + "/secret").c_str(), (t.path + "/src/AutoPlay/linked").c_str()));
    ASSERT_EQ(0, ::symlink((t.path + "/secret/key").c_str(), (t.path + "/src/AutoPlay/key").c_str()));
    ASSERT_EQ(0, ::symlink((t.path + "/big").c_str(), (t.path + "/src/AutoPlay/big").c_str()));
    CFileOperation operation;
    // Following the link to the big file would give 900 here. The canvas alone is less than one
    // megabyte and counts as 0.
    EXPECT_EQ(0, operation.CalculateContents(t.path + "/src/AutoPlay"));
    g_mkdir_with_parents((t.path + "/dst").c_str(), 0755);
    operation.Copy(t.path + "/src/AutoPlay", t.path + "/dst");
    // The ordinary file must arrive, otherwise the missing links below could simply mean that
    // nothing was copied.
    EXPECT_TRUE(exists(t.path + "/dst/AutoPlay/ExportCanvas.cts"));
    EXPECT_FALSE(exists(t.path + "/dst/AutoPlay/linked"));
    EXPECT_FALSE(exists(t.path + "/dst/AutoPlay/key"));

    // Deleting a folder that holds a link removes the link, never what it points to.
    EXPECT_EQ(1, operation.Delete(t.path + "/src/AutoPlay"));
    EXPECT_EQ("private", readFile(t.path + "/secret/key"));
}

// A read-only file is deleted only as the question's answer allows; Cancel ends the whole delete.
TEST(FileOperation, ReadOnlyFilesAreAskedAbout) {
    using Answer = std::optional<CFileOperation::DeleteAnswer>;
    // One answer and its expected effect on a folder with two read-only files and a writable one.
    struct Case {
        const char* name;
        bool asker;  // someone who can be asked is there
        // An empty answer means that the question was put but nobody could reply; the files are
        // then deleted as with Yes.
        Answer answer;
        // Compared with order and count: No skips one file and goes on to the next question, while
        // Cancel stops after the first.
        std::vector<std::string> questions;  // asked, in order
        bool folderGone;
        bool aborted;
    } cases[] = {
        {"yes", true, CFileOperation::DeleteAnswer::Yes,
         {"a.txt is read olny. Do you want delete it?", "b.txt is read olny. Do you want delete it?"}, true, false},
        {"no", true, CFileOperation::DeleteAnswer::No,
         {"a.txt is read olny. Do you want delete it?", "b.txt is read olny. Do you want delete it?"}, false, false},
        {"cancel", true, CFileOperation::DeleteAnswer::Cancel, {"a.txt is read olny. Do you want delete it?"}, false, true},
        {"nobody to ask", true, std::nullopt,
         {"a.txt is read olny. Do you want delete it?", "b.txt is read olny. Do you want delete it?"}, true, false},
        {"no one to ask", false, CFileOperation::DeleteAnswer::No, {}, true, false},
    };
    for (const Case& c : cases) {
        TempFolder t;
        std::string folder = t.path + "/old";
        for (const char* name : {"a.txt", "b.txt"}) {
            writeFile(folder + "/" + name, name);
            ::chmod((folder + "/" + name).c_str(), 0444);
        }
        // With No, this file goes but the folder stays, because a.txt and b.txt are still in it.
        writeFile(folder + "/c.txt", "writable");
        CFileOperation operation;
        std::vector<std::string> asked;
        if (c.asker)
            operation.setReadOnlyQuestion([&](const std::string& caption, const std::string& text) {
                EXPECT_EQ("Warning", caption);
                asked.push_back(text);
                return c.answer;
            });
        // Keeps what the delete prints out of the test output. Each capture must be ended by
        // GetCapturedStderr before the next pass of the loop starts another.
        testing::internal::CaptureStderr();
        // Delete returns 1 even after No or Cancel, so the outcome has to be read from m_bAborted
        // and from the disk.
        EXPECT_EQ(1, operation.Delete(folder)) << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.questions, asked) << c.name;
        EXPECT_EQ(c.folderGone, !exists(folder)) << c.name;
        EXPECT_EQ(c.aborted, operation.m_bAborted) << c.name;
        // The writable file goes unless the delete was cancelled before it.
        EXPECT_EQ(c.aborted, exists(folder + "/c.txt")) << c.name;
    }
}

namespace {

// Stands in for the agent around the copy and records each hook call. The hooks hold a pointer to
// this object, so it must stay in place and outlive the copy that uses them.
struct CopyRecorder {
    std::vector<std::string> toPlayer;
    std::vector<std::string> popups;
    std::vector<std::string> steps;  // pop-ups, the player's text and questions, in order
    int again = 0;
    // More than the small test contents need, so the space check passes unless a test lowers it.
    std::uint64_t freeBytes = 1000 * MB;

    CUsbAutoPlayCopy::Hooks hooks() {
        CUsbAutoPlayCopy::Hooks h;
        h.freeSpace = [this](const std::string&) -> std::optional<std::uint64_t> { return freeBytes; };
        // Text and duration are joined, as in "text|5000", so one comparison checks both.
        h.messagePopup = [this](const std::string& text, int ms) { popups.push_back(text + "|" + std::to_string(ms)); };
        h.readingPopup = [this](bool shown) { steps.push_back(shown ? "reading shown" : "reading closed"); };
        h.askReadOnly = [this](const std::string&, const std::string& text) {
            steps.push_back(text);
            return std::optional<CFileOperation::DeleteAnswer>(CFileOperation::DeleteAnswer::Yes);
        };
        h.tellPlayer = [this](const std::string& text) {
            toPlayer.push_back(text);
            steps.push_back("player told");
        };
        h.requestAgain = [this] { ++again; };
        return h;
    }
};

}  // namespace

TEST(UsbAutoPlayCopy, CompleteCopyReplacesThePreviousOneAndTellsThePlayer) {
    TempFolder t;
    std::string data = t.path + "/data";
    writeFile(t.path + "/usb/AutoPlay/ExportCanvas.cts", "<canvas new/>");
    writeFile(t.path + "/usb/AutoPlay/media/a.png", "png");
    writeFile(data + "/AutoPlay/ExportCanvas.cts", "<canvas old/>");
    // Not on the drive, so its absence afterwards shows that the old folder was replaced and not
    // merged; being read-only, it also brings up the question.
    writeFile(data + "/AutoPlay/stale.png", "old");
    ::chmod((data + "/AutoPlay/stale.png").c_str(), 0444);
    CopyRecorder recorder;
    CUsbAutoPlayCopy(recorder.hooks()).run(t.path + "/usb/AutoPlay", data);
    EXPECT_EQ("<canvas new/>", readFile(data + "/AutoPlay/ExportCanvas.cts"));
    EXPECT_EQ("png", readFile(data + "/AutoPlay/media/a.png"));
    EXPECT_FALSE(exists(data + "/AutoPlay/stale.png"));
    EXPECT_EQ(std::vector<std::string>{"Add " + data + "/AutoPlay/ExportCanvas.cts"}, recorder.toPlayer);
    // The reading pop-up spans the copy; the question about the previous copy's read-only file
    // comes after the player has the new canvas.
    EXPECT_EQ((std::vector<std::string>{"reading shown", "reading closed", "player told",
                                        "stale.png is read olny. Do you want delete it?"}),
              recorder.steps);
    // Nothing is left beside the copy.
    GDir* dir = g_dir_open(data.c_str(), 0, nullptr);
    // The names belong to the open directory, so they are copied into strings before g_dir_close.
    std::vector<std::string> entries;
    while (const char* e = g_dir_read_name(dir)) entries.push_back(e);
    g_dir_close(dir);
    EXPECT_EQ(std::vector<std::string>{"AutoPlay"}, entries);
    // The flag is global to the process: left set, it would block the next claim, also in later
    // tests.
    EXPECT_EQ(0, g_bAutoPlayCopying.load());
}

TEST(UsbAutoPlayCopy, NotEnoughSpaceShowsThePopupAndKeepsTheOldCopy) {
    TempFolder t;
    std::string data = t.path + "/data";
    sparseFile(t.path + "/usb/AutoPlay/movie.mp4", 600 * MB);
    writeFile(t.path + "/usb/AutoPlay/ExportCanvas.cts", "<canvas new/>");
    writeFile(data + "/AutoPlay/ExportCanvas.cts", "<canvas old/>");
    CopyRecorder recorder;
    // Both sizes in the message are whole megabytes rounded down: the extra 123 bytes still show
    // as 500, and the movie plus a few canvas bytes as 600.
    recorder.freeBytes = 500 * MB + 123;
    CUsbAutoPlayCopy(recorder.hooks()).run(t.path + "/usb/AutoPlay", data);
    EXPECT_EQ(std::vector<std::string>{"The free space of local disk is not enough.\nPlease retry after deleting unnecessary "
                                       "files.\n(Required: 600 MB / Free Space: 500 MB)|5000"},
              recorder.popups);
    EXPECT_TRUE(recorder.toPlayer.empty());
    EXPECT_EQ("<canvas old/>", readFile(data + "/AutoPlay/ExportCanvas.cts"));
}

TEST(UsbAutoPlayCopy, ARequestDuringTheCopyStopsItKeepsTheOldCopyAndAsksAgain) {
    TempFolder t;
    std::string data = t.path + "/data";
    for (int i = 0; i < 5; ++i) writeFile(t.path + "/usb/AutoPlay/f" + std::to_string(i), "x");
    writeFile(data + "/AutoPlay/ExportCanvas.cts", "<canvas old/>");
    CopyRecorder recorder;
    // No second thread is needed: the first claim takes the copy, the refused second one leaves a
    // mark, and run finds that mark and stops.
    ASSERT_TRUE(CUsbAutoPlayCopy::claimCopy());
    EXPECT_FALSE(CUsbAutoPlayCopy::claimCopy()) << "a second request only asks for another run";
    CUsbAutoPlayCopy(recorder.hooks()).run(t.path + "/usb/AutoPlay", data);
    EXPECT_TRUE(recorder.toPlayer.empty());
    EXPECT_EQ("<canvas old/>", readFile(data + "/AutoPlay/ExportCanvas.cts"));
    EXPECT_EQ(1, recorder.again);
    // The mark must be cleared with the stopped run, or the next run would stop as well.
    EXPECT_EQ(0, g_bAutoPlayCopyAgain.load());
    EXPECT_TRUE(CUsbAutoPlayCopy::claimCopy()) << "the next request starts a copy";
    CUsbAutoPlayCopy(recorder.hooks()).run(t.path + "/usb/AutoPlay", data);
    // Counts both runs: the stopped one told the player nothing, the complete one told it once.
    EXPECT_EQ(1u, recorder.toPlayer.size());
    EXPECT_EQ("x", readFile(data + "/AutoPlay/f4"));
}

// Without a display the pop-ups go to the log only: the reading pop-up does not hold the copy,
// and a question is answered at once as "nobody to ask".
TEST(AgentPopups, WithoutADisplayTheTextsGoToTheLog) {
    // Must come before the pop-ups are created. The change applies to the whole process and is not
    // undone here.
    g_unsetenv("DISPLAY");
    GMainContext* context = platform::MessageLoop::current().context();
    CAgentPopups popups(context);
    testing::internal::CaptureStderr();
    std::atomic<bool> done{false};
    // Starts as Yes, so NoScreen at the end can only have come from ask.
    std::atomic<CAgentPopups::Answer> answer{CAgentPopups::Answer::Yes};
    // The calls come from a worker while this thread keeps the context running, so work handed to
    // the context can be carried out.
    std::thread worker([&] {
        popups.close(popups.showReading());
        answer = popups.ask("Warning", "a.txt is read olny. Do you want delete it?");
        // Set last, so the answer is already stored when the loop below sees it.
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The iteration does not block, because setting done does not wake the context; the short
    // sleep avoids spinning when nothing is pending.
    while (!done && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    worker.join();
    popups.showMessage("The free space of local disk is not enough.", std::chrono::milliseconds(5000));
    // Runs what is still queued, so its log lines fall within the capture.
    while (g_main_context_iteration(context, FALSE)) {
    }
    popups.shutdown();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CAgentPopups::Answer::NoScreen, answer.load());
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tpopup: Reading files from USB drive. \nPlease wait until the content is played."));
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tWarning: a.txt is read olny. Do you want delete it?"));
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tWarning: nobody to ask"));
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tpopup (5000 ms): The free space of local disk is not enough."));
    size_t first = log.find("cannot be opened: pop-ups go to the log only");
    EXPECT_NE(std::string::npos, first) << log;
    // The search resumes just after the first hit, so a second notice anywhere later in the log
    // fails the test.
    EXPECT_EQ(std::string::npos, log.find("cannot be opened", first + 1)) << "once, not per pop-up";
}
