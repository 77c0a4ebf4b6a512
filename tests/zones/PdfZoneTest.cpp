// The PDF zone on a real display (own Xvfb): PDFs made by the test with cairo, one colour a page,
// checked by the colour the zone puts on screen. Every wait is for a colour, with a deadline.
#include "CPDFMngr.h"
#include "CZoneMngr.h"
#include "PdfPageView.h"
#include "ScreenKit.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

using namespace zone_fixtures;

namespace {

// Background colour behind the zones. It differs from the black set as the region colour and from
// the pages of three.pdf, so a pixel tells whether a page, its border or the bare screen is
// showing.
constexpr uint32_t kGrey = 0x404040;

// One entry of a zone's play list, times in seconds. The tests fill it by position, as in
// {"three.pdf", 60, 2, true, 1}, so the order of the fields matters.
struct Doc {
    std::string name;
    uint32_t duration = 30;
    uint16_t startPage = 1;
    bool slideShow = false;
    uint16_t slideTime = 0;
};

class PdfZone : public ChannelScreen {
protected:
    void SetUp() override
    {
        // The base goes first: the background and the pixel check below need its display.
        ChannelScreen::SetUp();
        ASSERT_TRUE(showBackground(0xFF000000 | kGrey)) << pixel(20, 20);
        ASSERT_TRUE(writeColourPdf(folder.file("twelve.pdf"), pageColours()));
        ASSERT_TRUE(writeColourPdf(folder.file("three.pdf"), {0xFF0000, 0x00FF00, 0x0000FF}));
        // Begins like a PDF but has no body, so opening it gets as far as the loader and fails
        // there.
        std::ofstream(folder.file("broken.pdf")) << "%PDF-1.4 but nothing more";
    }
    void TearDown() override
    {
        // The limit is static and would otherwise carry over into the next test of this process.
        PdfPageView::setTimeLimit(PdfPageView::kDefaultTimeLimit);
        // The zones were built on the host and initialised with pointers into regions, so they go
        // while both still exist.
        zones.clear();
        ChannelScreen::TearDown();
    }

    // A PDF zone at `rect` (16:9, as the pages) with the documents one after the other.
    CPDFMngr* pdfAt(const ZoneRect& rect, const std::vector<Doc>& docs, bool trigger = false)
    {
        std::vector<Timing> timings;
        // Each start is the sum of the durations before it: durations 2 and 30 give starts 0 and
        // 2.
        uint32_t at = 0;
        for (const Doc& doc : docs) {
            timings.push_back({at, doc.duration});
            at += doc.duration;
        }
        // Held by pointer, so a region keeps its address when a later call makes the vector grow;
        // its zone was given that address.
        regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_PDF, timings)));
        regions.back()->BkColor = 0xFF000000;
        auto records = regions.back()->ptrContent.records<stContent>();
        for (size_t i = 0; i < docs.size(); ++i) {
            // An empty name stays an empty path instead of becoming the path of the folder.
            records[i].path = docs[i].name.empty() ? "" : folder.file(docs[i].name);
            records[i].startPage = docs[i].startPage;
            records[i].slideShow = docs[i].slideShow ? 1 : 0;
            records[i].slideTime = docs[i].slideTime;
        }
        zones.push_back(std::make_unique<CPDFMngr>(*host));
        CPDFMngr* zone = zones.back().get();
        // EXPECT, not ASSERT, because ASSERT returns without a value and this function has to
        // return the zone.
        EXPECT_TRUE(zone->Create(rect));
        EXPECT_TRUE(zone->Init(regions.back().get()));
        if (trigger)
            zone->SetTrig();
        return zone;
    }

    // For {20, 20, 240, 135} this reads pixel (140, 87).
    Rgb centreOf(const ZoneRect& rect) { return pixel(rect.left + rect.width / 2, rect.top + rect.height / 2); }
    // Pages count from 1, so n must be at least 1.
    static Rgb page(const std::vector<uint32_t>& colours, int n) { return rgbOf(colours[n - 1]); }

    TempFolder folder;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CPDFMngr>> zones;
};

TEST_F(PdfZone, StartPageChoosesThePageShownFirst)
{
    // Twelve pages: 5 and 12 are taken as they are, while 20 and 0, both out of range, give page
    // 1.
    const struct {
        uint16_t startPage;
        int expected;
        ZoneRect rect;
    } cases[] = {{5, 5, {20, 20, 240, 135}}, {20, 1, {280, 20, 240, 135}}, {0, 1, {540, 20, 240, 135}},
                 {12, 12, {20, 200, 240, 135}}};
    for (const auto& c : cases)
        ASSERT_TRUE(pdfAt(c.rect, {{"twelve.pdf", 30, c.startPage}})->Play());
    for (const auto& c : cases)
        EXPECT_TRUE(waitFor([&] { return near(centreOf(c.rect), page(pageColours(), c.expected)); }))
            << "start page " << c.startPage << ": " << centreOf(c.rect);
    EXPECT_EQ(postedCount(WM_RESETSCHDD), 4u);
}

TEST_F(PdfZone, SlideShowTurnsThePagesAndStartsOverAfterTheLast)
{
    const ZoneRect turning{20, 20, 320, 180};
    const ZoneRect still{400, 20, 320, 180};
    CPDFMngr* zone = pdfAt(turning, {{"three.pdf", 60, 2, true, 1}});
    CPDFMngr* noTime = pdfAt(still, {{"three.pdf", 60, 1, true, 0}});
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(noTime->Play());
    const std::vector<uint32_t> three = {0xFF0000, 0x00FF00, 0x0000FF};
    // Neighbouring values differ, so each wait needs a real turn; 1 after 3 shows the start over.
    for (int expected : {2, 3, 1, 2})
        EXPECT_TRUE(waitFor([&] { return near(centreOf(turning), page(three, expected)); }, 4000))
            << "page " << expected << ": " << centreOf(turning);
    // A slide show without a slide time does not turn.
    EXPECT_TRUE(near(centreOf(still), page(three, 1))) << centreOf(still);
    EXPECT_FALSE(noTime->pageTurnArmed());
    EXPECT_TRUE(zone->pageTurnArmed());
}

TEST_F(PdfZone, EveryContentLoadsItsDocumentAgainAndEndsThePageTurnsBefore)
{
    const ZoneRect rect{100, 100, 320, 180};
    CPDFMngr* zone = pdfAt(rect, {{"twelve.pdf", 2, 3, true, 1}, {"twelve.pdf", 30, 3}});
    ASSERT_TRUE(zone->Play());
    // The second 3 can only come from the document being loaded again: turning from page 4 round
    // to 3 would take eleven seconds, longer than the 4 s deadline.
    for (int expected : {3, 4, 3})
        EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), page(pageColours(), expected)); }, 4000))
            << "page " << expected << ": " << centreOf(rect);
    // Contents count from 0, so this is the second one, which has no slide show.
    EXPECT_TRUE(waitFor([&] { return zone->machine().current() == 1u; }));
    EXPECT_FALSE(zone->pageTurnArmed());
    EXPECT_EQ(zone->view()->page(), 3);
}

TEST_F(PdfZone, BrokenDocumentIsLoggedAndTheListGoesOn)
{
    const ZoneRect rect{100, 100, 320, 180};
    CPDFMngr* zone = pdfAt(rect, {{"broken.pdf", 1}, {"", 1}, {"three.pdf", 2, 3}}, true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), {0, 0, 255}); }, 6000)) << centreOf(rect);
    // The three contents last 1 + 1 + 2 = 4 s, inside the deadline; the failed ones still use up
    // their time.
    EXPECT_TRUE(waitFor([&] { return postedCount(WM_CNVSLOOP) == 1; }, 6000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" : CPDFMngr Fail to PDF Load ."), std::string::npos);
    // The last page stays until the canvas is stopped; then the zone leaves the screen.
    EXPECT_TRUE(near(centreOf(rect), {0, 0, 255}));
    EXPECT_TRUE(zone->Stop());
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), rgbOf(kGrey)); })) << centreOf(rect);
    EXPECT_FALSE(zone->view()->isOpen());
    EXPECT_TRUE(zone->Close());
    EXPECT_TRUE(zone->IsClosed());
}

TEST_F(PdfZone, PageOverTheTimeLimitIsLoggedAndThePageBeforeStaysInTheSlideShow)
{
    PdfPageView::setTimeLimit(std::chrono::milliseconds(1000));
    // Only page 2 is heavy. The slide time of 2 s is longer than the limit of 1 s, so the drawing
    // ahead runs out before the turn.
    ASSERT_TRUE(writeNestedFormPdf(folder.file("slow.pdf"), {{0xFF0000}, {0x00FF00, 22}, {0x0000FF}}));
    const ZoneRect rect{100, 100, 320, 180};
    CPDFMngr* zone = pdfAt(rect, {{"slow.pdf", 60, 1, true, 2}});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), {255, 0, 0}); })) << centreOf(rect);
    // Page 2, drawn ahead, is given up before its turn: at its turn page 1 stays on screen.
    ASSERT_TRUE(waitFor([&] { return zone->view()->page() == 2; }, 4000));
    // The wait above is on the page number because the colour must not change here.
    EXPECT_TRUE(near(centreOf(rect), {255, 0, 0})) << centreOf(rect);
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), {0, 0, 255}); }, 4000)) << centreOf(rect);
    // Red after blue means the show went past page 3 and round to page 1, not that the first
    // picture was left standing.
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), {255, 0, 0}); }, 4000)) << centreOf(rect);
    const std::string log = testing::internal::GetCapturedStderr();
    // The message gives whole seconds, so a limit that is changed above must be changed here too.
    EXPECT_NE(log.find(" : PDF page 2 of " + folder.file("slow.pdf") + " was not drawn within 1 s"), std::string::npos)
        << log;
}

TEST_F(PdfZone, PageIsFittedWithItsAspectOnTheZoneColour)
{
    // A 16:9 page in a square zone: the colour above and below it.
    const ZoneRect rect{100, 100, 300, 300};
    ASSERT_TRUE(pdfAt(rect, {{"three.pdf", 30, 3}})->Play());
    EXPECT_TRUE(waitFor([&] { return near(centreOf(rect), {0, 0, 255}); })) << centreOf(rect);
    // At 300 wide the page is about 169 high and covers roughly y 166 to 334. The samples at 110
    // and 390 lie 10 pixels inside the zone's top and bottom edges, well clear of the page.
    EXPECT_TRUE(near(pixel(250, 110), {0, 0, 0})) << pixel(250, 110);
    EXPECT_TRUE(near(pixel(250, 390), {0, 0, 0})) << pixel(250, 390);
}

}  // namespace
