#pragma once
// The Flash player on the Flash engine (Ruffle's web build) inside a browser: a page of the
// zone's own hosts the engine, and the zone drives it by script. The browser serves the engine's
// files and the movie's own folder and nothing else; movies get no script access to the page,
// open no addresses and never go full screen.
//
// The page starts loading when the control is made, so the engine is ready by the time the first
// movie is due; what the zone asks before that waits for the page. A movie the engine cannot run
// (not a Flash movie, cut short, or one the engine gives up on) is logged in one line and leaves
// the zone in its colour with the engine idle; a crashed page is loaded once more with the movie
// it showed.

#include "FlashControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class WebKitBrowser;
typedef struct _cairo cairo_t;

class RuffleControl : public FlashControl {
public:
    // The real control for a zone (the zones' default factory): null without the engine's files
    // or without a display.
    static std::unique_ptr<FlashControl> make(bool transparent);

    RuffleControl(const std::string& engineFolder, bool transparent);
    ~RuffleControl() override;

    GtkWidget* widget() override;
    void setBackgroundColor(uint32_t rgb) override;
    void setScale(const std::string& mode) override;
    bool loadMovie(const std::string& path) override;
    void rewind() override;
    void play() override;
    void stopPlay() override;

    // The engine has shown the first frame of the movie loaded last (benchmarks and tests).
    void onMovieShown(std::function<void()> shown) { m_shown = std::move(shown); }
    bool engineReady() const { return m_ready; }

private:
    void send(const std::string& script);
    void onMessage(const std::string& text);
    void onCrashed();
    std::string hostPage() const;
    void paintBackdrop(cairo_t* cr) const;

    std::unique_ptr<WebKitBrowser> m_browser;
    GtkWidget* m_frame = nullptr;  // the backdrop with the view over it: the zone's widget
    uint32_t m_rgb = 0;
    bool m_hasBackground = false;
    bool m_transparent;
    bool m_ready = false;
    bool m_reloadedAfterCrash = false;
    std::vector<std::string> m_pending;
    // What the page is told again after it was loaded once more.
    std::string m_background;
    std::string m_scale = "showAll";
    std::string m_movieUrl;
    std::string m_moviePath;
    std::function<void()> m_shown;
};
