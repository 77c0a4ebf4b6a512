// The RSS zone on a real X display (own Xvfb): an Atom title written as HTML shows as its text,
// drawn exactly as the same words from a plain RSS title, and unlike the markup itself.
#include "CRSSViewer.h"
#include "DocumentRecords.h"
#include "FakeHttpServer.h"
#include "ScreenKit.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

using namespace zone_fixtures;

namespace {

// Three RSS zones stand in rows 100 pixels apart, each reading its own URL of a local HTTP server,
// and their pixels are taken back from the root window and compared as byte strings. The fixture
// owns the regions and viewers it builds, so a zone stays alive until teardown. The order of waits
// matters: first the feeds must be open, then the zones are played, then each row must show ink,
// because two rows still black would compare as equal.
constexpr int kRowHeight = 60;

class FeedScreen : public ChannelScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        // Black keeps the background's colour bytes at 0, which lets inked() take a byte above 128
        // for text.
        ASSERT_TRUE(showBackground(0xFF000000)) << pixel(20, 20);
    }

    void TearDown() override
    {
        viewers.clear();
        ChannelScreen::TearDown();
    }

    CRSSViewer& feedZone(const std::string& path, int row)
    {
        stRSSContent c;
        c.url = server.url(path);
        c.delimiter = "[ | ]";
        c.refTime = 60;
        c.duration = 600;
        // Rows are compared byte for byte, so the text has to stand at the same place in each.
        c.effect = EFFECT_NONE;
        c.fontSize = 30;
        c.font = "DejaVu Sans";
        c.color = 0xFFFFFF;
        auto region = std::make_unique<stRegion>();
        region->type = ZONE_RSS;
        region->ptrContent = ContentList::make(ContentKind::RSS, 1);
        region->ptrContent.records<stRSSContent>()[0] = c;
        region->nContent = 1;
        auto viewer = std::make_unique<CRSSViewer>(*host);
        EXPECT_TRUE(viewer->Create({0, row * 100, 800, kRowHeight}));
        EXPECT_TRUE(viewer->Init(region.get(), 1.0));
        // Moving the unique_ptr leaves the region at its heap address, so the pointer given to
        // Init() still points to it.
        regions.push_back(std::move(region));
        viewers.push_back(std::move(viewer));
        return *viewers.back();
    }

    // The pixels of one zone's row as they are on screen.
    std::string row(int index)
    {
        // Drawing requests may still be queued; the sync waits until the X server has handled
        // them.
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, index * 100, 800, kRowHeight);
        if (!shot)
            return {};
        std::string pixels;
        // A pixbuf row can end in padding. Only 800 pixels' worth of bytes are copied, for example
        // 2400 with three channels, so padding cannot make equal rows differ.
        const int stride = gdk_pixbuf_get_rowstride(shot);
        const int bytes = 800 * gdk_pixbuf_get_n_channels(shot);
        for (int y = 0; y < kRowHeight; ++y)
            pixels.append(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)) + y * stride, bytes);
        g_object_unref(shot);
        return pixels;
    }

    static bool inked(const std::string& pixels)
    {
        for (char byte : pixels)
            if (static_cast<unsigned char>(byte) > 128)
                return true;
        return false;
    }

    FakeHttpServer server;
    std::vector<std::unique_ptr<stRegion>> regions;
    // Declared last and so destroyed first, before the regions and the server.
    std::vector<std::unique_ptr<CRSSViewer>> viewers;
};

TEST_F(FeedScreen, AnHtmlTitleShowsItsTextNotItsMarkup)
{
    const std::string atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Feed</title><entry><title type=\"%s\">"
                             "Example &lt;b&gt;Atom&lt;/b&gt;</title></entry></feed>";
    // Both Atom documents differ in the type attribute alone, so a different drawing can only come
    // from it.
    auto typed = [&](const char* type) {
        std::string document = atom;
        document.replace(document.find("%s"), 2, type);
        return document;
    };
    server.answer("/html.xml", {200, typed("html")});
    server.answer("/plain.xml", {200, "<rss><channel><item><title>Example Atom</title></item></channel></rss>"});
    server.answer("/text.xml", {200, typed("text")});
    std::vector<CRSSViewer*> zones = {&feedZone("/html.xml", 0), &feedZone("/plain.xml", 1), &feedZone("/text.xml", 2)};
    ASSERT_TRUE(waitFor([&] {
        for (CRSSViewer* zone : zones)
            if (!zone->opened())
                return false;
        return true;
    }));
    for (CRSSViewer* zone : zones)
        ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return inked(row(0)) && inked(row(1)) && inked(row(2)); })) << "no text on screen";
    // Drawn: the rows settle on what the zones show.
    ASSERT_TRUE(waitFor([&] { return row(0) == row(1); })) << "the html title is not drawn as its text";
    EXPECT_NE(row(0), row(2)) << "the markup of a text title is not drawn";
    EXPECT_EQ(zones[0]->lines()[0], "Example Atom");
    EXPECT_EQ(zones[2]->lines()[0], "Example <b>Atom</b>");
}

}  // namespace
