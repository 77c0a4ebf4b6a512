#pragma once
// What a web or Flash zone asks of its browser: load an address, tell how loading goes, stop,
// zoom, run a script of the zone's own. WebKitBrowser is the real one; tests give zones a browser
// of their own through the zone's factory.

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

class WebBrowser {
public:
    struct Options {
        bool transparent = false;      // the page's own transparent parts show what lies below
        bool hideScrollBars = false;   // pages are shown without scroll bars
        bool scriptMessages = false;   // the zone's own page may post texts to the zone
        bool withoutGpu = false;       // the view is drawn in software, without GPU compositing
    };
    // Each runs on the main loop; none is called after the browser is deleted.
    struct Events {
        std::function<void()> committed;                              // a new page has begun to arrive
        std::function<void()> finished;                               // the page has loaded
        std::function<void(const std::string& why)> failed;           // the page did not load
        std::function<void()> crashed;                                // the page's process ended
        std::function<void(const std::string& text)> message;         // from the zone's own page
    };
    using Factory = std::function<std::unique_ptr<WebBrowser>(const Options&)>;

    virtual ~WebBrowser() = default;

    // The widget that shows the page; null without a display.
    virtual GtkWidget* widget() = 0;
    virtual void setEvents(Events events) = 0;
    // http(s) and about: addresses, or a local page (an absolute path or a file: URL) served
    // from its own folder, or from `siteFolder` (a widget's whole folder) when it lies below it.
    // False when the address is refused (nothing is loaded).
    virtual bool navigate(const std::string& address, const std::string& siteFolder) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual bool busy() const = 0;
    // 1.0 is the page's own size.
    virtual void setZoom(double level) = 0;
    virtual void runScript(const std::string& script) = 0;
};
