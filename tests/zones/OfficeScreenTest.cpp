// The Office zone on a real display with the real LibreOffice: a presentation of ten slides, one
// colour a slide, made by LibreOffice from a flat OpenDocument source at test time, converted
// ahead as the canvas reader does, then shown slide by slide.
#include "COfficeMngr.h"
#include "CZoneMngr.h"
#include "OfficeCheck.h"
#include "OfficeConverter.h"
#include "ScreenKit.h"
#include "ZoneFixtures.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace zone_fixtures;
using namespace std::chrono_literals;

namespace {

// Shows one real deck in two zones at once and tells the slide on screen by the colour of a zone's
// centre pixel. The suite's set-up makes deck.pptx once and shares it through the static folder
// and program path; SetUp then installs the converter the zones will ask. The test converts the
// deck first and builds its zones with slidesAt afterwards, so they find the PDF ready, and the
// conversion count at the end proves it.
class OfficeScreen : public ChannelScreen {
protected:
    static void SetUpTestSuite()
    {
        ChannelScreen::SetUpTestSuite();
        folder = new TempFolder;
        // Both statics are set before the first ASSERT can leave this function.
        soffice = new std::string(FindOfficeInstall(OfficeProgramSetting()).program);
        ASSERT_FALSE(soffice->empty()) << "LibreOffice (scripts/deps) is not installed";
        const std::vector<uint32_t> colours(pageColours().begin(), pageColours().begin() + 10);
        ASSERT_TRUE(writeColourSlides(folder->file("deck.fodp"), colours));
        // The customer's kind of file: LibreOffice writes the presentation as pptx.
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Capture;
        options.errors = platform::ChildStream::Capture;
        options.ownProcessGroup = true;
        // A profile apart from the converter's own, since LibreOffice runs only one instance on a
        // profile at a time.
        g_autofree char* profile = g_filename_to_uri(folder->file("make-profile").c_str(), nullptr, nullptr);
        const auto code = platform::ChildProcess::run(
            child,
            {*soffice, "--headless", "--norestore", std::string("-env:UserInstallation=") + profile, "--convert-to",
             "pptx", "--outdir", folder->path(), folder->file("deck.fodp")},
            options, 300s);
        ASSERT_TRUE(code && *code == 0) << child.error() << child.errors();
        // An exit code of 0 does not prove that the file was written, so the file itself is
        // checked.
        ASSERT_TRUE(g_file_test(folder->file("deck.pptx").c_str(), G_FILE_TEST_IS_REGULAR)) << child.output();
    }
    static void TearDownTestSuite()
    {
        delete folder;
        delete soffice;
    }

    void SetUp() override
    {
        ChannelScreen::SetUp();
        OfficeConverter::install(std::make_unique<OfficeConverter>(OfficeConverter::Settings{
            *soffice, folder->file("profile"), folder->file("cache"), std::chrono::milliseconds(300s)}));
    }
    void TearDown() override
    {
        // The zones go first: they draw on the host, which the base class takes down last, and get
        // their documents from the shared converter.
        zones.clear();
        OfficeConverter::install(nullptr);
        ChannelScreen::TearDown();
    }

    COfficeMngr* slidesAt(const ZoneRect& rect, uint16_t startPage, uint16_t slideTime)
    {
        // Each region is held by pointer so that the address given to Init stays valid when the
        // list grows.
        regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_PPT, {{0, 300}})));
        auto& content = regions.back()->ptrContent.records<stContent>()[0];
        content.path = folder->file("deck.pptx");
        content.startPage = startPage;
        // A slide time of 0 means no slide show: the zone stays on its start page.
        content.slideShow = slideTime ? 1 : 0;
        content.slideTime = slideTime;
        zones.push_back(std::make_unique<COfficeMngr>(*host, ZONE_PPT));
        EXPECT_TRUE(zones.back()->Create(rect, ZONE_PPT));
        EXPECT_TRUE(zones.back()->Init(regions.back().get()));
        // The zone remains owned by the list; the pointer is good until TearDown.
        return zones.back().get();
    }

    // For a zone at 20,20 of 384 x 216 this reads the pixel at 212,128.
    Rgb centreOf(const ZoneRect& rect) { return pixel(rect.left + rect.width / 2, rect.top + rect.height / 2); }
    // Slides count from 1, colours from 0.
    static Rgb slide(int n) { return rgbOf(pageColours()[n - 1]); }

    static TempFolder* folder;
    static std::string* soffice;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<COfficeMngr>> zones;
};

TempFolder* OfficeScreen::folder = nullptr;
std::string* OfficeScreen::soffice = nullptr;

TEST_F(OfficeScreen, PresentationStartsAtItsStartPageAndTurnsItsSlides)
{
    // Converted ahead on a worker, as the canvas reader does.
    const auto started = std::chrono::steady_clock::now();
    std::string pdf;
    std::thread reader([&] { pdf = OfficeConverter::shared().convert(folder->file("deck.pptx")); });
    // Joined at once, so pdf can be read without a lock.
    reader.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("conversion_ms", static_cast<int>(took.count()));
    ASSERT_NE(pdf, "");

    const ZoneRect fourth{20, 20, 384, 216};
    const ZoneRect beyond{420, 20, 320, 180};
    COfficeMngr* turning = slidesAt(fourth, 4, 2);
    // Page 12 lies beyond the ten slides, so this zone is expected to show slide 1.
    COfficeMngr* first = slidesAt(beyond, 12, 0);
    ASSERT_TRUE(turning->Play());
    ASSERT_TRUE(first->Play());
    EXPECT_TRUE(waitFor([&] { return near(centreOf(fourth), slide(4)); }, 10000)) << centreOf(fourth);
    EXPECT_TRUE(waitFor([&] { return near(centreOf(beyond), slide(1)); }, 10000)) << centreOf(beyond);
    EXPECT_EQ(turning->pageCount(), 10);
    // Each turn is due after 2 s and gets 5 s to appear. The waits run in order, so slide 6 is
    // looked for only after slide 5 has been dealt with.
    for (int expected : {5, 6})
        EXPECT_TRUE(waitFor([&] { return near(centreOf(fourth), slide(expected)); }, 5000))
            << "slide " << expected << ": " << centreOf(fourth);
    // Still the one conversion made by the reader: both zones took the cached PDF.
    EXPECT_EQ(OfficeConverter::shared().conversions(), 1u);
}

}  // namespace
