/*
 * Shows the current local date or time as one line and keeps it current with a timer that is armed
 * anew at each tick. Init builds the format and an empty line; Show draws the first text, then
 * starts the duration timer and the tick. The tick uses the scroll timer's id and flag, and
 * OnTimer leaves everything else to CTextViewer.
 */
#include "CClockViewer.h"

#include "ClockFormat.h"
#include "ContentListMachine.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"

#include <glib.h>

namespace {

// The tick comes just after the second has turned, so that the new second is what is drawn.
constexpr int64_t kTickLateUs = 2000;

}  // namespace

bool CClockViewer::Init(stRegion* region, double scale)
{
    const bool hasContent = initCommon(region, scale, TextFont::SizeRule::CellPixels);
    m_strFormat = hasContent ? buildFormat(*region) : std::string();
    // A date and a time stand still whatever the document says.
    m_nEffect = EFFECT_NONE;
    m_arLines.assign(1, std::string());
    layoutLines();
    takeTimerIds(3);
    return true;
}

bool CClockViewer::Show()
{
    if (m_bBlank) {
        m_bBlank = false;
        m_wnd.move(m_rcZone);
    }
    updateText(ClockFormat::localNow());
    redraw();
    writeDebugLog(g_szLogPrefix, " : Clock text \"%s\" of the format \"%s\"", m_arLines[0].c_str(), m_strFormat.c_str());
    // Without a first content neither timer is started here, so no tick follows the text just
    // drawn.
    if (!m_pFirstContent)
        return false;
    armTimer(m_tmDuration, ContentListMachine::delayMs(m_pFirstContent->duration, 0), m_bDurationArmed);
    armSecondTick();
    return true;
}

void CClockViewer::armSecondTick()
{
    const int64_t nowUs = g_get_real_time();
    // At 0.25 s past a second this is 752000 us, so the timer gets 752 ms. The division drops less
    // than 1 ms, which the 2 ms of lateness covers.
    const int64_t toNext = 1000000 - nowUs % 1000000 + kTickLateUs;
    armTimer(m_tmScroll, static_cast<uint32_t>(toNext / 1000), m_bScrollArmed);
}

void CClockViewer::updateText(const std::tm& moment)
{
    std::string text = ClockFormat::format(m_strFormat, moment);
    // An unchanged text, as with a format that has no seconds, needs no new layout.
    if (m_arLines.size() == 1 && m_arLines[0] == text)
        return;
    m_arLines.assign(1, std::move(text));
    layoutLines();
}

void CClockViewer::OnTimer(uint32_t id)
{
    if (id == m_tmScroll && m_bScrollArmed) {
        updateText(ClockFormat::localNow());
        redraw();
        armSecondTick();
        return;
    }
    CTextViewer::OnTimer(id);
}
