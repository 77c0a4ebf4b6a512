#pragma once
// The PDF zone (region type 10): one PDF document after the other on the region's time line,
// each from its content's first page, its pages turned every slideTime seconds when the content
// asks for a slide show (page 1 after the last). Every content loads its file again, also when it
// is the document shown already. A document that cannot be loaded is logged, nothing is shown for
// its time and the list goes on.
//
// CPainter: new CPDFMngr(host) -> Create(rect) -> Init(region) -> [SetTrig] -> Play ... Stop ->
// Close -> delete.

#include "CListZone.h"
#include "CanvasZone.h"
#include "DocumentRecords.h"

#include <memory>

class PdfPageView;

class CPDFMngr : public CListZone, public CanvasZone {
public:
    explicit CPDFMngr(ZoneHost& host, int regionType = ZONE_PDF);
    ~CPDFMngr() override;

    // False without the page view.
    bool Init(stRegion* region);
    bool Play();
    bool PlayNext() { return m_machine.playNext(); }
    // The page after the one shown, page 1 after the last.
    void NextPage();
    // Parks the windows and closes the document.
    bool StopPlay();
    bool Stop();
    bool Close();

    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    const PdfPageView* view() const { return m_view.get(); }
    bool pageTurnArmed() const { return m_tmPageTurn.armed(); }

protected:
    bool OnCreate() override;
    void OnTimer(uint32_t id) override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override { StopPlay(); }

private:
    std::unique_ptr<PdfPageView> m_view;
    bool m_bControlReady = false;
    uint32_t m_clrControlBack = 0;
    ArmedTimer m_tmPageTurn;
};
