#include "CIEMngr.h"

#include "DocumentRecords.h"
#include "GraphicsDevice.h"
#include "PlayerLog.h"
#include "WebKitBrowser.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace {

CListZone::Traits webTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_nWebTimerId;
    traits.idsPerZone = 5;  // duration, start delay, busy, close wait, refresh
    // A page that cannot be shown arms no timers.
    traits.rules.contentFirst = true;
    return traits;
}

// Pages of the disk are shown whether or not the PC is online.
bool isLocal(const std::string& path)
{
    return !WebKitBrowser::localPath(path).empty();
}

}  // namespace

CIEMngr::Services CIEMngr::defaultServices()
{
    Services services;
    services.browser = [](const WebBrowser::Options& options) { return WebKitBrowser::make(options); };
    services.online = [] { return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE; };
    return services;
}

CIEMngr::CIEMngr(ZoneHost& host, int, Services services)
    : CListZone(host, webTraits()), m_services(std::move(services)), m_hostWnd(host)
{
}

CIEMngr::~CIEMngr()
{
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_browser.reset();
    m_hostWnd.destroy();
}

bool CIEMngr::OnCreate()
{
    WebBrowser::Options options;
    options.hideScrollBars = true;
    options.withoutGpu = !GraphicsDevice::present();
    m_browser = m_services.browser ? m_services.browser(options) : nullptr;
    if (!m_browser) {
        writeDebugLog(g_szLogPrefix, " : Fail to create ActiveX of IEBrowser");
        m_bControlReady = false;
        return false;
    }
    if (m_host.surface() && m_browser->widget()) {
        m_clip = gtk_layout_new(nullptr, nullptr);
        gtk_layout_put(GTK_LAYOUT(m_clip), m_browser->widget(), 0, 0);
        gtk_widget_show(m_browser->widget());
    }
    if (!m_hostWnd.createWith(m_rcZone, m_clip)) {
        writeDebugLog(g_szLogPrefix, " : Fail to create a host window for IEBrowser!");
        m_bControlReady = false;
        return false;
    }
    m_hostWnd.parkAt(m_rcZone.left, m_rcZone.top);
    placeBrowser(0, 0);
    WebBrowser::Events events;
    events.committed = [this] {
        // The page has begun to arrive: while it loads, the busy timer watches for its end.
        if (m_browser->busy() && !m_bBusyArmed && m_timers) {
            m_timers->set(m_tmBusy, kBusyMs);
            m_bBusyArmed = true;
        }
    };
    events.finished = [this] { bisIEPlaying = true; };
    events.failed = [this](const std::string& why) { onLoadFailed(why); };
    events.crashed = [this] { onCrashed(); };
    m_browser->setEvents(std::move(events));
    m_bControlReady = true;
    m_bOnline = m_bWasOnline = false;
    return true;
}

void CIEMngr::OnDestroy()
{
    if (m_browser)
        m_browser->setEvents({});
}

bool CIEMngr::Init(stRegion* region)
{
    if (!m_bControlReady)
        return false;
    if (!CListZone::Init(region))
        return false;
    m_tmBusy = extraTimerId(0);
    m_tmCloseWait = extraTimerId(1);
    m_tmRefresh = extraTimerId(2);
    m_bBusyArmed = m_bCloseWaitArmed = m_bRefreshArmed = false;
    m_bClosed = false;
    return true;
}

bool CIEMngr::Play()
{
    if (!m_bControlReady || m_bClosed)
        return false;
    if (!m_machine.play())
        return false;
    if (!m_wnd.visible())
        m_wnd.show();
    if (!m_hostWnd.visible())
        m_hostWnd.show();
    return true;
}

bool CIEMngr::PlayNext()
{
    return m_machine.playNext();
}

ContentListMachine::Start CIEMngr::playContent(size_t index)
{
    if (!PlayContent(mediaContent(index))) {
        bisIEPlaying = false;
        return ContentListMachine::Start::NotNow;
    }
    m_shownIndex = index;
    armRefresh();
    bisIEPlaying = true;
    return ContentListMachine::Start::Shown;
}

void CIEMngr::armRefresh()
{
    // The content's refreshTime stays as the document has it: the period is the zone's own.
    if (m_bRefreshArmed || !m_timers)
        return;
    m_timers->set(m_tmRefresh, kRefreshSeconds * 1000);
    m_bRefreshArmed = true;
}

bool CIEMngr::PlayContent(const stContent* content)
{
    if (!content || content->path.empty())
        return false;
    m_bOnline = m_services.online && m_services.online();
    writeDebugLog(g_szLogPrefix, "%s", m_bOnline ? "Online" : "Offline");
    const bool reachable = m_bOnline || isLocal(content->path);
    if (reachable && (content->path != m_strCurrentUrl || !m_bWasOnline || m_bFailed)) {
        if (!m_browser->navigate(content->path, content->siteFolder)) {
            writeDebugLog(g_szLogPrefix, "Fail to IE Browser Load .");
            writeDebugLog(g_szLogPrefix, " : Address not shown: %s", content->path.c_str());
            m_bWasOnline = reachable;
            return false;
        }
        m_bFailed = false;
        m_bReloadedAfterCrash = false;
        placeBrowser(content->scrollX, content->scrollY);
        showWindows();
        // No zoom is the page's own size, whatever the content before asked for.
        if (content->zoom != 0)
            SetZoom(content->zoom);
        else
            m_browser->setZoom(1.0);
    } else {
        // Offline, or the page on screen already: it stays.
        showWindows();
    }
    m_strCurrentUrl = content->path;
    m_bWasOnline = reachable;
    return true;
}

bool CIEMngr::SetZoom(uint32_t percent)
{
    if (!m_browser)
        return false;
    m_browser->setZoom(percent / 100.0);
    return true;
}

void CIEMngr::placeBrowser(uint32_t scrollX, uint32_t scrollY)
{
    // The browser is larger than the zone by the offsets and the edges, and moved up and left
    // by the offsets: the zone shows the page from (scrollX, scrollY) on.
    const int x = static_cast<int>(std::min<uint32_t>(scrollX, 1u << 20));
    const int y = static_cast<int>(std::min<uint32_t>(scrollY, 1u << 20));
    m_rcBrowser = {-x, -y, x + m_rcZone.width + kEdge, y + m_rcZone.height + kEdge};
    if (m_clip && m_browser && m_browser->widget()) {
        // The edges are where a browser keeps its frame and scroll bars; WebKit draws neither, so
        // its view ends with the zone: a page made for the region's size fills it to its right and
        // bottom edges (and GPU compositing, which draws a view that overhangs its container
        // there shifted, stays exact).
        gtk_layout_move(GTK_LAYOUT(m_clip), m_browser->widget(), m_rcBrowser.left, m_rcBrowser.top);
        gtk_widget_set_size_request(m_browser->widget(), m_rcBrowser.width - kEdge, m_rcBrowser.height - kEdge);
    }
}

void CIEMngr::showWindows()
{
    m_wnd.move(m_rcZone);
    m_hostWnd.move(m_rcZone);
}

void CIEMngr::parkWindows()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    m_hostWnd.parkAt(m_rcZone.left, m_rcZone.top);
}

void CIEMngr::stopPlay()
{
    parkWindows();
    m_shownIndex.reset();
}

void CIEMngr::listEnded()
{
    if (!postToMain(WM_CNVSLOOP))
        bisIEPlaying = false;
}

bool CIEMngr::Stop()
{
    // The page stays on screen until the zone closes: a canvas that repeats shows no gap.
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    if (!m_bControlReady)
        return false;
    m_machine.stop();
    if (m_bRefreshArmed && m_timers)
        m_timers->kill(m_tmRefresh);
    m_bRefreshArmed = false;
    return true;
}

bool CIEMngr::Close()
{
    parkWindows();
    m_machine.detach();
    if (m_timers) {
        if (m_bRefreshArmed)
            m_timers->kill(m_tmRefresh);
        if (m_bBusyArmed)
            m_timers->kill(m_tmBusy);
    }
    m_bRefreshArmed = m_bBusyArmed = false;
    m_strCurrentUrl = "about:blank";
    bisIEPlaying = true;
    if (m_bClosed || m_bCloseWaitArmed)
        return true;
    if (m_browser && m_browser->busy()) {
        // Nothing of the page is needed any more: its load is stopped, and the zone goes once
        // the browser has settled.
        m_browser->stop();
        if (m_timers)
            m_timers->set(m_tmCloseWait, kCloseWaitMs);
        m_bCloseWaitArmed = true;
        m_nCloseWaitTicks = 0;
        writeDebugLog(g_szLogPrefix, "Waiting for a IE viewer!");
        return true;
    }
    Destroy();
    return true;
}

void CIEMngr::Destroy()
{
    m_machine.detach();
    if (m_browser)
        m_browser->setEvents({});
    m_browser.reset();
    m_hostWnd.destroy();
    m_clip = nullptr;
    DestroyWindow();
    m_bControlReady = false;
    m_bClosed = true;
}

void CIEMngr::OnTimer(uint32_t id)
{
    if (id == m_tmBusy && m_bBusyArmed) {
        if (m_browser && m_browser->busy())
            return;
        if (m_timers)
            m_timers->kill(m_tmBusy);
        m_bBusyArmed = false;
        writeDebugLog(g_szLogPrefix, "UpdateURL() of m_tmBusy");
        return;
    }
    if (id == m_tmCloseWait && m_bCloseWaitArmed) {
        const bool gaveUp = ++m_nCloseWaitTicks * kCloseWaitMs >= kCloseWaitLimitMs;
        if (m_browser && m_browser->busy()) {
            if (!gaveUp) {
                writeDebugLog(g_szLogPrefix, "Waiting for a IE viewer!");
                return;
            }
            // Its web process goes with the browser.
            writeDebugLog(g_szLogPrefix, " : The page did not settle in %u ms: the zone closes without waiting",
                          kCloseWaitLimitMs);
        }
        if (m_timers)
            m_timers->kill(m_tmCloseWait);
        m_bCloseWaitArmed = false;
        Destroy();
        return;
    }
    if (id == m_tmRefresh && m_bRefreshArmed) {
        // Loads the page on screen again only when it was last shown offline, or did not load.
        // In a gap the list already points at the next content, whose time has not come: the
        // zone stays parked.
        if (m_shownIndex)
            PlayContent(mediaContent(*m_shownIndex));
        return;
    }
    m_machine.onTimer(id);
}

void CIEMngr::onLoadFailed(const std::string& why)
{
    writeDebugLog(g_szLogPrefix, "Fail to IE Browser Load .");
    writeDebugLog(g_szLogPrefix, " : %s", why.c_str());
    // The watchdog withholds the heartbeat until a later page loads; the refresh tries again.
    bisIEPlaying = false;
    m_bFailed = true;
}

void CIEMngr::onCrashed()
{
    if (m_bClosed || m_strCurrentUrl.empty() || m_strCurrentUrl == "about:blank")
        return;
    if (!m_bReloadedAfterCrash) {
        m_bReloadedAfterCrash = true;
        writeDebugLog(g_szLogPrefix, " : Loading the page again: %s", m_strCurrentUrl.c_str());
        m_browser->reload();
        return;
    }
    // A page that takes its process down twice is not loaded again until its content comes back.
    writeDebugLog(g_szLogPrefix, " : The page crashed again and stays empty: %s", m_strCurrentUrl.c_str());
    bisIEPlaying = false;
}
