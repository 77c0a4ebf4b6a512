/*
 * Takes a reduced JPEG picture of the whole screen, normally on a thread of its own. Begin claims
 * the busy flag and starts the thread; CaptureFullScreen grabs the root window, scales it and
 * writes the file; a success is then reported through the main loop. The one shared state is the
 * atomic flag, which lets one Begin capture run at a time. CaptureFullScreen does not look at it
 * when called directly.
 */
#include "engine/ScreenCapture.h"

#include "PlayerLog.h"
#include "platform/Config.h"
#include "platform/DebugOutput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace lumora {

namespace {

// Set by Begin, and cleared by its thread after the file work or by Begin itself if no thread
// could be started.
std::atomic<bool> g_bCaptureBusy{false};

// These two lines go to the debugger output as they stand, without the player's prefix.
void directLog(const char* text)
{
    platform::writeDebugOutput(std::string("[Lumora] ") + text + "\n");
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16. An empty mask gives 0 instead of
// looping for ever.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The whole screen of the display (all monitors) as an RGB picture.
GdkPixbuf* grabScreen()
{
    // A connection of its own keeps the capture thread off the one GDK uses. The caller owns the
    // returned picture and must unref it.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        writeDebugLog(g_szLogPrefix, "CDisplayHandlesPool: GetDC failed");
        return nullptr;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    GdkPixbuf* picture = nullptr;
    if (!XGetWindowAttributes(display, root, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        writeDebugLog(g_szLogPrefix, "CDisplayHandlesPool: EnumDisplayMonitors failed");
    } else if (XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
        picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
        if (picture) {
            const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
            // Shifted down, each mask is also the channel's largest value: 0xF800 becomes 31.
            const unsigned long rm = image->red_mask >> rs, gm = image->green_mask >> gs, bm = image->blue_mask >> bs;
            guchar* pixels = gdk_pixbuf_get_pixels(picture);
            const int stride = gdk_pixbuf_get_rowstride(picture);
            for (int y = 0; y < image->height; ++y) {
                // Rows may be padded, so the offset uses the row stride and not three times the
                // width.
                guchar* row = pixels + y * stride;
                for (int x = 0; x < image->width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    // Stretches any channel depth to 0..255: with 5 bits, 31 gives 255 and 16
                    // gives 16 * 255 / 31 = 131. The fallback to 1 avoids dividing by zero when
                    // the visual has no mask.
                    row[x * 3] = static_cast<guchar>(((p >> rs) & rm) * 255 / (rm ? rm : 1));
                    row[x * 3 + 1] = static_cast<guchar>(((p >> gs) & gm) * 255 / (gm ? gm : 1));
                    row[x * 3 + 2] = static_cast<guchar>(((p >> bs) & bm) * 255 / (bm ? bm : 1));
                }
            }
        } else {
            writeDebugLog(g_szLogPrefix, "CaptureDesktop: CreateCompatibleBitmap failed");
        }
        XDestroyImage(image);
    } else {
        writeDebugLog(g_szLogPrefix, "CaptureDesktop: BitBlt failed");
    }
    XCloseDisplay(display);
    return picture;
}

}  // namespace

bool ScreenCapture::Busy()
{
    return g_bCaptureBusy;
}

bool ScreenCapture::CaptureFullScreen(const std::string& path)
{
    directLog("Start CaputreFullScreen");
    // The picture of the last capture goes first: a failed capture leaves none behind.
    g_unlink(path.c_str());
    GdkPixbuf* screen = grabScreen();
    bool written = false;
    if (screen) {
        const int width = gdk_pixbuf_get_width(screen), height = gdk_pixbuf_get_height(screen);
        // The longer side becomes kLongerSide and the other keeps the proportion: a 1920x1080
        // screen gets a height of 9/16 of it. The lower bound of 1 below keeps a very narrow
        // screen from rounding to nothing.
        const double s = static_cast<double>(kLongerSide) / std::max(width, height);
        const int w = std::max(1, static_cast<int>(std::lround(width * s)));
        const int h = std::max(1, static_cast<int>(std::lround(height * s)));
        GdkPixbuf* small = gdk_pixbuf_scale_simple(screen, w, h, GDK_INTERP_BILINEAR);
        // Written under another name in the same directory and then renamed, so a reader of path
        // never meets a half-written picture.
        const std::string part = path + ".part";
        if (small && gdk_pixbuf_save(small, part.c_str(), "jpeg", nullptr, "quality", "90", nullptr))
            written = g_rename(part.c_str(), path.c_str()) == 0;
        if (!written)
            g_unlink(part.c_str());
        if (small)
            g_object_unref(small);
        g_object_unref(screen);
    }
    directLog(written ? "Success to create Thumbnail" : "Failed to create Thumbnail");
    return written;
}

// True only says that the thread was started. The callback runs later and only if the picture was
// written; after a failed capture it is not called at all.
bool ScreenCapture::Begin(std::function<void()> written)
{
    bool idle = false;
    // Test and set in one step, so of two simultaneous callers just one goes on.
    if (!g_bCaptureBusy.compare_exchange_strong(idle, true)) {
        writeDebugLog(g_szLogPrefix, "[CHECK]\tThreadCaptureMerge is already working...\n");
        return false;
    }
    const std::string path = platform::Config::instance().workDir() + "/" + kFileName;
    try {
        std::thread([path, written = std::move(written)]() mutable {
            writeDebugLog(g_szLogPrefix, "ThreadCaptureMerge");
            const bool done = CaptureFullScreen(path);
            // Cleared before the callback is queued, so the callback itself may begin the next
            // capture.
            g_bCaptureBusy = false;
            if (!done)
                return;  // no picture: nothing to acknowledge
            // Acknowledged on the main loop's thread (an idle source never runs on this one).
            auto* call = new std::function<void()>(std::move(written));
            // The heap copy of the callback belongs to the source from here on: it runs once, and
            // the destroy function deletes it even if the source is removed before running.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        }).detach();
    } catch (const std::system_error&) {
        // No thread exists to clear the flag; left set, it would block all later captures.
        g_bCaptureBusy = false;
        writeDebugLog(g_szLogPrefix, "[ERROR]\tBeginCaptureThread _beginthreadex is failed");
        return false;
    }
    return true;
}

}  // namespace lumora
