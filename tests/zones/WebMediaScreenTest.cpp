// Local pages of the web zone with WebKit on a real X display (own Xvfb) and no sound device:
// their video plays through the local scheme, and a widget page in a subfolder reaches the files
// of its whole widget, and still nothing outside it.
#include "WebScreenKit.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zone_fixtures;

namespace {

// A clip that is red for its first second and blue for the next, 320 x 180 at 30 frames a second:
// H.264 in MP4 with a tone, or VP8 in WebM without sound.
bool makeTwoColourClip(const std::string& path, bool webm)
{
    const std::string caps = " ! video/x-raw,width=320,height=180,framerate=30/1 ! c. ";
    std::string command = "gst-launch-1.0 -q concat name=c ! videoconvert ! ";
    command += webm ? "vp8enc deadline=1 ! webmmux name=mux" : "openh264enc ! h264parse ! mp4mux name=mux faststart=true";
    command += " ! filesink location=" + path;
    command += " videotestsrc pattern=solid-color foreground-color=0xFFFF0000 num-buffers=30" + caps;
    command += " videotestsrc pattern=solid-color foreground-color=0xFF0000FF num-buffers=30" + caps;
    if (!webm)
        command += " audiotestsrc samplesperbuffer=1024 num-buffers=86 ! audioconvert ! avenc_aac ! mux.";
    gint status = -1;
    const bool ran = g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr);
    return ran && g_spawn_check_wait_status(status, nullptr) && std::filesystem::file_size(path) > 0;
}

class WebMediaScreen : public WebZoneScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        ASSERT_TRUE(showBackground(0xFFFF0000)) << pixel(20, 20);
    }

    std::string page(const std::string& name, const std::string& head, const std::string& body)
    {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        std::ofstream(folder.file(name)) << "<!doctype html><html><head>" << head
                                         << "</head><body style=\"margin:0;background:#00ff00\">" << body
                                         << "</body></html>";
        return folder.file(name);
    }

    CIEMngr* webAt(const ZoneRect& rect, const std::string& path, const std::string& siteFolder = {})
    {
        return WebZoneScreen::webAt(rect, {path, 0, 0, 100, siteFolder});
    }
};

// Clips as widgets play them (autoplay, muted, looping), MP4 with a sound track and WebM, both from
// the page's folder, and the MP4 with its sound on, as a page made for a screen with speakers
// plays it (silently here): each reaches its second colour, so it played.
TEST_F(WebMediaScreen, LocalVideoPlaysThroughTheLocalScheme)
{
    ASSERT_TRUE(makeTwoColourClip(folder.file("clip.mp4"), false));
    ASSERT_TRUE(makeTwoColourClip(folder.file("clip.webm"), true));
    auto video = [](const char* source, int left) {
        return "<video src=\"" + std::string(source) + "\" style=\"position:absolute;top:0;width:320px;height:180px;left:" +
               std::to_string(left) + "px\" autoplay muted loop></video>";
    };
    // The third names its clip in a <source> child, as pages with a choice of formats do.
    const std::string sourced = "<video style=\"position:absolute;top:200px;left:0;width:320px;height:180px\" autoplay "
                                "muted loop><source src=\"clip.webm\" type=\"video/webm\"></video>";
    const std::string sounding = "<video src=\"clip.mp4\" style=\"position:absolute;top:200px;left:360px;width:320px;"
                                 "height:180px\" autoplay loop></video>";
    CIEMngr* zone = webAt({0, 0, 700, 400},
                          page("video.html", "", video("clip.mp4", 0) + video("clip.webm", 360) + sourced + sounding));
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(pixel(160, 90), {0, 0, 255}); }, kLoadMs)) << "mp4: " << pixel(160, 90);
    EXPECT_TRUE(waitFor([&] { return near(pixel(520, 90), {0, 0, 255}); }, kLoadMs)) << "webm: " << pixel(520, 90);
    EXPECT_TRUE(waitFor([&] { return near(pixel(160, 290), {0, 0, 255}); }, kLoadMs)) << "<source>: " << pixel(160, 290);
    EXPECT_TRUE(waitFor([&] { return near(pixel(520, 290), {0, 0, 255}); }, kLoadMs)) << "sound on: " << pixel(520, 290);
}

// A widget's page one folder down: its stylesheet and a picture one folder up, and a symbolic
// link that stays inside the widget, all load; a picture beside the widget and a link that leads
// out of it are refused.
TEST_F(WebMediaScreen, AWidgetPageReachesItsWholeWidgetAndNothingElse)
{
    namespace fs = std::filesystem;
    const std::string widget = folder.file("media/clock");
    fs::create_directories(widget + "/_static");
    fs::create_directories(widget + "/pages");
    std::ofstream(widget + "/_static/style.css") << "body { background: #0000ff !important; }";
    ASSERT_TRUE(writePicture(widget + "/_static/yellow.png", 100, 100, 0xFFFF00FF, "png"));
    ASSERT_TRUE(writePicture(folder.file("media/outside.png"), 100, 100, 0xFF00FFFF, "png"));
    fs::create_symlink("../_static/yellow.png", widget + "/pages/linked.png");
    fs::create_symlink("../../outside.png", widget + "/pages/escape.png");
    auto img = [](const std::string& source, int left) {
        return "<img src=\"" + source + "\" style=\"position:absolute;top:0;width:100px;height:100px;left:" +
               std::to_string(left) + "px\">";
    };
    const std::string index = page("media/clock/pages/index.html", "<link rel=\"stylesheet\" href=\"../_static/style.css\">",
                                   img("../_static/yellow.png", 100) + img("linked.png", 200) +
                                       img("../../outside.png", 300) + img("escape.png", 400));
    CIEMngr* zone = webAt({0, 0, 600, 200}, index, widget);
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return loaded(zone) && near(pixel(50, 150), {0, 0, 255}); }, kLoadMs))
        << "the widget's stylesheet: " << pixel(50, 150);
    EXPECT_TRUE(waitFor([&] { return near(pixel(150, 50), {255, 255, 0}) && near(pixel(250, 50), {255, 255, 0}); }))
        << "one folder up: " << pixel(150, 50) << ", a link inside: " << pixel(250, 50);
    EXPECT_FALSE(near(pixel(350, 50), {255, 0, 255})) << "beside the widget: " << pixel(350, 50);
    EXPECT_FALSE(near(pixel(450, 50), {255, 0, 255})) << "a link out of the widget: " << pixel(450, 50);
}

}  // namespace
