#pragma once
// The top-level windows of the X display ($DISPLAY) as a test sees them: the viewable ones by
// title, their rectangle and pixels, and maps as they happen (events, so that a short-lived
// window is not missed).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class ScreenWindows {
public:
    struct Shown {
        Window id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        std::string title;
    };

    ScreenWindows() : m_display(XOpenDisplay(nullptr)) {
        // A window may go between listing and asking about it: its errors are no failure here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (m_display) XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    }
    ~ScreenWindows() {
        if (m_display) XCloseDisplay(m_display);
    }
    ScreenWindows(const ScreenWindows&) = delete;
    ScreenWindows& operator=(const ScreenWindows&) = delete;

    bool ok() const { return m_display != nullptr; }

    // The viewable top-level window whose title contains `part`.
    std::optional<Shown> find(const std::string& part) {
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<Shown> found;
        for (unsigned i = count; i-- > 0 && !found;) found = describe(children[i], part);
        if (children) XFree(children);
        return found;
    }

    // Waits for a window whose title contains `part` to be viewable: one that is already, or the
    // next one mapped.
    std::optional<Shown> waitMapped(const std::string& part, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        if (auto shown = find(part)) return shown;
        while (waitEvent(deadline)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != MapNotify) continue;
            if (auto shown = describe(event.xmap.window, part)) return shown;
        }
        return find(part);
    }

    // Waits until no viewable window has a title that contains `part`.
    bool waitGone(const std::string& part, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (find(part)) {
            if (!waitEvent(deadline)) return !find(part);
            XEvent event;
            XNextEvent(m_display, &event);
        }
        return true;
    }

    // Pixels of the window's rectangle on screen, as 0xRRGGBB, row by row.
    std::vector<unsigned long> pixels(const Shown& shown) {
        std::vector<unsigned long> colours;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), shown.x, shown.y,
                                  static_cast<unsigned>(shown.width), static_cast<unsigned>(shown.height), AllPlanes, ZPixmap);
        if (!image) return colours;
        for (int row = 0; row < shown.height; ++row)
            for (int column = 0; column < shown.width; ++column) colours.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
        XDestroyImage(image);
        return colours;
    }
    // Pixels of the rectangle that are nearly black (drawn text).
    size_t darkPixels(const Shown& shown) {
        size_t n = 0;
        for (unsigned long c : pixels(shown))
            if (((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60) ++n;
        return n;
    }
    unsigned long pixel(int x, int y) {
        Shown one;
        one.x = x;
        one.y = y;
        one.width = one.height = 1;
        auto p = pixels(one);
        return p.empty() ? 0xFFFFFFFF : p[0];
    }
    int screenWidth() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int screenHeight() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }

private:
    std::optional<Shown> describe(Window window, const std::string& part) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
        char* name = nullptr;
        if (!XFetchName(m_display, window, &name) || !name) return std::nullopt;
        std::string title = name;
        XFree(name);
        if (title.find(part) == std::string::npos) return std::nullopt;
        return Shown{window, attributes.x, attributes.y, attributes.width, attributes.height, title};
    }
    // True when an event is queued before the deadline.
    bool waitEvent(std::chrono::steady_clock::time_point deadline) {
        while (!XPending(m_display)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
        return true;
    }

    Display* m_display;
};
