/*
 * Shows one value from a data server as a line of text and keeps it up to date. Init picks a key
 * from the shared records or registers for one, and FetchValue gets the first value. Once Show has
 * armed the refresh timer, OnTimer starts RefreshValue, or asks for a key again while there is
 * none. Answers reach the screen through Relayout and the shared record through storeValue, so a
 * later zone with the same number can start from them. cancelRequests ends whatever is still
 * pending.
 */
#include "CDataService.h"

#include "DataServiceItems.h"
#include "DataServiceKeys.h"
#include "ContentListMachine.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"

#include <glib.h>

namespace {

constexpr int kSlowestPeriodMs = 110;
constexpr int kFastestPeriodMs = 10;

// The zone's shared record, or null outside a channel window (or with a number out of range).
stDataServiceContent* record(int index)
{
    // Callers hold g_csDataService while they use the returned pointer, since other zones read and
    // write the same records.
    if (!g_pDataServiceItems || index < 0 || index >= kDataServiceItems)
        return nullptr;
    return &(*g_pDataServiceItems)[static_cast<size_t>(index)];
}

// A key belongs to a server, so address and port decide and the service name does not matter.
bool sameServer(const stDataServiceContent& a, const stDataServiceContent& b)
{
    return a.serverIP == b.serverIP && a.serverPort == b.serverPort;
}

// A copy of the content's own fields; the key, the values and the number are the record's.
void copyContent(stDataServiceContent& to, const stDataServiceContent& from)
{
    // The assignment below overwrites the whole record, so the three fields to keep are saved
    // first.
    const std::string key = to.serverKey;
    const auto values = to.values;
    const int32_t index = to.serviceIndex;
    to = from;
    to.serverKey = key;
    to.values = values;
    to.serviceIndex = index;
}

}  // namespace

CDataService::~CDataService()
{
    cancelRequests();
}

// Each handle is zeroed once it is cancelled, so a second call, from OnDestroy and then the
// destructor, does nothing more. The pause callback holds a bare this pointer and must be gone
// before the object is.
void CDataService::cancelRequests()
{
    m_restClient.cancel();
    if (m_keyTicket)
        DataServiceKeys::instance().cancel(m_keyTicket);
    m_keyTicket = 0;
    if (m_retryPause)
        g_source_remove(m_retryPause);
    m_retryPause = 0;
    m_bRefreshing = false;
}

bool CDataService::Init(stRegion* region, double scale)
{
    const bool hasContent = initCommon(region, scale, TextFont::SizeRule::CellPixels);
    m_pDS = nullptr;
    if (hasContent) {
        auto records = region->ptrContent.records<stDataServiceContent>();
        // Borrowed, not owned: later fetches and refreshes read through this pointer, so the
        // region's record must outlive them.
        m_pDS = records.empty() ? nullptr : &records[0];
    }
    // Speed 4 gives 110 - 40 = 70 ms per pixel. Speed 10 gives the fastest period, 10 ms; speed 11
    // would give 0 and divide by zero below, so it is raised to 10.
    int period = kSlowestPeriodMs - 10 * (m_pFirstContent ? m_pFirstContent->speed : 0);
    if (period < kFastestPeriodMs) {
        writeDebugLog(g_szLogPrefix, " : Zenthar speed %d gives a scroll period of %d ms: %d ms is used",
                      m_pFirstContent->speed, period, kFastestPeriodMs);
        period = kFastestPeriodMs;
    }
    m_fPixelsPerMs = 1.0 / period;
    takeTimerIds(5);
    m_bRefreshArmed = false;
    m_bOpened = false;
    m_bValueReady = false;
    m_nLayouts = 0;
    m_arLines.assign(1, std::string());
    if (!m_pDS) {
        layoutLines();
        return false;
    }
    armTimer(m_tmIsOpened, kOpenCheckMs, m_bIsOpenedArmed);

    bool registering = false;
    {
        // The old record is compared before copyContent replaces its service, columns and server.
        // The lock ends with this block, ahead of the layout and the requests, because storeValue
        // and keyArrived take it themselves.
        std::lock_guard lock(g_csDataService);
        stDataServiceContent* own = record(m_nServiceIndex);
        // The last value of the same service and columns shows until the zone's own comes.
        if (own && own->serviceName == m_pDS->serviceName && own->selectColumn == m_pDS->selectColumn)
            m_arLines[0] = own->values[0];
        m_strKey.clear();
        if (own && !own->serverKey.empty() && sameServer(*own, *m_pDS)) {
            m_strKey = own->serverKey;
        } else if (g_pDataServiceItems) {
            // Another zone of the same server already holds a key of this player.
            for (const stDataServiceContent& other : *g_pDataServiceItems)
                if (!other.serverKey.empty() && sameServer(other, *m_pDS)) {
                    m_strKey = other.serverKey;
                    break;
                }
        }
        if (own) {
            copyContent(*own, *m_pDS);
            // This also clears a key kept from a different server when no matching one was found.
            own->serverKey = m_strKey;
        }
        registering = m_strKey.empty();
    }
    m_strCurrentText = m_pDS->text;
    layoutLines();
    if (registering)
        RequestKeyRetry();
    else
        FetchValue();
    return true;
}

void CDataService::RequestKeyRetry()
{
    // One registration at a time: a refresh tick during a pending one changes nothing.
    if (m_keyTicket || !m_pDS)
        return;
    m_keyTicket = DataServiceKeys::instance().request(*m_pDS, [this](const std::string& key) {
        m_keyTicket = 0;
        keyArrived(key);
    });
}

void CDataService::keyArrived(const std::string& key)
{
    if (key.empty()) {
        // No key after every try: the content's text, and a new registration at each refresh.
        if (!m_bValueReady) {
            m_arLines.assign(1, m_strCurrentText);
            Relayout(false, nullptr);
        }
        return;
    }
    m_strKey = key;
    {
        std::lock_guard lock(g_csDataService);
        if (stDataServiceContent* own = record(m_nServiceIndex))
            own->serverKey = key;
    }
    // With a value already on screen the new key waits for the next refresh tick.
    if (!m_bValueReady)
        FetchValue();
}

void CDataService::FetchValue()
{
    if (m_strKey.empty()) {
        writeDebugLog(g_szLogPrefix, "key has no length");
        return;
    }
    m_restClient.GetDataValue(m_strKey, *m_pDS, [this](const std::string& body) {
        // An error page is never a value, neither at the first fetch nor later.
        if (!body.empty() && body.find(kErrorPage) == std::string::npos) {
            m_arLines.assign(1, body);
            m_strCurrentText = body;
            m_bValueReady = true;
            storeValue();
            // Read before m_bOpened is set, which also keeps the open check from putting the
            // fallback text over the value.
            const bool firstValue = !m_bOpened;
            m_bOpened = true;
            Relayout(false, firstValue ? "Zenthar" : "Data");
        } else {
            writeDebugLog(g_szLogPrefix, "Fail: text data have no length");
            m_arLines.assign(1, m_strCurrentText);
            Relayout(false, nullptr);
        }
    });
}

void CDataService::RefreshValue(int attempt)
{
    // Stays true through the pauses between tries, when no request is running, so a refresh tick
    // cannot start a second chain.
    m_bRefreshing = true;
    m_restClient.GetDataValue(m_strKey, *m_pDS, [this, attempt](const std::string& body) {
        if (!body.empty() && body.find(kErrorPage) == std::string::npos) {
            if (body == m_strCurrentText) {
                // Nothing changed: no layout, the flow goes on.
                m_bRefreshing = false;
                return;
            }
            m_arLines.assign(1, body);
            m_strCurrentText = body;
            m_bValueReady = true;
            m_bOpened = true;
        }
        if (!m_arLines.empty() && !m_arLines[0].empty())
            storeValue();
        // Only an empty answer is tried again.
        if (!body.empty()) {
            m_bRefreshing = false;
            Relayout(true, "Data");
            return;
        }
        // Attempts count from 0, so with kTries = 10 the attempt numbered 9 is the last. The text
        // on screen stays, and the next refresh tick starts again from 0.
        if (attempt + 1 >= kTries) {
            m_bRefreshing = false;
            return;
        }
        // The next try after a short pause, so the loop never waits for the server.
        m_retryPause = g_timeout_add(kPauseMs, [](gpointer data) {
            auto* self = static_cast<CDataService*>(data);
            // Cleared first, because returning G_SOURCE_REMOVE destroys the source and
            // cancelRequests must not remove its id again.
            self->m_retryPause = 0;
            self->RefreshValue(self->m_nRefreshAttempt);
            return G_SOURCE_REMOVE;
        }, this);
        m_nRefreshAttempt = attempt + 1;
    });
}

void CDataService::storeValue()
{
    std::lock_guard lock(g_csDataService);
    if (stDataServiceContent* own = record(m_nServiceIndex))
        own->values[0] = m_arLines.empty() ? std::string() : m_arLines[0];
}

void CDataService::Relayout(bool refresh, const char* logName)
{
    // A value that arrives before the flow has started is only laid out here; Show starts the flow
    // later.
    const bool flowing = m_bScrollArmed;
    if (refresh)
        m_bBlank = false;
    layoutLines();
    ++m_nLayouts;
    if (logName) {
        const std::string& text = m_arLines.empty() ? std::string() : m_arLines[0];
        // The length is in characters, not bytes: a two-byte UTF-8 letter counts as one.
        writeDebugLog(g_szLogPrefix, "%s string length : %d, return:%d, (cx,cy)=(%d,%d)", logName,
                      static_cast<int>(g_utf8_strlen(text.c_str(), -1)), 1, m_block.size() ? m_block.width(0) : 0,
                      m_nLineHeight);
    }
    if (refresh && !m_wnd.visible())
        m_wnd.show();
    if (m_nEffect < EFFECT_GOLEFT) {
        redraw();
    } else if (refresh || flowing) {
        // A changed value flows again from the zone's origin.
        stopFlow();
        restartFlow();
        startFlow();
    }
}

bool CDataService::Show()
{
    if (m_bBlank) {
        m_wnd.move(m_rcZone);
        m_bBlank = false;
    }
    if (!m_pDS)
        return false;
    if (m_pDS->duration > 0)
        armTimer(m_tmDuration, ContentListMachine::delayMs(m_pDS->duration, 0), m_bDurationArmed);
    else
        writeDebugLog(g_szLogPrefix, " : a Zenthar text has no duration!!");
    if (m_pDS->refreshTime > 0 && !m_bRefreshArmed)
        armTimer(m_tmRefresh, ContentListMachine::delayMs(m_pDS->refreshTime, 0), m_bRefreshArmed);
    else
        writeDebugLog(g_szLogPrefix, " : a Zenthar text has no duration for updating!");
    if (m_nEffect > EFFECT_NONE)
        startFlow();
    else
        redraw();
    return true;
}

void CDataService::OnTimer(uint32_t id)
{
    if (id == m_tmRefresh && m_bRefreshArmed) {
        if (m_strKey.empty())
            RequestKeyRetry();
        else if (!m_bRefreshing && !m_restClient.busy())
            RefreshValue(0);
        redraw();
    } else if (id == m_tmIsOpened && m_bIsOpenedArmed) {
        // Killed at its first tick, so the check runs once per Init. An answer that comes later
        // still replaces the fallback text.
        killTimer(m_tmIsOpened, m_bIsOpenedArmed);
        if (!m_bOpened) {
            writeDebugLog(g_szLogPrefix, "tmID == m_tmIsOpened");
            m_arLines.assign(1, m_strCurrentText);
            Relayout(false, nullptr);
        }
    } else {
        // The remaining timers, such as the duration armed in Show, belong to the base class.
        CTextViewer::OnTimer(id);
    }
}

void CDataService::OnDestroy()
{
    // Requests go first, so no answer can lay out or redraw a zone being destroyed.
    cancelRequests();
    killTimer(m_tmRefresh, m_bRefreshArmed);
    killTimer(m_tmIsOpened, m_bIsOpenedArmed);
}
