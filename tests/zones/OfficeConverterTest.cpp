// Office documents to PDF through a LibreOffice of the test's own (FakeOffice): what the converter
// starts, what it keeps, what it ends; and what OfficeCheck finds and reports.
#include "FakeOffice.h"
#include "OfficeCheck.h"
#include "OfficeConverter.h"
#include "ZoneFixtures.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace zone_fixtures;
using namespace std::chrono_literals;

namespace {

std::string readAll(const std::string& path)
{
    // A file that cannot be opened reads as empty text rather than as an error, so a process's
    // command line can be polled with this before it is there.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ended: no such process, or only its exit status is left.
bool gone(int pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. Any error other than
    // ESRCH still means that it does.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // A killed process answers signal 0 until its parent collects it, so its state has to be read
    // as well.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "71 (a) b) Z 1" the last ')' is followed by a space and then the state
    // letter, Z for a zombie. If the file vanished after the first check, the line is empty and
    // the answer is false; a polling caller then asks again.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

class OfficeConverterTest : public testing::Test {
protected:
    OfficeConverter::Settings settings(std::chrono::milliseconds deadline = 30s) const
    {
        return {office.program(), office.file("profile"), office.file("cache"), deadline};
    }
    std::string document(const std::string& name, const std::string& text = "a presentation")
    {
        const std::string path = office.file(name);
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is handed out.
        std::ofstream(path) << text;
        return path;
    }

    FakeOffice office;
};

TEST_F(OfficeConverterTest, ConvertsOnceAndKeepsThePdfUntilTheFileChanges)
{
    OfficeConverter converter(settings());
    const std::string deck = document("deck.pptx");
    struct stat before {};
    ASSERT_EQ(stat(deck.c_str(), &before), 0);

    // Only asks: the single call counted after convert shows that this started nothing.
    EXPECT_EQ(converter.cached(deck), "");
    const std::string pdf = converter.convert(deck);
    ASSERT_NE(pdf, "");
    EXPECT_EQ(readAll(pdf), readAll(office.folder() + "/template.pdf"));
    // rfind from position 0 can match only at the very start, which makes this a prefix test. The
    // slash keeps a neighbouring folder such as "cache2" from passing.
    EXPECT_EQ(pdf.rfind(office.file("cache") + "/", 0), 0u) << pdf;
    // An ASSERT, because the call is read by index just below.
    ASSERT_EQ(office.calls().size(), 1u);
    // Without a screen, with the channel's own profile, the document last.
    g_autofree char* profile = g_filename_to_uri(office.file("profile").c_str(), nullptr, nullptr);
    const std::string call = office.calls()[0];
    for (const std::string& part : {std::string("--headless"), std::string("-env:UserInstallation=") + profile,
                                    std::string("--convert-to pdf --outdir ")})
        EXPECT_NE(call.find(part), std::string::npos) << part << " in " << call;
    EXPECT_EQ(call.substr(call.size() - deck.size()), deck);
    // Macros never run in that profile.
    EXPECT_NE(readAll(office.file("profile/user/registrymodifications.xcu")).find("DisableMacrosExecution"),
              std::string::npos);
    // The document itself is only read.
    struct stat after {};
    ASSERT_EQ(stat(deck.c_str(), &after), 0);
    EXPECT_EQ(readAll(deck), "a presentation");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mode, before.st_mode);

    // Again: from the cache.
    EXPECT_EQ(converter.cached(deck), pdf);
    EXPECT_EQ(converter.convert(deck), pdf);
    EXPECT_EQ(office.calls().size(), 1u);

    // A changed file is converted again, and its old PDF goes.
    std::ofstream(deck, std::ios::app) << " and one more slide";
    // The append takes the file from 14 to 33 bytes, so it differs in size even if both writes
    // carry the same time stamp.
    EXPECT_EQ(converter.cached(deck), "");
    const std::string again = converter.convert(deck);
    ASSERT_NE(again, "");
    // The new PDF has a path of its own, which is why the old path can be checked for removal
    // afterwards.
    EXPECT_NE(again, pdf);
    EXPECT_EQ(office.calls().size(), 2u);
    EXPECT_FALSE(g_file_test(pdf.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(converter.conversions(), 2u);

    // Once the document has gone, its PDF goes with the next conversion.
    g_unlink(deck.c_str());
    // The clean-up is seen only after another document is converted; deleting the deck by itself
    // triggers nothing here.
    EXPECT_NE(converter.convert(document("next.pptx")), "");
    EXPECT_FALSE(g_file_test(again.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(OfficeConverterTest, WorkbooksAreExportedOneSheetPerPage)
{
    OfficeConverter converter(settings());
    ASSERT_NE(converter.convert(document("figures.xlsx")), "");
    ASSERT_NE(converter.convert(document("letter.docx")), "");
    ASSERT_EQ(office.calls().size(), 2u);
    // Calls are recorded in order, so 0 is the workbook and 1 the letter. The workbook's format
    // carries export options after "pdf".
    EXPECT_NE(office.calls()[0].find("calc_pdf_Export:{\"SinglePageSheets\""), std::string::npos) << office.calls()[0];
    // "--outdir" directly after "pdf" shows that a text document gets no export options.
    EXPECT_NE(office.calls()[1].find("--convert-to pdf --outdir"), std::string::npos) << office.calls()[1];
}

TEST_F(OfficeConverterTest, HungConversionIsKilledWithWhatItStartedAndCountsAsNotOpenable)
{
    office.setMode("hang");
    // Short enough to keep the test quick, while the hung program would never finish by itself.
    OfficeConverter converter(settings(1500ms));
    const std::string deck = document("deck.pptx");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(converter.convert(deck), "");
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the deadline was waited out and not cut short by an early
    // failure; it lies 100 ms under the 1500 to allow for timing. The upper bound is loose for a
    // busy machine.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 20s);
    const int child = office.childPid();
    ASSERT_GT(child, 0);
    // A killed process may take a moment to disappear, so it gets up to 500 x 10 ms, that is 5 s.
    for (int i = 0; i < 500 && !gone(child); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(child)) << "the program the conversion started still runs";

    // Not tried again until the file changes.
    EXPECT_EQ(converter.convert(deck), "");
    // The count stays at 1 although the office was asked for twice: the failure is remembered for
    // the unchanged file. One added byte below is enough to lift it.
    EXPECT_EQ(office.calls().size(), 1u);
    office.setMode("convert");
    std::ofstream(deck, std::ios::app) << ".";
    EXPECT_NE(converter.convert(deck), "");
    EXPECT_EQ(office.calls().size(), 2u);
}

TEST_F(OfficeConverterTest, DocumentsThatCannotBeConverted)
{
    office.setMode("fail");
    OfficeConverter converter(settings());
    const std::string deck = document("broken.pptx");
    EXPECT_EQ(converter.convert(deck), "");
    EXPECT_EQ(converter.convert(deck), "");
    // A conversion that fails by itself is remembered like one that hung, so the second request
    // started nothing.
    EXPECT_EQ(office.calls().size(), 1u);
    // Missing files and a missing LibreOffice start nothing.
    EXPECT_EQ(converter.convert(office.file("missing.pptx")), "");
    // The document exists this time and only the program's path is empty, so the unchanged call
    // count is down to the missing program.
    OfficeConverter none({"", office.file("profile"), office.file("cache"), 30s});
    EXPECT_EQ(none.convert(document("other.pptx")), "");
    EXPECT_EQ(office.calls().size(), 1u);
}

TEST_F(OfficeConverterTest, RequestAnswersOnTheCallersMainLoop)
{
    OfficeConverter converter(settings());
    const std::string deck = document("deck.odp");
    // "none" is a mark for no answer yet; an empty string would be an answer too, that of a failed
    // conversion.
    std::string answer = "none";
    std::thread::id answeredOn;
    // The callback runs inside the main loop iterations below, on this thread, so the two captured
    // variables need no lock. They must outlive the request, as it returns before the answer is
    // there.
    converter.request(deck, [&](const std::string& pdf) {
        answer = pdf;
        answeredOn = std::this_thread::get_id();
    });
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    // The iteration does not block, so the deadline is looked at again each time round; the pause
    // keeps the loop from spinning.
    while (answer == "none" && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(5ms);
    EXPECT_NE(answer, "none");
    EXPECT_NE(answer, "");
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

TEST_F(OfficeConverterTest, ShutdownEndsAConversionUnderWay)
{
    office.setMode("hang");
    // With a deadline of 60 s, an end within 10 s can only come from the shutdown.
    OfficeConverter converter(settings(60s));
    const std::string deck = document("deck.pptx");
    std::string result = "none";
    std::thread worker([&] { result = converter.convert(deck); });
    // The child's number stays 0 until the hung program has started it. Waiting for it, up to 10
    // s, makes sure that shutdown meets a running conversion and not one still to begin.
    for (int i = 0; i < 1000 && office.childPid() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    const auto asked = std::chrono::steady_clock::now();
    converter.shutdown();
    // The join comes before result is read, because the worker writes it without a lock.
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(result, "");
}

TEST_F(OfficeConverterTest, CanvasOfficeRegionsAreConvertedAhead)
{
    OfficeConverter converter(settings());
    stCnvs canvas;
    canvas.ptrRegion.push_back(mediaRegion(ZONE_PPT, {{0, 10}, {10, 10}}));
    canvas.ptrRegion.push_back(mediaRegion(ZONE_PDF, {{0, 10}}));
    // Taken after both regions are added, since a growing list may move them. Paths written
    // through it land in the canvas itself.
    auto slides = canvas.ptrRegion[0].ptrContent.records<stContent>();
    slides[0].path = document("one.pptx");
    slides[1].path = document("two.odp");
    canvas.ptrRegion[1].ptrContent.records<stContent>()[0].path = document("three.pdf");
    // The count is a field of its own and is not raised by push_back.
    canvas.nRegion = 2;

    // A predicate that answers true stops the work before the first document.
    converter.convertCanvas(canvas, [] { return true; });
    EXPECT_EQ(office.calls().size(), 0u);
    converter.convertCanvas(canvas);
    // Two calls for three documents: the PDF region needs no conversion.
    EXPECT_EQ(office.calls().size(), 2u);
    EXPECT_NE(converter.cached(slides[0].path), "");
    EXPECT_NE(converter.cached(slides[1].path), "");
}

TEST_F(OfficeConverterTest, LeftoversOfThisChannelsProfileAreEnded)
{
    // Starts a sleeping Python process that carries the profile argument as LibreOffice would; the
    // script ignores it. The caller owns the process.
    auto start = [&](const std::string& profile) {
        auto child = std::make_unique<platform::ChildProcess>();
        g_autofree char* uri = g_filename_to_uri(profile.c_str(), nullptr, nullptr);
        const std::string argument = std::string("-env:UserInstallation=") + uri;
        EXPECT_TRUE(child->start({"/usr/bin/python3", "-c", "import time; time.sleep(300)", argument}));
        // Its command line is in place once the program runs.
        for (int i = 0; i < 1000 && readAll("/proc/" + std::to_string(child->pid()) + "/cmdline").find(argument) ==
                                        std::string::npos;
             ++i)
            std::this_thread::sleep_for(10ms);
        return child;
    };
    auto ours = start(office.file("Profile/ch01"));
    auto otherChannel = start(office.file("Profile/ch02"));
    auto users = start(office.file("home/.config/libreoffice"));
    // Exactly one of the three is ended. The second differs only in the last folder of its
    // profile, so a match on the shared parent would be caught here.
    EXPECT_EQ(OfficeConverter::EndLeftovers(office.file("Profile/ch01")), 1);
    EXPECT_TRUE(ours->wait(5s).has_value());
    // A wait of 0 ms only polls: no value means that the process still runs.
    EXPECT_FALSE(otherChannel->wait(0ms).has_value());
    EXPECT_FALSE(users->wait(0ms).has_value());
}

// What OfficeCheck finds: LibreOffice's parts stand for the Office applications; no viewers.
TEST(OfficeCheckTest, FindsTheInstalledPartsAndReportsThem)
{
    struct Case {
        std::vector<std::string> parts;
        bool missingProgram;
        stOfficeInfo expected;
        std::vector<std::string> reportLines;
    };
    // Impress alone sets the third and the sixth field and leaves the other four at 0. Without the
    // program the whole table is 0, even though all three parts are listed.
    const Case cases[] = {
        {{"writer", "calc", "impress"}, false, {1, 1, 1, 1, 1, 1},
         {"Word:LibreOffice 9.9", "Excel:LibreOffice 9.9", "Powerpoint:LibreOffice 9.9", "WordViewer:Not found",
          "ExcelView:Not found", "PowerPointViewer:Not found"}},
        {{"impress"}, false, {0, 0, 1, 0, 0, 1}, {"Word:Not found", "Excel:Not found", "Powerpoint:LibreOffice 9.9"}},
        {{"writer", "calc", "impress"}, true, {}, {"Word:Not found", "Excel:Not found", "Powerpoint:Not found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.parts) + (c.missingProgram ? " without soffice" : ""));
        FakeOffice office(c.parts, c.missingProgram ? "/nonexistent/soffice" : "");
        stOfficeInfo table;
        // Capturing has to begin before OfficeCheck, which writes its report to stderr.
        testing::internal::CaptureStderr();
        const OfficeInstall found = OfficeCheck(table);
        const std::string log = testing::internal::GetCapturedStderr();
        // Compares the whole table at once, so the entries of parts that are not installed are
        // checked to be 0 as well.
        EXPECT_EQ(0, std::memcmp(&table, &c.expected, sizeof table));
        EXPECT_EQ(found.program.empty(), c.missingProgram);
        // The added line end makes the match complete: "Word:LibreOffice 9.9" would not be found
        // in a line that goes on with ".1".
        for (const std::string& line : c.reportLines)
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << " in " << log;
        EXPECT_NE(log.find("Officecheck[2], " + std::to_string(c.expected.bPowerPoint)), std::string::npos);
    }
}

}  // namespace
