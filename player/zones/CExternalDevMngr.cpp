/*
 * Shows a coloured window while a content that names an input runs and keeps that input's number
 * for callers to read, with the inherited list machine calling playContent to place the window and
 * stopPlay to park it.
 */
#include "CExternalDevMngr.h"

#include "DocumentRecords.h"

namespace {

ZoneTimerIds g_externalIds{10000, 10995};

CListZone::Traits externalTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_externalIds;
    traits.idsPerZone = 3;  // duration, start delay, replay
    traits.rules.contentFirst = true;
    traits.rules.replay = true;
    return traits;
}

}  // namespace

CExternalDevMngr::CExternalDevMngr(ZoneHost& host) : CListZone(host, externalTraits()) {}

bool CExternalDevMngr::InitZone(stRegion* region, double)
{
    m_nCurrentInput = -1;
    return Init(region);
}

ContentListMachine::Start CExternalDevMngr::playContent(size_t index)
{
    const stContent* content = mediaContent(index);
    if (!content || content->inputType == -1)
        return ContentListMachine::Start::NotNow;  // no timers: the list stops here
    m_wnd.move(m_rcZone);
    // Parking does not reset this, so in a gap the last content's input is still reported;
    // InitZone puts it back to -1.
    m_nCurrentInput = content->inputType;
    return ContentListMachine::Start::Shown;
}

bool CExternalDevMngr::Hide()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    return true;
}

bool CExternalDevMngr::Stop()
{
    // The window keeps its place until the canvas closes it.
    m_machine.stop();
    return true;
}

bool CExternalDevMngr::Close()
{
    Stop();
    Hide();
    return CListZone::Close();
}
