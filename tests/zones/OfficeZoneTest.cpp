// The Office zone's time line on a virtual clock, its documents converted by a LibreOffice of the
// test's own (FakeOffice) into a 10-page PDF, one colour a page. The conversion and the pages run
// on real workers: the test lets the main loop take their answers where it says so.
#include "COfficeMngr.h"
#include "FakeOffice.h"
#include "OfficeConverter.h"
#include "PdfPageView.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace zone_fixtures;
using namespace std::chrono_literals;

namespace {

// Builds Office zones from short lists of documents and moves them through time by hand. The
// fixture's zone() lays the contents end to end, creates the zone and hands it back ready to play.
// A test then calls Play, uses settle to wait for the workers' answers and clock.advance to bring
// on page turns and changes of content, and counts what the zone posted on the host. The order
// matters, because a document's duration runs from its showing: settle has to succeed before the
// clock is moved by exact amounts.
struct Doc {
    std::string name;  // in the test's folder; "" for a content without a file
    // In seconds, as is slideTime, while clock.advance takes milliseconds: a duration of 5 is over
    // after 5000.
    uint32_t duration = 30;
    uint16_t startPage = 1;
    uint16_t slideTime = 0;  // a slide show when not 0
};

class OfficeZoneTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<uint32_t> colours(pageColours().begin(), pageColours().begin() + 10);
        ASSERT_TRUE(office.setTemplate(colours));
        std::ofstream(office.file("deck.pptx")) << "ten slides";
        std::ofstream(office.file("other.odp")) << "ten other slides";
        OfficeConverter::install(std::make_unique<OfficeConverter>(
            OfficeConverter::Settings{office.program(), office.file("profile"), office.file("cache"), 30s}));
    }
    void TearDown() override
    {
        // The zones are released while the converter they ask is still installed.
        zones.clear();
        OfficeConverter::install(nullptr);
    }

    COfficeMngr* zone(const std::vector<Doc>& docs, bool trigger = false, bool repeat = false)
    {
        std::vector<Timing> timings;
        // Running start time: durations of 12 and 30 give starts of 0 and 12.
        uint32_t at = 0;
        for (const Doc& doc : docs) {
            timings.push_back({at, doc.duration});
            at += doc.duration;
        }
        // Held by pointer, so the address passed to Init survives later calls that add more zones.
        regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_PPT, timings, repeat)));
        auto records = regions.back()->ptrContent.records<stContent>();
        for (size_t i = 0; i < docs.size(); ++i) {
            records[i].path = docs[i].name.empty() ? "" : office.file(docs[i].name);
            records[i].startPage = docs[i].startPage;
            records[i].slideShow = docs[i].slideTime ? 1 : 0;
            records[i].slideTime = docs[i].slideTime;
        }
        zones.push_back(std::make_unique<COfficeMngr>(host, ZONE_PPT));
        COfficeMngr* made = zones.back().get();
        EXPECT_TRUE(made->Create({0, 0, 640, 360}, ZONE_PPT));
        EXPECT_TRUE(made->Init(regions.back().get()));
        // Set by the tests that count WM_CNVSLOOP.
        if (trigger)
            made->SetTrig();
        return made;
    }

    FakeOffice office;
    // Declared before the host, which is built on it, and before the zones, so that it is
    // destroyed after them.
    VirtualClock clock;
    VirtualZoneHost host{clock};
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<COfficeMngr>> zones;
};

TEST_F(OfficeZoneTest, FirstSlideComesFromTheStartPage)
{
    // A start page of 0 or one past the tenth falls back to the first page; 10 is still within
    // range.
    const struct {
        uint16_t startPage;
        int expected;
    } cases[] = {{4, 4}, {12, 1}, {0, 1}, {1, 1}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startPage);
        // This local hides the fixture's FakeOffice of the same name, which is therefore reached
        // through this-> below.
        COfficeMngr* office = zone({{"deck.pptx", 30, c.startPage}});
        ASSERT_TRUE(office->Play());
        // The page is 0 until the document is shown.
        ASSERT_TRUE(settle([&] { return office->page() != 0; }));
        EXPECT_EQ(office->page(), c.expected);
        EXPECT_EQ(office->pageCount(), 10);
        EXPECT_EQ(office->view()->page(), c.expected);
        EXPECT_FALSE(office->pageTurnArmed());
    }
    // Converted once; every later showing came from the cache.
    EXPECT_EQ(this->office.calls().size(), 1u);
    // One for each of the five showings; the earlier zones live on in the list and add none.
    EXPECT_EQ(host.count(WM_RESETSCHDD), 5u);
}

TEST_F(OfficeZoneTest, SlideShowTurnsEverySlideTimeAndStartsOverAfterTheLast)
{
    COfficeMngr* office = zone({{"deck.pptx", 60, 5, 5}});
    ASSERT_TRUE(office->Play());
    ASSERT_TRUE(settle([&] { return office->page() == 5; }));
    std::vector<int> pages;
    // Seven turns take 35 s and stay inside the content's 60. After page 10 the show goes on at
    // page 1, not at its start page 5.
    for (int i = 0; i < 7; ++i) {
        clock.advance(5000);
        pages.push_back(office->page());
    }
    EXPECT_EQ(pages, (std::vector<int>{6, 7, 8, 9, 10, 1, 2}));
    // The view may take its page later than the zone counts it, so this is waited for.
    EXPECT_TRUE(settle([&] { return office->view()->page() == 2; }));
}

TEST_F(OfficeZoneTest, SameDocumentTwiceIsNotOpenedAgainAndMovesOnePageOn)
{
    COfficeMngr* office = zone({{"deck.pptx", 12, 3, 5}, {"deck.pptx", 30, 3, 5}});
    ASSERT_TRUE(office->Play());
    ASSERT_TRUE(settle([&] { return office->page() == 3; }));
    // Turns at 5 s and 10 s lead from page 3 to 5. At 12 s the second content begins and moves to
    // 6 instead of going back to its start page 3.
    clock.advance(10000);
    EXPECT_EQ(office->page(), 5);
    clock.advance(2000);  // the second content: one page on at once
    EXPECT_EQ(office->page(), 6);
    // Checked without a settle in between, so a reopening of the document would still show here.
    EXPECT_FALSE(office->view()->opening());
    clock.advance(5000);
    EXPECT_EQ(office->page(), 7);
    EXPECT_EQ(this->office.calls().size(), 1u);
}

TEST_F(OfficeZoneTest, DurationCountsFromTheMomentTheDocumentIsShown)
{
    COfficeMngr* office = zone({{"deck.pptx", 5}}, true);
    ASSERT_TRUE(office->Play());
    // Four seconds pass before the conversion's answer is taken.
    clock.advance(4000);
    ASSERT_TRUE(settle([&] { return office->page() == 1; }));
    // By now 8.9 s have passed since Play but only 4.9 s since the showing, so the 5 s content is
    // not over. The next 200 ms take it to 5.1 s.
    clock.advance(4900);
    EXPECT_EQ(host.count(WM_CNVSLOOP), 0u);
    clock.advance(200);
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
}

TEST_F(OfficeZoneTest, PageTurnsEndWithTheirContentAndAtStop)
{
    COfficeMngr* office = zone({{"deck.pptx", 6, 1, 2}, {"other.odp", 20, 2}});
    ASSERT_TRUE(office->Play());
    ASSERT_TRUE(settle([&] { return office->page() == 1; }));
    // With 2 s a slide, 4 s make two turns, from page 1 to 3. The content ends at 6 s.
    clock.advance(4000);
    EXPECT_EQ(office->page(), 3);
    clock.advance(2000);  // the other document, without a slide show
    // Looked at before the next document has settled: the turns stop with their content, not with
    // the arrival of the new one.
    EXPECT_FALSE(office->pageTurnArmed());
    // The path is needed as well as the page, since the first document has a page 2 too.
    ASSERT_TRUE(settle([&] { return office->currentPath() == this->office.file("other.odp") && office->page() == 2; }));
    clock.advance(10000);
    EXPECT_EQ(office->page(), 2);

    COfficeMngr* showing = zone({{"deck.pptx", 60, 1, 2}});
    ASSERT_TRUE(showing->Play());
    ASSERT_TRUE(settle([&] { return showing->pageTurnArmed(); }));
    // Both zones share the clock, so both must be stopped before its live timers can come to 0.
    EXPECT_TRUE(office->Stop());
    EXPECT_TRUE(showing->Stop());
    EXPECT_FALSE(showing->pageTurnArmed());
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(OfficeZoneTest, DocumentsThatCannotBeShownLetTheListGoOn)
{
    office.setMode("fail");
    std::ofstream(office.file("broken.pptx")) << "not a presentation";
    testing::internal::CaptureStderr();
    COfficeMngr* office = zone({{"broken.pptx", 3}, {"", 3}, {"deck.pptx", 3}}, true);
    ASSERT_TRUE(office->Play());
    // The call alone only shows that the conversion was started; the empty path shows that nothing
    // is held as open.
    ASSERT_TRUE(settle([&] { return this->office.calls().size() == 1 && office->currentPath().empty(); }));
    EXPECT_EQ(office->page(), 0);
    // The list moves on after the content's 3 s even though its document was never shown.
    clock.advance(3000);  // a content without a file: nothing shown
    EXPECT_FALSE(office->view()->isOpen());
    // Switched while the content without a file is on, so that the deck after it meets a working
    // office.
    this->office.setMode("convert");
    clock.advance(3000);
    ASSERT_TRUE(settle([&] { return office->page() == 1; }));
    clock.advance(3000);
    const std::string log = testing::internal::GetCapturedStderr();
    // Posted once, after the third content, so the two failed ones did not end the round early.
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_NE(log.find("Fail to open an office file!"), std::string::npos);
    EXPECT_NE(log.find("Office document not converted"), std::string::npos);
}

TEST_F(OfficeZoneTest, WithoutLibreOfficeTheZonePlaysNothingAndTheReportSaysSo)
{
    FakeOffice none({"writer", "calc", "impress"}, "/nonexistent/soffice");
    // Capturing starts before the zone is made, because the report is written while zone() sets it
    // up.
    testing::internal::CaptureStderr();
    COfficeMngr* office = zone({{"deck.pptx", 5}}, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Powerpoint:Not found\n"), std::string::npos) << log;
    EXPECT_FALSE(office->activeXMode());
    EXPECT_FALSE(office->Play());
    EXPECT_FALSE(office->Stop());
    clock.advance(10000);
    // Twice the content's duration has passed and nothing was posted, not even WM_RESETSCHDD.
    EXPECT_TRUE(host.posts.empty());
    // Closing succeeds although Play and Stop were both refused.
    EXPECT_TRUE(office->Close());
    EXPECT_TRUE(office->IsClosed());
}

}  // namespace
