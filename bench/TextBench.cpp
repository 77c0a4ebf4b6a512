// Text zones on a real display (run it under tests/run-with-xvfb):
//  1. a full-width GOLEFT ticker: the distance of every frame's step and the frames that came
//     late (an interval above 1.5 times the usual one), over `ticker` seconds;
//  2. a full-HD canvas of 4 flowing texts and 2 clocks: the process's CPU over `canvas` seconds;
//  3. an RSS zone reloading a changed feed of 500 titles and a data-service zone refreshing a
//     changed value every second, beside a flowing text: the longest frame interval of the flow,
//     and the main loop's longest stalls.
//
//   text_bench [ticker=60] [canvas=20] [reloads=20]

#include "CClockViewer.h"
#include "CDataService.h"
#include "CDateViewer.h"
#include "CRSSViewer.h"
#include "CTextViewer.h"
#include "CTimeViewer.h"
#include "CZoneMngr.h"
#include "DataServiceItems.h"
#include "DocumentRecords.h"
#include "FakeHttpServer.h"
#include "GtkZoneHost.h"
#include "TextBlock.h"
#include "TextFont.h"
#include "TextLayoutJob.h"
#include "ZoneStage.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One observed frame of a flow: its time in microseconds and the text's offset in pixels.
struct Frame {
    int64_t at;
    int offset;
};

// The stage with the text zones on it; they go before the stage's host.
class Stage : public bench::ZoneStage {
public:
    ~Stage()
    {
        // Viewers go first, then their frames. The regions, to which both were given raw pointers,
        // are destroyed after this body.
        zones.clear();
        frames.clear();
    }

    // Builds a region that holds one content record, puts a CZoneMngr and a viewer over the same
    // rectangle and starts both. The Stage owns all three; the reference returned is good for as
    // long as the Stage lives. Kind and Record must belong together, as ContentKind::Text and
    // stTextContent do.
    template <class Viewer, class Record>
    Viewer& add(int type, ContentKind kind, const Record& content, const ZoneRect& rect, int serviceIndex = -1)
    {
        auto region = std::make_unique<stRegion>();
        region->type = type;
        region->repeat = 1;
        region->BkColor = 0xFF101830;
        region->ptrContent = ContentList::make(kind, 1);
        region->ptrContent.template records<Record>()[0] = content;
        region->nContent = 1;
        auto frame = std::make_unique<CZoneMngr>(*host);
        frame->Create(rect);
        frame->Init(region.get());
        auto viewer = std::make_unique<Viewer>(*host);
        viewer->Create(rect);
        // Decided at compile time, as the other viewers need not have this method. The index is
        // set before Init.
        if constexpr (std::is_same_v<Viewer, CDataService>)
            viewer->SetServiceIndex(serviceIndex);
        viewer->Init(region.get(), 1.0);
        frame->Play();
        viewer->Play();
        // Taken before the pointer is moved into the list; the viewer itself stays where it is on
        // the heap, even when the vector grows.
        Viewer& made = *viewer;
        regions.push_back(std::move(region));
        frames.push_back(std::move(frame));
        zones.push_back(std::move(viewer));
        return made;
    }

    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CZoneMngr>> frames;
    // Held by their common base, so a viewer passed to add() has to derive from CTextViewer.
    std::vector<std::unique_ptr<CTextViewer>> zones;
};

// Speed and size are narrowed to one byte, so values above 255 would wrap.
stTextContent ticker(const std::string& text, int speed, int size = 48)
{
    stTextContent c;
    c.text = text;
    c.duration = 3600;
    c.effect = EFFECT_GOLEFT;
    c.speed = static_cast<uint8_t>(speed);
    c.font = "DejaVu Sans";
    c.fontSize = static_cast<uint8_t>(size);
    c.bold = 1;
    c.color = 0xFFFFFF;
    return c;
}

// User plus system time of the whole process, worker threads included. Only the difference between
// two calls is of use.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Steps and late frames of a recorded flow.
void report(const char* name, const std::vector<Frame>& frames)
{
    // Below three frames there would be at most one interval, and nothing to call usual.
    if (frames.size() < 3) {
        std::printf("%s: too few frames (%zu)\n", name, frames.size());
        return;
    }
    std::vector<int64_t> intervals;
    std::map<int, int> steps;
    for (size_t i = 1; i < frames.size(); ++i) {
        intervals.push_back(frames[i].at - frames[i - 1].at);
        // Text flowing left has a falling offset, so the earlier one comes first: from 100 to 97
        // is a step of 3. A re-entry from -500 to 1920 gives -2420 and is left out.
        const int step = frames[i - 1].offset - frames[i].offset;
        if (step >= 0 && step < 1000)  // a re-entry jumps back: not a step
            ++steps[step];
    }
    std::vector<int64_t> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    // The median, which a few long intervals hardly move, as they would an average.
    const int64_t usual = sorted[sorted.size() / 2];
    size_t late = 0;
    std::string when;
    for (size_t i = 0; i < intervals.size(); ++i) {
        // Integer arithmetic in microseconds: with a usual interval of 16667 the limit is 25000,
        // and 25001 is late.
        if (intervals[i] <= usual * 3 / 2)
            continue;
        // The count goes up for each late interval, but only the first five get their time
        // printed. Interval i ends at frame i + 1.
        if (++late <= 5)
            when += " " + std::to_string((frames[i + 1].at - frames[0].at) / 1000) + " ms";
    }
    std::printf("%s: %zu frames, usual interval %.2f ms, longest %.2f ms, late frames %zu (%.3f per 1000)\n", name,
                frames.size(), usual / 1000.0, sorted.back() / 1000.0, late, 1000.0 * late / intervals.size());
    if (late)
        std::printf("  late frames ending at (from the first frame):%s\n", when.c_str());
    std::printf("  steps (pixels: frames):");
    for (const auto& [step, count] : steps)
        std::printf(" %d: %d", step, count);
    std::printf("\n");
}

// The main loop's longest stretches without coming back to a 1 ms timer of high priority: what
// one dispatch (a relayout, a paint) holds the loop for.
class LoopStalls {
public:
    // The timer keeps a pointer to this object, so the object must not move. At high priority it
    // runs ahead of default-priority sources that are ready too, so a long gap means that the loop
    // was held up.
    LoopStalls() { m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, this, nullptr); }
    // Takes the timer away before the object it points to is gone. The id is still valid, since
    // tick() never ends the source itself.
    ~LoopStalls() { g_source_remove(m_source); }

    void report() const
    {
        // A sorted copy; the method is const and leaves the recorded order alone.
        std::vector<int64_t> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.end());
        if (gaps.empty())
            return;
        // Counts strictly longer gaps: of 7000, 8000 and 9000 microseconds, one is above 8000.
        const auto above = [&](int64_t us) { return gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), us); };
        // The index for p99.9 stays inside the list, as size * 999 / 1000 is below size: 20000
        // gaps give 19980. Gaps include the timer's own 1 ms, so an idle loop does not show zero.
        std::printf("main loop: longest stall %.1f ms, p99.9 %.1f ms; stalls over 8 ms: %td, over 16 ms: %td\n",
                    gaps.back() / 1000.0, gaps[gaps.size() * 999 / 1000] / 1000.0, above(8000), above(16000));
    }

private:
    static gboolean tick(gpointer self)
    {
        auto* stalls = static_cast<LoopStalls*>(self);
        const int64_t now = g_get_monotonic_time();
        // Zero marks the first tick, which has no earlier one to measure from.
        if (stalls->m_last)
            stalls->m_gaps.push_back(now - stalls->m_last);
        stalls->m_last = now;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    int64_t m_last = 0;
    std::vector<int64_t> m_gaps;
};

// What a changed feed line of 500 titles costs the main loop: laid out there (as the text zone
// lays out its own lines) against taking over the line prepared on a worker; the median of
// `repeats` of each.
void layoutCost(const std::string& text, int repeats)
{
    // The same font and size as the RSS zone of the third run, so that the cost fits the line
    // shown there.
    stTextCommon style;
    style.font = "DejaVu Sans";
    style.fontSize = 40;
    TextFont font;
    font.configure(style, 1.0, TextFont::SizeRule::CellPixels);
    // Takes its values by copy, as it sorts them. An empty list has no middle element, so repeats
    // must be at least 1.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> here, taken, worker;
    for (int i = 0; i < repeats; ++i) {
        // A new block and a new job in each round, so that no round profits from the one before.
        TextBlock block;
        gint64 start = g_get_monotonic_time();
        block.set({text}, font);
        here.push_back((g_get_monotonic_time() - start) / 1000.0);

        TextLayoutJob job;
        std::vector<TextLine> lines;
        start = g_get_monotonic_time();
        job.start({text}, font.style(), [&](std::vector<TextLine> made) { lines = std::move(made); });
        // Runs the main loop until the job is finished, sleeping between events instead of
        // spinning. The callback writes to a local by reference, so the loop must not be left
        // while the job is busy. The worker's time therefore includes handing the result back.
        while (job.busy())
            g_main_context_iteration(nullptr, TRUE);
        worker.push_back((g_get_monotonic_time() - start) / 1000.0);
        // Restarted so that only the takeover is timed, the part the main loop has to bear.
        start = g_get_monotonic_time();
        block.adopt(std::move(lines), font);
        taken.push_back((g_get_monotonic_time() - start) / 1000.0);
    }
    // The length is counted in characters, not bytes.
    std::printf("a feed line of %ld characters: laid out on the main loop %.1f ms; prepared on a worker %.1f ms, "
                "taken over by the main loop %.2f ms (medians of %d)\n",
                g_utf8_strlen(text.c_str(), -1), median(here), median(worker), median(taken), repeats);
}

// The round number is part of each title, so two rounds never give the same feed.
std::string feed(int round)
{
    std::string items;
    for (int i = 0; i < 500; ++i)
        items += "<item><title>Headline " + std::to_string(i) + " of round " + std::to_string(round) + "</title></item>";
    return "<rss version=\"2.0\"><channel>" + items + "</channel></rss>";
}

}  // namespace

int main(int argc, char** argv)
{
    // An argument that is not a number is read as 0 seconds.
    const double tickerSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    const double canvasSeconds = argc > 2 ? std::atof(argv[2]) : 20;
    const double reloadSeconds = argc > 3 ? std::atof(argv[3]) : 20;
    // Returns false without a display, where gtk_init would end the program itself.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    platform::MessageLoop::current();

    {
        // 1. One full-width ticker, 200 px/s.
        Stage stage;
        // Each run has a block of its own, so its zones are gone before the next run is measured.
        std::vector<Frame> frames;
        auto& t = stage.add<CTextViewer>(ZONE_TEXT, ContentKind::Text,
                                         ticker("Breaking: the flowing text moves by the time elapsed, frame by frame", 10),
                                         {0, 900, 1920, 100});
        // Called while Stage::run turns the loop; the list is read only after that.
        t.setFrameObserver([&](int64_t at, int offset) { frames.push_back({at, offset}); });
        Stage::run(tickerSeconds);
        report("ticker 1920x100 GOLEFT speed 10", frames);
    }
    {
        // 2. Four flowing texts and two clocks.
        Stage stage;
        // Speeds of 3, 5, 7 and 9 at heights of 100, 300, 500 and 700, so the texts do not overlap
        // and move at different paces.
        for (int i = 0; i < 4; ++i)
            stage.add<CTextViewer>(ZONE_TEXT, ContentKind::Text,
                                   ticker("Text zone " + std::to_string(i + 1) + ": news, offers and notices flow by", 3 + 2 * i),
                                   {0, 100 + i * 200, 1920, 100});
        stDateContent d;
        d.duration = 3600;
        d.showYear = d.showMonth = d.showDay = d.showWeekDay = 1;
        d.delimiter = "[/]";
        d.fontSize = 60;
        d.font = "DejaVu Sans";
        d.color = 0xFFFFFF;
        stage.add<CDateViewer>(ZONE_DATE, ContentKind::Date, d, {0, 0, 900, 80});
        stTimeContent tm;
        tm.duration = 3600;
        tm.showHour = tm.showMinute = tm.showSecond = 1;
        tm.delimiter = "[:]";
        tm.fontSize = 60;
        tm.font = "DejaVu Sans";
        tm.color = 0xFFFFFF;
        stage.add<CTimeViewer>(ZONE_TIME, ContentKind::Time, tm, {1000, 0, 900, 80});
        Stage::run(2);  // settled
        const double cpu0 = cpuSeconds();
        const gint64 wall0 = g_get_monotonic_time();
        Stage::run(canvasSeconds);
        const double cpu = cpuSeconds() - cpu0;
        // The measured time rather than the requested one, as the run may last a little longer. 3
        // s of CPU over 20 s make 15 %; several busy threads can exceed 100 %.
        const double wall = (g_get_monotonic_time() - wall0) / 1e6;
        std::printf("canvas 1920x1080, 4 flowing texts + date + time: %.1f %% of one core over %.0f s\n",
                    100.0 * cpu / wall, wall);
    }
    {
        // 3. Reloads and refreshes every second beside a flowing text.
        std::string titles;
        // The same 500 titles that feed(1) delivers, joined into one line.
        for (int i = 0; i < 500; ++i)
            titles += "Headline " + std::to_string(i) + " of round 1 | ";
        // Measured before the stage exists, so no zone takes time from the loop.
        layoutCost(titles, 15);
        // Declared before the stage and so destroyed after it: the zones that read from the server
        // go first.
        FakeHttpServer server;
        int round = 0;
        // Each request raises the round, which changes the feed at every reload and also counts
        // the reloads for the output below.
        server.answerWith("/feed.xml", [&](const FakeHttpServer::Request&, int) {
            return FakeHttpServer::Answer{200, feed(++round)};
        });
        server.answer("/zenthar/rest/player", {200, "{\"key\":\"bench\"}"});
        int value = 0;
        // Counts up in the same way, so each refresh brings a new value.
        server.answerWith("/zenthar/rest/dataValue", [&](const FakeHttpServer::Request&, int) {
            return FakeHttpServer::Answer{200, "Value " + std::to_string(++value)};
        });
        // Comes before the data-service zone is added, which refers to its service by index 0.
        CreateDataServiceItems();
        Stage stage;
        std::vector<Frame> frames;
        auto& t = stage.add<CTextViewer>(ZONE_TEXT, ContentKind::Text, ticker("A text flows while the feed reloads", 10),
                                         {0, 500, 1920, 100});
        t.setFrameObserver([&](int64_t at, int offset) { frames.push_back({at, offset}); });
        stRSSContent r;
        r.url = server.url("/feed.xml");
        r.delimiter = "[ | ]";
        r.refTime = 1;
        r.duration = 3600;
        r.effect = EFFECT_GOLEFT;
        r.speed = 8;
        r.fontSize = 40;
        r.font = "DejaVu Sans";
        r.color = 0xFFFF00;
        stage.add<CRSSViewer>(ZONE_RSS, ContentKind::RSS, r, {0, 100, 1920, 60});
        stDataServiceContent s;
        s.serverIP = "127.0.0.1";
        s.serverPort = static_cast<uint32_t>(server.port());
        s.serviceName = "bench";
        s.dataTable = "t";
        s.selectColumn = "c";
        s.refreshTime = 1;
        s.duration = 3600;
        s.effect = EFFECT_NONE;
        s.fontSize = 40;
        s.font = "DejaVu Sans";
        s.color = 0x00FF00;
        stage.add<CDataService>(ZONE_DATASERVICE, ContentKind::DataService, s, {0, 300, 800, 60}, 0);
        Stage::run(2);  // the first read and layout
        // Starts after the first two seconds, so first layouts do not count as stalls. The
        // recorded frames and the two counters do include that time.
        LoopStalls stalls;
        Stage::run(reloadSeconds);
        std::printf("reloads: %d feeds of 500 titles, %d data values\n", round, value);
        report("flow during reloads and refreshes", frames);
        stalls.report();
        FreeDataServiceItems();
    }
    return 0;
}
