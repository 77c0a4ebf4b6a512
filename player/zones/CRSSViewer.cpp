/*
 * Shows the titles of a feed as one line of a text viewer. Init puts up a placeholder and starts
 * the first read; the read's callback compares the titles with m_strLastText and hands a new text
 * to the layout job, whose callback swaps the finished line in. Show starts the duration and
 * reload timers, and each reload goes through the same read again. Timers that are not the zone's
 * own go on to CTextViewer::OnTimer.
 */
#include "CRSSViewer.h"

#include "ContentListMachine.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "TextLines.h"

#include <glib.h>

namespace {

// speed 1 .. 10: one pixel every 100 .. 10 ms.
constexpr int kSlowestPeriodMs = 110;
constexpr int kFastestPeriodMs = 10;

}  // namespace

bool CRSSViewer::Init(stRegion* region, double scale)
{
    const bool hasContent = initCommon(region, scale, TextFont::SizeRule::CellPixels);
    m_pRSS = nullptr;
    if (hasContent) {
        auto records = region->ptrContent.records<stRSSContent>();
        m_pRSS = records.empty() ? nullptr : &records[0];
    }
    // Speed 1 gives 100 ms a pixel and speed 10 gives 10 ms. Speed 11 would give 0, so the period
    // is raised to 10 ms before it divides below.
    int period = kSlowestPeriodMs - 10 * (m_pFirstContent ? m_pFirstContent->speed : 0);
    if (period < kFastestPeriodMs) {
        writeDebugLog(g_szLogPrefix, " : RSS speed %d gives a scroll period of %d ms: %d ms is used",
                      m_pFirstContent->speed, period, kFastestPeriodMs);
        period = kFastestPeriodMs;
    }
    // Must be set before showLine, whose layout passes the speed on to m_motion.
    m_fPixelsPerMs = 1.0 / period;
    // Slots 3 and 4 hold the reload and open-check ids, so all five are taken before a timer is
    // armed. takeTimerIds does not clear this class's own armed flags.
    takeTimerIds(5);
    m_bReloadArmed = false;
    m_bOpened = false;
    armTimer(m_tmIsOpened, kOpenCheckMs, m_bIsOpenedArmed);
    m_strLastText = kNotConnected;
    // The first read is under way: the zone says so until it has answered.
    m_nLayouts = 0;
    showLine(m_strLastText);
    read(true);
    return true;
}

void CRSSViewer::showLine(const std::string& text)
{
    // A feed line still being laid out would otherwise arrive later and replace this text.
    m_layoutJob.cancel();
    m_arLines.assign(1, text);
    layoutLines();
    logLine();
}

void CRSSViewer::showFeedLine(const std::string& text, bool first)
{
    m_layoutJob.start({text}, m_font.style(), [this, first](std::vector<TextLine> lines) {
        // Read before stopFlow, which clears m_bScrollArmed.
        const bool flowing = m_bScrollArmed;
        stopFlow();
        adoptLines(std::move(lines));
        logLine();
        if (!m_wnd.visible() && !first)
            m_wnd.show();
        // Still text needs one redraw. A flow starts over, as its old offset belonged to the
        // former line; after the first read that happens only if Show has already set it going.
        if (m_nEffect < EFFECT_GOLEFT) {
            redraw();
        } else if (flowing || !first) {
            restartFlow();
            startFlow();
        }
    });
}

void CRSSViewer::logLine()
{
    // The conditional yields a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::string& text = m_arLines.empty() ? std::string() : m_arLines[0];
    ++m_nLayouts;
    writeDebugLog(g_szLogPrefix, "RSS string length : %d, return:%d, (cx,cy)=(%d,%d)",
                  static_cast<int>(g_utf8_strlen(text.c_str(), -1)), 1, m_block.size() ? m_block.width(0) : 0,
                  m_nLineHeight);
}

void CRSSViewer::read(bool first)
{
    // Without a record no read starts, so m_bOpened stays false and the open check empties the
    // zone.
    if (!m_pRSS) {
        writeDebugLog(g_szLogPrefix, "LoadXml Failed!");
        return;
    }
    m_reader.start(m_pRSS->url, TextLines::innerDelimiter(m_pRSS->delimiter), [this, first](const FeedReader::Outcome& o) {
        if (!o.ok) {
            writeDebugLog(g_szLogPrefix, "LoadXml Failed!");
            writeDebugLog(g_szLogPrefix, " : The feed %s was not read: %s", m_pRSS->url.c_str(), o.error.c_str());
            return;
        }
        writeDebugLog(g_szLogPrefix, "XML rootEle : %s", o.root.c_str());
        // A read after the first one shows the text again after the duration has ended.
        if (!first && m_bBlank) {
            // Done before the texts are compared, so that an unchanged text reappears too.
            m_bBlank = false;
            redraw();
        }
        m_bOpened = true;
        if (o.titles == m_strLastText)
            return;
        m_strLastText = o.titles;
        showFeedLine(o.titles, first);
    });
}

bool CRSSViewer::Reload()
{
    // One read at a time: a reload that falls due during a slow read is skipped, and the timer
    // stays armed for the next one.
    if (m_reader.busy())
        return false;
    read(false);
    return true;
}

bool CRSSViewer::Show()
{
    if (m_bBlank) {
        m_bBlank = false;
        m_wnd.move(m_rcZone);
    }
    if (!m_pRSS)
        return false;
    // With duration 0 no timer is armed, so endOfDuration does not come and the text stays up.
    if (m_pRSS->duration > 0)
        armTimer(m_tmDuration, ContentListMachine::delayMs(m_pRSS->duration, 0), m_bDurationArmed);
    else
        writeDebugLog(g_szLogPrefix, " : a text RSS has no duration!!");
    // The armed flag lets the reload interval run on through repeated calls of Show instead of
    // starting over.
    if (m_pRSS->refTime > 0 && !m_bReloadArmed)
        armTimer(m_tmReload, ContentListMachine::delayMs(m_pRSS->refTime, 0), m_bReloadArmed);
    else
        writeDebugLog(g_szLogPrefix, " : a text RSS has no duration for updating!");
    if (m_nEffect > EFFECT_NONE)
        startFlow();
    else
        redraw();
    return true;
}

void CRSSViewer::OnTimer(uint32_t id)
{
    if (id == m_tmReload && m_bReloadArmed) {
        Reload();
        redraw();
    } else if (id == m_tmIsOpened && m_bIsOpenedArmed) {
        // The check is made once. A feed that answers later still replaces the empty line through
        // read.
        killTimer(m_tmIsOpened, m_bIsOpenedArmed);
        if (!m_bOpened) {
            writeDebugLog(g_szLogPrefix, "tmID == m_tmIsOpened");
            showLine(std::string());
            redraw();
        }
    } else {
        CTextViewer::OnTimer(id);
    }
}

void CRSSViewer::OnDestroy()
{
    // Both callbacks capture this, so they are cancelled while the zone still exists.
    m_reader.cancel();
    m_layoutJob.cancel();
    killTimer(m_tmReload, m_bReloadArmed);
    killTimer(m_tmIsOpened, m_bIsOpenedArmed);
}
