/*
 * Ties a region's content list to a zone window. Init hands the machine its timers, timer ids and
 * region; from then on Play and OnTimer drive the machine, which calls back playContent, stopPlay
 * and listEnded on the zone. Since these are virtual, a subclass changes what is shown without
 * touching the list's timing.
 */
#include "CListZone.h"

#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

CListZone::CListZone(ZoneHost& host, Traits traits) : CZoneMngr(host), m_machine(*this, traits.rules), m_traits(traits) {}

CListZone::~CListZone()
{
    m_machine.detach();
}

bool CListZone::Init(stRegion* region)
{
    ContentListMachine::TimerIds ids;
    if (m_traits.timerIds) {
        ids.duration = m_traits.timerIds->take();
        ids.startDelay = m_traits.timerIds->take();
        if (m_traits.rules.replay)
            ids.replay = m_traits.timerIds->take();
        const int taken = m_traits.rules.replay ? 3 : 2;
        // Ids beyond the machine's own go to the class, at most four, the size of m_extraIds. With
        // idsPerZone 5 and no replay, 2 are taken and 3 fill slots 0 to 2; with 4 and replay, 3
        // are taken and slot 0 gets the last.
        for (int n = 0; n + taken < m_traits.idsPerZone && n < 4; ++n)
            m_extraIds[n] = m_traits.timerIds->take();
        m_traits.timerIds->wrap();
    }
    m_machine.setTimers(m_timers.get());
    m_bClosed = false;
    if (!region) {
        m_machine.detach();
        return false;
    }
    m_machine.attach(*region, ids);
    m_bRepeat = region->repeat != 0;
    SetBkColor(region->BkColor);
    return true;
}

bool CListZone::postToMain(uint32_t msg)
{
    if (m_host.postThreadMessage(msg, 0, 0))
        return true;
    if (m_traits.shortFailText)
        writeDebugLog(g_szLogPrefix, " : Can't find the ID of main thread. Error Code: %d", m_host.lastPostError());
    else
        writeDebugLog(g_szLogPrefix, "Can't find the ID of main thread. Error Code: %d", m_host.lastPostError());
    return false;
}

bool CListZone::Play()
{
    if (m_traits.postsReset && !m_bResetPosted) {
        // Set before the post, so a post that fails is logged and not tried again at the next
        // Play.
        m_bResetPosted = true;
        writeDebugLog(g_szLogPrefix, "[noSync] PostThreadMessage(_Module.m_dwMainThreadID, WM_RESETSCHDD, 0, 0L)");
        postToMain(WM_RESETSCHDD);
    }
    if (!m_machine.play())
        return false;
    if (!m_wnd.visible())
        m_wnd.show();
    return true;
}

void CListZone::listEnded()
{
    postToMain(WM_CNVSLOOP);
}

ContentListMachine::Start CListZone::playContent(size_t)
{
    m_wnd.move(m_rcZone);
    return ContentListMachine::Start::Shown;
}

void CListZone::stopPlay()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
}

bool CListZone::Stop()
{
    m_machine.stop();
    stopPlay();
    return true;
}

bool CListZone::Close()
{
    m_machine.detach();
    DestroyWindow();
    m_bClosed = true;
    return true;
}

void CListZone::OnTimer(uint32_t id)
{
    m_machine.onTimer(id);
}

const stContent* CListZone::mediaContent(size_t index) const
{
    const ContentList* list = m_machine.list();
    if (!list)
        return nullptr;
    auto records = list->records<stContent>();
    // An index past the end gives null, as does a machine without a list, so callers test the
    // result first.
    return index < records.size() ? &records[index] : nullptr;
}
