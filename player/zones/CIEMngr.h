#pragma once
// The web zone (region type 5, "Web" and "Widget" lists): one page after the other in a browser
// over the zone, without border and scroll bars, shifted by the content's offsets and zoomed.
// Pages on the network are loaded only while the PC is online: offline, the page on screen stays,
// and a refresh every 10 s loads it once the PC is online again (only the page on screen: a zone
// parked in a gap stays parked until the next content's time). The same page twice in a row is
// not reloaded. A page that does not load is logged, clears the watchdog's bisIEPlaying until a
// later page loads, and is tried again at the next refresh; the list goes on by its durations.
// A crashed web process (or one WebKit ended for its memory) is logged and its page loaded once
// more; a second time the zone stays empty.
//
// CPainter: new -> Create(rect) -> Init(region) -> [SetTrig] -> Play ... Stop -> Close -> delete
// once IsClosed() (Close waits for the browser to be idle, kCloseWaitLimitMs at most).

#include "CListZone.h"
#include "CanvasZone.h"
#include "WebBrowser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

class CIEMngr : public CListZone, public CanvasZone {
public:
    static constexpr uint32_t kRefreshSeconds = 10;
    static constexpr uint32_t kBusyMs = 1000;
    static constexpr uint32_t kCloseWaitMs = 100;
    // A page that does not settle after its load was stopped (a script that never ends keeps it
    // loading) is waited for this long; then the zone goes with its browser all the same.
    static constexpr uint32_t kCloseWaitLimitMs = 3000;
    // The pixels added to each side of the browser beyond the zone, which keep its own edges
    // outside the zone.
    static constexpr int kEdge = 16;

    // What the zone needs from outside: a browser, and whether the PC is online.
    struct Services {
        WebBrowser::Factory browser;
        std::function<bool()> online;
    };
    static Services defaultServices();

    explicit CIEMngr(ZoneHost& host, int regionType = 5, Services services = defaultServices());
    ~CIEMngr() override;

    bool Init(stRegion* region);
    bool Play();
    bool PlayNext();
    bool Stop();
    bool Close();
    bool IsClosed() const override { return m_bClosed; }
    bool SetZoom(uint32_t percent);

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    const std::string& currentUrl() const { return m_strCurrentUrl; }
    bool online() const { return m_bOnline; }
    // Where the browser stands inside the zone (its offset is the content's scroll offsets).
    const ZoneRect& browserRect() const { return m_rcBrowser; }
    const ZoneWindow& hostWindow() const { return m_hostWnd; }
    WebBrowser* browser() const { return m_browser.get(); }

protected:
    bool OnCreate() override;
    void OnTimer(uint32_t id) override;
    void OnDestroy() override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;
    void listEnded() override;

private:
    bool PlayContent(const stContent* content);
    void placeBrowser(uint32_t scrollX, uint32_t scrollY);
    void parkWindows();
    void showWindows();
    void Destroy();
    void armRefresh();
    void onLoadFailed(const std::string& why);
    void onCrashed();

    Services m_services;
    std::unique_ptr<WebBrowser> m_browser;
    ZoneWindow m_hostWnd;          // the popup host over the zone; its client area clips the browser
    GtkWidget* m_clip = nullptr;   // that client area
    bool m_bControlReady = false;
    std::string m_strCurrentUrl;
    bool m_bOnline = false;
    bool m_bWasOnline = false;
    bool m_bFailed = false;        // the page on screen did not load
    bool m_bReloadedAfterCrash = false;
    ZoneRect m_rcBrowser;
    uint32_t m_tmBusy = 0;
    uint32_t m_tmCloseWait = 0;
    uint32_t m_tmRefresh = 0;
    bool m_bBusyArmed = false;
    bool m_bCloseWaitArmed = false;
    uint32_t m_nCloseWaitTicks = 0;
    bool m_bRefreshArmed = false;
    // The content whose page is on screen; none while the zone is parked (in a gap, after the list).
    std::optional<size_t> m_shownIndex;
};
