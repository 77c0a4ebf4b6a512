#pragma once
// What the painter tests add to the player harness: a show written by showkit.py, the screen's
// pixels, and waits on the fake channel manager's texts.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Adds to the first canvas of the show below `root` a folder region whose package the extractor
// (a script in the player's working folder `workDir`) unpacks in `seconds`.
inline void addSlowPackage(const std::string& root, const std::string& workDir, int seconds) {
    std::string canvas;
    {
        std::ifstream in(root + "/Canvas/lobby.cts");
        canvas.assign(std::istreambuf_iterator<char>(in), {});
    }
    canvas.insert(canvas.rfind("</Canvas>"),
                  "<Region X=\"0\" Y=\"540\" Width=\"960\" Height=\"540\" Z=\"2\"><Media Type=\"TouchFolder\">"
                  "<BkColor>0</BkColor><Repeat>NONE</Repeat><TransParency>false</TransParency>"
                  "<Content StartTime=\"0\" Duration=\"30\"><Mediaidx>1</Mediaidx><Name>slow.tc</Name>"
                  "<FilePath>C:\\Work\\slow.tc</FilePath><FileSize>4</FileSize><StartFile>start.txt</StartFile>"
                  "<Aspect>FIT</Aspect><TrEffect>0</TrEffect><Mute>false</Mute><Volume>50</Volume>"
                  "<PlayTime>0</PlayTime></Content></Media></Region>");
    std::ofstream(root + "/Canvas/lobby.cts") << canvas;
    std::ofstream(root + "/Media/slow.tc") << "slow";
    const std::string extractor = workDir + "/Pellix";
    std::ofstream(extractor) << "#!/bin/sh\nsleep " << seconds
                             << "\nmkdir -p \"$2/slow\"\necho page.html > \"$2/slow/start.txt\"\n";
    std::filesystem::permissions(extractor, std::filesystem::perms::owner_all);
}

// Whether a visible X window of this exact title is on the display.
inline bool windowVisible(const std::string& title) {
    platform::ChildProcess search;
    platform::ChildProcess::Options quiet;
    quiet.output = platform::ChildProcess::Stream::Capture;
    auto code = platform::ChildProcess::run(search, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                                            quiet, 5s);
    return code && *code == 0;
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

    // Waits until the point shows `colour` give or take `tolerance` in each channel (a picture
    // brought on by a transition may be blended a shade off).
    bool waitNear(int x, int y, long colour, std::chrono::milliseconds limit, int tolerance = 4) {
        auto near = [&](long seen) {
            if (seen < 0) return false;
            for (int shift : {0, 8, 16})
                if (std::abs(((seen >> shift) & 0xFF) - ((colour >> shift) & 0xFF)) > tolerance) return false;
            return true;
        };
        auto deadline = Clock::now() + limit;
        while (!near(pixel(x, y))) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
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

// A window of another program that reads every message and never answers (hung_window.py).
class HungWindow {
public:
    HungWindow(const std::string& runDir, const std::string& title) {
        platform::ChildProcess::Options options;
        options.output = platform::ChildProcess::Stream::Capture;
        m_child.start({"python3", std::string(std::getenv("VITREL_SOURCE_DIR")) + "/tests/painter/hung_window.py", runDir,
                       title},
                      options);
        m_listening = waitFor("LISTENING", 10s);
    }
    ~HungWindow() { m_child.terminate(2000ms); }
    bool listening() const { return m_listening; }
    // Waits until a line of what it read holds `text`.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            m_child.wait(0ms);
            if (m_child.output().find(text) != std::string::npos) return true;
            if (Clock::now() >= deadline || m_child.ended()) return false;
            m_child.wait(20ms);
        }
    }

private:
    platform::ChildProcess m_child;
    bool m_listening = false;
};

// Texts the channel manager received that start with `head`.
inline auto textStarting(const std::string& head) {
    return [head](const Received& r) { return r.msg == platform::WM_COPYDATA && r.text.rfind(head, 0) == 0; };
}

}  // namespace painter_test
