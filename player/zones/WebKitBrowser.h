#pragma once
// A browser on WebKit2GTK for untrusted pages: it opens no windows, downloads nothing, asks
// nobody for permissions, shows no dialogs or menus, goes to no other scheme than http(s),
// about: and its own local folder, and reaches local files only through LocalFolders. The page
// it was told to load is its own origin (WebGrants): neither the page nor a redirect takes it to
// a loopback, link-local or private address outside that origin (AddressRules); the requests
// that its web process refuses are logged here.

#include "LocalFolders.h"
#include "WebBrowser.h"

#include <cstdint>

#include <memory>

typedef struct _WebKitWebView WebKitWebView;

class WebKitBrowser : public WebBrowser {
public:
    explicit WebKitBrowser(const Options& options);
    ~WebKitBrowser() override;

    // The real browser for a zone (the zones' default factory).
    static std::unique_ptr<WebBrowser> make(const Options& options);

    GtkWidget* widget() override;
    void setEvents(Events events) override { m_events = std::move(events); }
    bool navigate(const std::string& address, const std::string& siteFolder) override;
    void stop() override;
    void reload() override;
    bool busy() const override;
    void setZoom(double level) override;
    void runScript(const std::string& script) override;
    // What an opaque view shows where its page draws nothing, from its first frame on (before any
    // page has arrived); 0xRRGGBB.
    void setBackgroundColor(uint32_t rgb);

    // Local folders of the zone's own (the Flash engine serves its page and movies here).
    LocalFolders::Mount& mount() { return m_mount; }
    // Loads an address as it stands (one of the mount's).
    void load(const std::string& uri);

    // The local file a page address names ("/a/b.html", "file:///a/b.html"), or "".
    static std::string localPath(const std::string& address);

private:
    friend struct WebKitBrowserSignals;
    bool allowed(const std::string& uri) const;

    WebKitWebView* m_view = nullptr;
    LocalFolders::Mount m_mount;
    Events m_events;
    bool m_failedThisLoad = false;
    bool m_loadAsked = false;  // load events are the browser's own only from its first load on
    std::string m_ownUri;      // the address the browser was told to load last: its own origin
    uint64_t m_grant = 0;      // that origin's grant (WebGrants)
};
