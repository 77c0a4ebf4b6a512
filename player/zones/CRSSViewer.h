#pragma once
// The RSS zone (region type 12): the titles of a news feed's entries as one line, joined by the
// content's delimiter, standing still or flowing like a text, and read again every refTime
// seconds. The zone says "Not Connected" until the feed has been read; when no read has worked
// 20 s after Init it goes empty. A read that brings the text already shown changes nothing on
// screen. Feeds are read and their lines laid out beside the main loop (FeedReader, TextLayoutJob);
// a closed zone drops a read or layout under way.

#include "CTextViewer.h"
#include "FeedReader.h"
#include "TextLayoutJob.h"

class CRSSViewer : public CTextViewer {
public:
    static constexpr const char* kNotConnected = "Not Connected";
    static constexpr uint32_t kOpenCheckMs = 20000;

    using CTextViewer::CTextViewer;

    bool Init(stRegion* region, double scale) override;
    bool Show() override;
    // Reads the feed again; the zone is laid out anew when its text changed.
    bool Reload();

    const std::string& lastText() const { return m_strLastText; }
    bool opened() const { return m_bOpened; }
    // A read under way, or the layout of the text it brought.
    bool reading() const { return m_reader.busy() || m_layoutJob.busy(); }
    // Times the line was laid out since Init (the tests tell a relayout from none).
    int layouts() const { return m_nLayouts; }

protected:
    void OnTimer(uint32_t id) override;
    void OnDestroy() override;

private:
    void read(bool first);
    void showLine(const std::string& text);
    // A feed's line, laid out beside the main loop: the line before flows on until it is ready.
    void showFeedLine(const std::string& text, bool first);
    void logLine();

    const stRSSContent* m_pRSS = nullptr;
    FeedReader m_reader;
    TextLayoutJob m_layoutJob;
    std::string m_strLastText;
    bool m_bOpened = false;
    bool m_bReloadArmed = false;
    bool m_bIsOpenedArmed = false;
    int m_nLayouts = 0;
    uint32_t& m_tmReload = m_timerIds[3];
    uint32_t& m_tmIsOpened = m_timerIds[4];
};
