#pragma once
// The external-input zone (region type 19): while a content that names an input (0 Composite,
// 1 S-Video) runs, the region's colour covers the zone's rectangle and the zone records the input;
// between contents it is parked. It drives no capture device. A content without a valid input
// stops the zone's list: the zone stays parked until the canvas stops it.

#include "CListZone.h"
#include "CanvasZone.h"

class CExternalDevMngr : public CListZone, public CanvasZone {
public:
    explicit CExternalDevMngr(ZoneHost& host);

    bool Stop();
    bool Hide();
    bool Close();
    // The input of the content on show; -1 before the first.
    int currentInput() const { return m_nCurrentInput; }

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override;
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

protected:
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override { Hide(); }

private:
    int m_nCurrentInput = -1;
};
