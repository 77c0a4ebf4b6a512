// PDF pages are drawn where the work can be stopped: a page that would take minutes (form
// XObjects nested deep, written by the test) is stopped when its zone closes or when it runs
// past the time limit, and whatever drew it is gone. Busy means CPU time, read from /proc for
// every thread of this process and every process it started.
#include "CPDFMngr.h"
#include "PdfPageView.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zone_fixtures;
using namespace std::chrono_literals;

namespace {

constexpr int kMinutesDeep = 22;

// The fields of a /proc stat file after the name in parentheses (state first).
std::vector<std::string> statFields(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

std::vector<std::string> numberedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The processes this one started that still exist (zombies included).
std::vector<pid_t> children()
{
    std::vector<pid_t> pids;
    for (const std::string& name : numberedEntries("/proc")) {
        const auto fields = statFields("/proc/" + name + "/stat");
        if (fields.size() > 1 && std::stoi(fields[1]) == getpid())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// CPU seconds so far of every thread of this process and of every process it started.
std::map<std::string, double> cpuSeconds()
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    auto seconds = [&](const std::string& stat) {
        const auto fields = statFields(stat);
        return fields.size() > 12 ? (std::stod(fields[11]) + std::stod(fields[12])) / tick : 0.0;
    };
    std::map<std::string, double> times;
    for (const std::string& tid : numberedEntries("/proc/self/task"))
        times["thread " + tid] = seconds("/proc/self/task/" + tid + "/stat");
    for (pid_t pid : children())
        times["process " + std::to_string(pid)] = seconds("/proc/" + std::to_string(pid) + "/stat");
    return times;
}

// Runs the main loop for `ms`.
void runLoop(int ms)
{
    const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
    settle([&] { return g_get_monotonic_time() >= until; }, ms + 1000);
}

// What the threads and the started processes used over `ms` of running the loop, as shares of
// one core: the busiest of them, and all together.
struct CpuUse {
    std::string busiest;
    double top = 0;
    double total = 0;
};

CpuUse cpuUse(int ms)
{
    const auto before = cpuSeconds();
    runLoop(ms);
    const auto after = cpuSeconds();
    CpuUse use;
    for (const auto& [who, used] : after) {
        const auto earlier = before.find(who);
        const double share = (used - (earlier == before.end() ? 0 : earlier->second)) / (ms / 1000.0);
        use.total += share;
        if (share > use.top)
            use = {who, share, use.total};
    }
    return use;
}

// Something is drawing: a thread or a started process keeps (a good share of) a core busy.
bool drawing()
{
    return settle([] { return cpuUse(300).top > 0.25; }, 15000);
}

// A stand-in for PdfPages that answers every page as FAKE_PDF_PAGES_MODE says: "page" as the
// program does (a black page of the size asked), "wider" a page wider than asked, "unsealed" in a
// memfd that may shrink, "short" in a memfd smaller than the page, "id" for another request, "junk"
// with bytes that are no answer.
constexpr const char* kFakeDrawer = R"(#!/usr/bin/env python3
import fcntl, os, socket, struct
mode = os.environ["FAKE_PDF_PAGES_MODE"]
channel = socket.socket(fileno=3)
while True:
    request = channel.recv(8192)
    if not request:
        break
    _, kind, asked, _, page, width, height, _ = struct.unpack_from("<IIIIiiiI", request)
    if kind == 3:
        continue
    if mode == "junk":
        channel.send(b"junk")
        continue
    width += 1 if mode == "wider" else 0
    stride = width * 4
    memfd = os.memfd_create("page", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
    os.ftruncate(memfd, stride * height // (2 if mode == "short" else 1))
    if mode != "unsealed":
        fcntl.fcntl(memfd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK)
    answer = struct.pack("<IIIiiiii", 0x31415050, asked + (5 if mode == "id" else 0), 0, 3, 1, width, height, stride)
    channel.sendmsg([answer], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("i", memfd))])
    os.close(memfd)
)";

class PdfDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeNestedFormPdf(folder.file("nested.pdf"), {{0x00FF00, kMinutesDeep}}));
        ASSERT_TRUE(writeColourPdf(folder.file("three.pdf"), {0xFF0000, 0x00FF00, 0x0000FF}));
        ASSERT_TRUE(writeColourPdf(folder.file("one.pdf"), {0x0000FF}));
    }
    void TearDown() override
    {
        PdfPageView::setTimeLimit(PdfPageView::kDefaultTimeLimit);
        PdfPageProcess::setProgram("");
        g_unsetenv("FAKE_PDF_PAGES_MODE");
    }

    struct Opening {
        bool done = false;
        bool ok = false;
        int pageCount = 0;
        int page = 0;
    };
    // Opens and waits for the outcome.
    Opening openIn(PdfPageView& view, const std::string& name, int startPage, int timeoutMs)
    {
        auto outcome = std::make_shared<Opening>();
        view.open(folder.file(name), startPage, [outcome](bool ok, int count, int page) {
            *outcome = {true, ok, count, page};
        });
        settle([&] { return outcome->done; }, timeoutMs);
        return *outcome;
    }

    TempFolder folder;
    VirtualClock clock;
    VirtualZoneHost host{clock};
};

TEST_F(PdfDrawing, HeavyPageShownAndClosedFiveTimesLeavesNothingBusy)
{
    for (int show = 0; show < 5; ++show) {
        SCOPED_TRACE(show);
        stRegion region = mediaRegion(ZONE_PDF, {{0, 30}});
        region.ptrContent.records<stContent>()[0].path = folder.file("nested.pdf");
        auto zone = std::make_unique<CPDFMngr>(host);
        ASSERT_TRUE(zone->Create({0, 0, 640, 360}));
        ASSERT_TRUE(zone->Init(&region));
        ASSERT_TRUE(zone->Play());
        ASSERT_TRUE(drawing()) << "the page is not being drawn";
        EXPECT_TRUE(zone->Stop());
        EXPECT_TRUE(zone->Close());
        EXPECT_TRUE(zone->IsClosed());
    }
    runLoop(5000);
    // All together, as several busy threads may share a core or two of a loaded machine.
    const CpuUse use = cpuUse(1000);
    EXPECT_LT(use.total, 0.1) << use.busiest << " uses " << use.top << " of a core 5 s after the last zone closed";
    EXPECT_TRUE(children().empty()) << children().size() << " processes outlived their zones";
}

TEST_F(PdfDrawing, PageOverTheTimeLimitIsStoppedLoggedAndNotShown)
{
    PdfPageView::setTimeLimit(1500ms);
    PdfPageView view(host);
    ASSERT_EQ(view.create({0, 0, 320, 180}), PdfPageView::Created::Ok);
    testing::internal::CaptureStderr();
    const Opening heavy = openIn(view, "nested.pdf", 1, 15000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(heavy.done);
    EXPECT_FALSE(heavy.ok);
    EXPECT_FALSE(view.isOpen());
    EXPECT_NE(log.find(" : PDF " + folder.file("nested.pdf") + " was not loaded and drawn within 1 s"),
              std::string::npos)
        << log;
    const CpuUse use = cpuUse(1000);
    EXPECT_LT(use.total, 0.1) << use.busiest << " uses " << use.top << " of a core after the page was given up";

    // The next document is drawn by a program started anew.
    const Opening next = openIn(view, "three.pdf", 2, 15000);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.pageCount, 3);
    EXPECT_EQ(next.page, 2);
}

TEST_F(PdfDrawing, DrawingProgramThatEndsIsStartedAgain)
{
    PdfPageView view(host);
    ASSERT_EQ(view.create({0, 0, 320, 180}), PdfPageView::Created::Ok);
    auto killDrawer = [] {
        const auto pids = children();
        ASSERT_EQ(pids.size(), 1u);
        kill(pids[0], SIGKILL);
    };
    testing::internal::CaptureStderr();
    // Ends while it draws: that document is not loaded, and nothing waits for the time limit.
    auto outcome = std::make_shared<Opening>();
    view.open(folder.file("nested.pdf"), 1, [outcome](bool ok, int, int) { *outcome = {true, ok}; });
    ASSERT_TRUE(drawing());
    killDrawer();
    EXPECT_TRUE(settle([&] { return outcome->done; }, 5000));
    EXPECT_FALSE(outcome->ok);
    // A document of one page: nothing is drawn ahead, the program waits for work.
    EXPECT_TRUE(openIn(view, "one.pdf", 1, 15000).ok);
    killDrawer();
    EXPECT_TRUE(settle([] { return children().empty(); }, 5000));
    const Opening again = openIn(view, "three.pdf", 3, 15000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.page, 3);
    EXPECT_NE(log.find(" : The PDF page drawing program ended while drawing page 1 of "), std::string::npos) << log;
    EXPECT_NE(log.find(" : The PDF page drawing program ended\n"), std::string::npos) << log;
}

TEST_F(PdfDrawing, AnswersThatAreNoPageAreRefusedAndThePlayerGoesOn)
{
    const std::string fake = folder.file("FakePdfPages");
    std::ofstream(fake) << kFakeDrawer;
    ASSERT_EQ(g_chmod(fake.c_str(), 0755), 0);
    PdfPageProcess::setProgram(fake);
    const struct {
        const char* mode;
        bool shown;
    } cases[] = {{"page", true}, {"wider", false}, {"unsealed", false}, {"short", false}, {"id", false}, {"junk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        g_setenv("FAKE_PDF_PAGES_MODE", c.mode, TRUE);
        PdfPageView view(host);
        ASSERT_EQ(view.create({0, 0, 320, 180}), PdfPageView::Created::Ok);
        testing::internal::CaptureStderr();
        const Opening opening = openIn(view, "three.pdf", 1, 15000);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opening.done);
        EXPECT_EQ(opening.ok, c.shown);
        const bool refused = log.find(" : The PDF page drawing program gave no proper answer for page 1 of ") !=
                             std::string::npos;
        EXPECT_EQ(refused, !c.shown) << log;
    }
}

}  // namespace
