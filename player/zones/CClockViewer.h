#pragma once
// What the date and the time zones share: one line at the top of the zone, the current local
// date or time in the content's format, redrawn as each second begins. The font's size is the
// height of the character cell in pixels; the text never flows.

#include "CTextViewer.h"

#include <ctime>

class CClockViewer : public CTextViewer {
public:
    using CTextViewer::CTextViewer;

    bool Init(stRegion* region, double scale) override;
    bool Show() override;

    const std::string& format() const { return m_strFormat; }
    // Makes line 0 the text of the moment (empty while the zone is blank is the paint's matter).
    void updateText(const std::tm& moment);

protected:
    // The format of the region's first content.
    virtual std::string buildFormat(const stRegion& region) const = 0;
    void OnTimer(uint32_t id) override;

private:
    void armSecondTick();

    std::string m_strFormat;
};
