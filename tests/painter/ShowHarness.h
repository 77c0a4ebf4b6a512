#pragma once
// What the painter tests add to the player harness: a show written by showkit.py, the screen's
// pixels, and waits on the fake channel manager's texts.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlayerHarness.h"
#include "platform/ChildProcess.h"

namespace painter_test {

using namespace lumora_test;

// Writes a show below `root` (showkit.py options); the schedule's path.
inline std::string writeShow(const std::string& root, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"python3", std::string(std::getenv("VITREL_SOURCE_DIR")) + "/tests/painter/showkit.py",
                                     root};
    argv.insert(argv.end(), options.begin(), options.end());
    platform::ChildProcess child;
    platform::ChildProcess::Options run;
    run.output = platform::ChildProcess::Stream::Capture;
    auto code = platform::ChildProcess::run(child, argv, run, 20s);
    if (!code || *code != 0) return {};
    std::string path = child.output();
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// The colour 0xRRGGBB of a screen pixel, or -1 without a display.
class ScreenPixels {
public:
    ScreenPixels() : m_display(XOpenDisplay(nullptr)) {}
    ~ScreenPixels() {
        if (m_display) XCloseDisplay(m_display);
    }
    long pixel(int x, int y) {
        if (!m_display) return -1;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return -1;
        long colour = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return colour;
    }
    // The colours 0xRRGGBB of a rectangle, row by row; empty without a display.
    std::vector<long> area(int x, int y, int width, int height) {
        std::vector<long> colours;
        if (!m_display) return colours;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, width, height, AllPlanes, ZPixmap);
        if (!image) return colours;
        colours.reserve(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                colours.push_back(static_cast<long>(XGetPixel(image, column, row) & 0xFFFFFF));
        XDestroyImage(image);
        return colours;
    }
    // Waits until every point shows its colour.
    bool waitFor(const std::vector<std::pair<std::pair<int, int>, long>>& points, std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            bool all = true;
            for (const auto& [at, colour] : points) all = all && pixel(at.first, at.second) == colour;
            if (all) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Waits until the point shows another colour than `colour`.
    bool waitAway(int x, int y, long colour, std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        while (pixel(x, y) == colour) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    Display* m_display;
};

// Texts the channel manager received that start with `head`.
inline auto textStarting(const std::string& head) {
    return [head](const Received& r) { return r.msg == platform::WM_COPYDATA && r.text.rfind(head, 0) == 0; };
}

}  // namespace painter_test
