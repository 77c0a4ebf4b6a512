#include "ZoneFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace zone_fixtures {

bool writePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type, bool alpha)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    if (!pixbuf)
        return false;
    gdk_pixbuf_fill(pixbuf, alpha ? rgba : (rgba | 0xFF));
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
    if (error)
        g_error_free(error);
    g_object_unref(pixbuf);
    return saved;
}

namespace {

bool launch(std::vector<std::string> pipeline)
{
    pipeline.insert(pipeline.begin(), {"gst-launch-1.0", "-q"});
    std::vector<char*> argv;
    for (std::string& part : pipeline)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (error)
        g_error_free(error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

bool makeClip(const std::string& path, const Clip& clip)
{
    char colour[32];
    g_snprintf(colour, sizeof colour, "foreground-color=0x%08X", 0xFF000000u | clip.rgb);
    std::vector<std::string> pipeline = {
        "videotestsrc", "pattern=solid-color", colour, "num-buffers=" + std::to_string(clip.frames), "!",
        "video/x-raw,width=" + std::to_string(clip.width) + ",height=" + std::to_string(clip.height) +
            ",framerate=" + std::to_string(clip.fps) + "/1",
        "!", "videoconvert", "!", "openh264enc", "!", "h264parse", "!", "mp4mux", "name=mux", "faststart=true", "!", "filesink",
        "location=" + path};
    if (clip.audio) {
        const int samples = clip.frames * 44100 / clip.fps;
        for (const char* part : {"audiotestsrc", "samplesperbuffer=1024"})
            pipeline.push_back(part);
        pipeline.push_back("num-buffers=" + std::to_string(samples / 1024));
        for (const char* part : {"!", "audioconvert", "!", "avenc_aac", "!", "mux."})
            pipeline.push_back(part);
    }
    return launch(pipeline) && std::filesystem::file_size(path) > 0;
}

bool makeTone(const std::string& path, int ms)
{
    const int buffers = std::max(1, ms * 44100 / 1000 / 1024);
    return launch({"audiotestsrc", "samplesperbuffer=1024", "num-buffers=" + std::to_string(buffers), "!",
                   "audioconvert", "!", "wavenc", "!", "filesink", "location=" + path});
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/zones-test-XXXXXX";
    m_path = g_mkdtemp(pattern) ? pattern : "";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zone_fixtures
