// The web zone with WebKit on a real X display (own Xvfb): local pages fill their regions, the
// offsets shift them, zoom enlarges them, and a page reaches no file outside its own folder.
#include "CZoneMngr.h"
#include "WebScreenKit.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zone_fixtures;

namespace {

class WebScreen : public WebZoneScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        ASSERT_TRUE(showBackground(0xFFFF0000)) << pixel(20, 20);
    }

    // A page of the test's folder: green, with the body's extra markup.
    std::string page(const std::string& name, const std::string& body)
    {
        std::ofstream(folder.file(name)) << "<!doctype html><html><body style=\"margin:0;background:#00ff00\">" << body
                                         << "</body></html>";
        return folder.file(name);
    }

    CIEMngr* webAt(const ZoneRect& rect, const std::string& path, uint32_t scrollX = 0, uint32_t scrollY = 0, uint32_t zoom = 0)
    {
        return WebZoneScreen::webAt(rect, {path, scrollX, scrollY, zoom, {}});
    }
};

// The page's own view is the region: what the page puts at its right and bottom edges is on
// screen at the region's (a browser frame's edges and scroll bar would lie outside it).
TEST_F(WebScreen, LocalPageFillsItsRegion)
{
    const std::string corner = "<div style=\"position:fixed;right:0;bottom:0;width:20px;height:20px;background:#0000ff\">";
    CIEMngr* zone = webAt({100, 100, 400, 300}, page("plain.html", corner + "</div>"));
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(pixel(110, 110), {0, 255, 0}) && near(pixel(470, 370), {0, 255, 0}); }, kLoadMs))
        << pixel(110, 110) << pixel(470, 370);
    EXPECT_TRUE(near(pixel(490, 390), {0, 0, 255})) << "the page's corner: " << pixel(490, 390);
    EXPECT_TRUE(near(pixel(90, 90), {255, 0, 0})) << "outside the region: " << pixel(90, 90);
    EXPECT_TRUE(near(pixel(510, 410), {255, 0, 0})) << "outside the region: " << pixel(510, 410);
    // The browser's edges (and any scroll bar) lie outside the zone.
    EXPECT_EQ(zone->browserRect(), (ZoneRect{0, 0, 416, 316}));

    zone->Stop();
    zone->Close();
    EXPECT_TRUE(waitFor([&] { return zone->IsClosed(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return near(pixel(300, 250), {255, 0, 0}); })) << pixel(300, 250);
}

TEST_F(WebScreen, ClosedZoneFreesItsBrowserWithEveryWidgetOfIt)
{
    // Every canvas change makes new zones: whatever of a closed zone's browser stays alive grows
    // the player for good. Freed is told by the objects' data, which goes only with the object
    // itself (a weak reference is told already when the view is destroyed, references or not).
    static int freed;
    freed = 0;
    CIEMngr* zone = webAt({100, 100, 400, 300}, page("plain.html", ""));
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return loaded(zone) && near(pixel(300, 250), {0, 255, 0}); }, kLoadMs)) << pixel(300, 250);
    // The view and the widgets it holds, its internal ones among them.
    std::vector<GtkWidget*> widgets = {zone->browser()->widget()};
    gtk_container_forall(
        GTK_CONTAINER(widgets[0]),
        [](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); }, &widgets);
    std::string names;
    for (GtkWidget* widget : widgets) {
        g_object_set_data_full(G_OBJECT(widget), "test-freed", &freed, [](gpointer count) { ++*static_cast<int*>(count); });
        names += std::string(" ") + G_OBJECT_TYPE_NAME(widget);
    }

    zone->Stop();
    zone->Close();
    ASSERT_TRUE(waitFor([&] { return zone->IsClosed(); }, 5000));
    webZones.clear();
    EXPECT_TRUE(waitFor([&] { return freed == static_cast<int>(widgets.size()); }, 10000))
        << freed << " of" << names << " freed";
}

TEST_F(WebScreen, OffsetsShowThePageFromThatPointAndZoomEnlargesIt)
{
    // A blue box at (100, 0) of the page, 100 x 100; a magenta box at (0, 0), 100 x 100.
    const std::string boxes = page("boxes.html",
                                   "<div style=\"position:absolute;left:0;top:0;width:100px;height:100px;background:#ff00ff\"></div>"
                                   "<div style=\"position:absolute;left:100px;top:0;width:100px;height:100px;background:#0000ff\"></div>"
                                   "<div style=\"height:3000px;width:3000px\"></div>");
    CIEMngr* shifted = webAt({0, 0, 300, 300}, boxes, 100, 0);
    CIEMngr* zoomed = webAt({400, 0, 300, 300}, boxes, 0, 0, 150);
    ASSERT_TRUE(shifted->Play());
    ASSERT_TRUE(zoomed->Play());
    // Shifted by 100: the blue box stands at the zone's corner.
    EXPECT_TRUE(waitFor([&] { return near(pixel(50, 50), {0, 0, 255}) && near(pixel(150, 50), {0, 255, 0}); }, kLoadMs))
        << pixel(50, 50) << pixel(150, 50);
    EXPECT_EQ(shifted->browserRect(), (ZoneRect{-100, 0, 416, 316}));
    // At 150 % the magenta box reaches 150 pixels; the page is not scrolled and shows no scroll bar.
    EXPECT_TRUE(waitFor([&] { return near(pixel(400 + 130, 130), {255, 0, 255}) && near(pixel(400 + 200, 130), {0, 0, 255}); },
                        kLoadMs))
        << pixel(530, 130) << pixel(600, 130);
    EXPECT_TRUE(near(pixel(400 + 295, 295), {0, 255, 0})) << "no scroll bar: " << pixel(695, 295);
}

TEST_F(WebScreen, PageReachesNoFileOutsideItsOwnFolder)
{
    ASSERT_TRUE(writePicture(folder.file("outside.png"), 100, 100, 0xFFFF00FF, "png"));
    std::filesystem::create_directories(folder.file("widget"));
    ASSERT_TRUE(writePicture(folder.file("widget/inside.png"), 100, 100, 0x0000FFFF, "png"));
    const std::string style = "style=\"position:absolute;top:0;width:100px;height:100px\"";
    const std::string widget =
        page("widget/index.html", "<img src=\"inside.png\" " + style + " class=\"a\">" +
                                      "<img src=\"../outside.png\" " + style + " id=\"b\">" +
                                      "<img src=\"file://" + folder.file("outside.png") + "\" " + style + " id=\"c\">" +
                                      "<iframe src=\"file://" + folder.file("outside.png") +
                                      "\" style=\"position:absolute;left:300px;top:0;border:0;width:100px;height:100px\"></iframe>"
                                      "<style>.a{left:0} #b{left:100px} #c{left:200px}</style>");
    CIEMngr* zone = webAt({0, 0, 500, 200}, widget);
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return loaded(zone) && near(pixel(50, 50), {0, 0, 255}); }, kLoadMs)) << pixel(50, 50);
    EXPECT_FALSE(near(pixel(150, 50), {255, 255, 0})) << "a file beside its folder: " << pixel(150, 50);
    EXPECT_FALSE(near(pixel(250, 50), {255, 255, 0})) << "a file: URL: " << pixel(250, 50);
    EXPECT_FALSE(near(pixel(350, 50), {255, 255, 0})) << "a file: frame: " << pixel(350, 50);
}

}  // namespace
