// The media file check and the problem reports it sends.
#include "MediaTestSupport.h"
#include "XML_Parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

using namespace media_test;

namespace {

// A connected pair: the check reports on one end, the test reads the other.
struct ReportChannel {
    int fds[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one recv gives one whole report. SOCK_NONBLOCK
    // makes a read with nothing waiting return at once; otherwise a case that expects no report
    // would hang.
    ReportChannel() { socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds); }
    ~ReportChannel() { close(fds[0]); close(fds[1]); }
    int sender() const { return fds[0]; }
    // The result keeps the NUL byte that ends a report, so an empty string can only mean that
    // nothing was there to read.
    std::string next() const
    {
        char buffer[512];
        ssize_t n = recv(fds[1], buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
};

// Plays the reader that CheckMediaFile calls for the FileSize element: it fills in the text and
// returns true, meaning the element was found. The text is captured by value and outlives the
// caller's argument.
auto sizeText(const std::string& text)
{
    return [text](CString& out) { out = text; return true; };
}

}  // namespace

TEST(MediaFileCheck, OutcomesLogLinesAndReports)
{
    MediaFolder folder;
    writeFile(folder.media() + "/a.mp4", std::string(10, 'x'));
    // A folder exists but can't be read as a file, which gives the cases that pass the existence
    // test and fail on opening.
    std::filesystem::create_directories(folder.media() + "/adir");

    struct Case {
        const char* title;
        std::string name;
        bool checkAnsi, checkExistence, officeTexts;
        std::string fileSize;
        MediaCheckResult result;
        std::vector<std::string> logLines;
        std::string report;  // "" = none
    };
    std::string media = folder.media();
    // The file has 10 bytes, so a FileSize of 9 gives a difference of 1, and the E004 report
    // carries the 9 from the XML, not the size on disk. The E003 reports carry the name without
    // its folder.
    std::vector<Case> cases = {
        {"size matches", "a.mp4", true, true, false, "10", MediaCheckResult::Usable, {}, ""},
        {"one byte more than FileSize", "a.mp4", false, true, false, "9", MediaCheckResult::WrongSize,
         {" : File size error " + media + "\\a.mp4", " : File size 10", " : Xml size 9", " : Difference of size 1"},
         "GotProblem|E004|9\n"},
        {"missing, name test", "b.mp4", true, true, false, "10", MediaCheckResult::Unreachable,
         {"Non-unicode Open Fail: " + media + "\\b.mp4"}, "GotProblem|E003|b.mp4\n"},
        {"missing, file test", "b.mp4", false, true, false, "10", MediaCheckResult::Unreachable,
         {" : File Not Exist: " + media + "\\b.mp4"}, "GotProblem|E003|b.mp4\n"},
        {"not openable (file media)", "adir", false, true, false, "0", MediaCheckResult::Unreachable,
         {" : " + media + "\\adir: Open Fail"}, "GotProblem|E003|adir\n"},
        {"not openable (Office list)", "adir", false, true, true, "0", MediaCheckResult::Unreachable,
         {" : Open Fail: " + media + "\\adir"}, "GotProblem|E003|adir\n"},
        {"folder content skips the file tests", "nothing.tc", false, false, false, "1", MediaCheckResult::Usable, {}, ""},
    };
    for (const Case& c : cases) {
        ReportChannel channel;
        XML_Parser parser;
        CString path = media + "\\" + c.name;
        // CheckMediaFile takes the path by reference and may empty it, so the comparison needs a
        // copy.
        const CString original = path;
        LogCapture log;
        MediaCheckResult result = parser.CheckMediaFile(path, c.name, c.checkAnsi, c.checkExistence, c.officeTexts,
                                                        sizeText(c.fileSize), channel.sender());
        EXPECT_EQ(result, c.result) << c.title;
        // Only an unreachable file loses its path; one of the wrong size keeps it.
        EXPECT_EQ(path, c.result == MediaCheckResult::Unreachable ? CString() : original) << c.title;
        std::string expectedLog;
        for (const std::string& line : c.logLines)
            expectedLog += "[Lumora] [CH_PLAYER] " + line + "\n";
        // The whole text is compared, so an unexpected extra line fails the case too.
        EXPECT_EQ(log.text(), expectedLog) << c.title;
        EXPECT_EQ(channel.next(), c.report.empty() ? std::string() : c.report + std::string(1, '\0')) << c.title;
    }
}

TEST(MediaFileCheck, SizesBeyondFourGigabytes)
{
    MediaFolder folder;
    std::string path = folder.media() + "/big.mp4";
    writeFile(path, "");
    // 5000000001 - 4294967296 = 705032705, the value a 32-bit size would be cut to. The second
    // check below passes that number and must still see a difference.
    std::filesystem::resize_file(path, 5000000001ULL);  // sparse
    XML_Parser parser;
    CString checked = path;
    LogCapture log;
    EXPECT_EQ(parser.CheckMediaFile(checked, "big.mp4", true, true, false, sizeText("5000000001"), -1), MediaCheckResult::Usable);
    checked = path;
    EXPECT_EQ(parser.CheckMediaFile(checked, "big.mp4", true, true, false, sizeText("705032705"), -1), MediaCheckResult::WrongSize);
    EXPECT_NE(log.text().find(" : Difference of size 4294967296\n"), std::string::npos) << log.text();
}

TEST(MediaFileCheck, MissingFileSizeElementIsToldApart)
{
    MediaFolder folder;
    writeFile(folder.media() + "/a.mp4", "x");
    XML_Parser parser;
    CString path = folder.media() + "/a.mp4";
    // Returning false says that the element is absent, which differs from a size that doesn't
    // match: the path stays as it was.
    EXPECT_EQ(parser.CheckMediaFile(path, "a.mp4", false, true, false, [](CString&) { return false; }, -1),
              MediaCheckResult::MissingFileSize);
    EXPECT_EQ(path, folder.media() + "/a.mp4");
}

TEST(ProblemReport, SentWithItsNulOrLoggedWhenNobodyListens)
{
    XML_Parser parser;
    {
        ReportChannel channel;
        EXPECT_TRUE(parser.ReportProblem(channel.sender(), "E003", "Bild ä.jpg"));
        EXPECT_EQ(channel.next(), std::string("GotProblem|E003|Bild ä.jpg\n") + '\0');
    }
    {
        // Too long for the 128-byte buffer: cut on a character boundary, the line end kept.
        ReportChannel channel;
        // Each "ä" takes two bytes in UTF-8, 200 in all. The 16 bytes of the prefix, the line end
        // and the NUL leave at most 110 bytes, or 55 characters.
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "ä";
        EXPECT_TRUE(parser.ReportProblem(channel.sender(), "E003", text));
        std::string sent = channel.next();
        EXPECT_LE(sent.size(), 128u);
        EXPECT_EQ(sent.substr(sent.size() - 2), std::string("\n") + '\0');
        EXPECT_EQ(sent.substr(0, 16), "GotProblem|E003|");
        // What remains without prefix, line end and NUL is text alone; an odd number of bytes
        // would mean half a character.
        EXPECT_EQ((sent.size() - 2 - 16) % 2, 0u) << "a character was split";
    }
    LogCapture log;
    EXPECT_FALSE(parser.ReportProblem(-1, "E004", "12"));
    EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Can't send log to the flex client!\n");
}
