#pragma once
// The Office zone (region type 7, and the zone class of types 8 and 9): one Office document after
// the other on the region's time line. A document is shown from the PDF that LibreOffice made of
// it (OfficeConverter; usually converted ahead when the canvas was read), page by page: slides of
// a presentation, sheets of a workbook, pages of a text. Each document starts at its content's
// first page and turns a page every slideTime seconds when the content asks for a slide show; its
// duration counts from the moment it is on screen. The same document twice in a row is not opened
// again: with a slide show it moves one page on at once.
//
// Without the LibreOffice part for the region's kind the zone exists but plays nothing (Play and
// Stop answer false); OfficeCheck's report in the log says what was found.
//
// CPainter: new COfficeMngr(host, type) -> Create(rect, type) -> Init(region) -> [SetTrig] ->
// Play ... Stop -> Close -> delete once IsClosed().

#include "CListZone.h"
#include "CanvasZone.h"
#include "DocumentRecords.h"
#include "OfficeCheck.h"

#include <memory>
#include <string>

class PdfPageView;

class COfficeMngr : public CListZone, public CanvasZone {
public:
    explicit COfficeMngr(ZoneHost& host, int regionType = ZONE_PPT);
    ~COfficeMngr() override;

    bool Init(stRegion* region);
    bool Play();
    bool PlayNext() { return m_machine.playNext(); }
    // One page on (page 1 after the last); false without an open document.
    bool NextPage();
    bool Stop();
    bool Close();

    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    // Documents are shown by the zone itself (from their PDF); there are no viewer programs here.
    bool activeXMode() const { return m_bActiveXMode; }
    const stOfficeInfo& officeInfo() const { return m_officeInfo; }
    const std::string& currentPath() const { return m_strCurrentPath; }
    int page() const { return m_nPage; }
    int pageCount() const { return m_nPageCount; }
    bool pageTurnArmed() const { return m_tmPageTurn.armed(); }
    const PdfPageView* view() const { return m_view.get(); }

protected:
    bool OnCreate() override;
    void OnTimer(uint32_t id) override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;

private:
    // What the zone keeps of the content whose document is on its way.
    struct Showing {
        unsigned request = 0;
        uint16_t startPage = 0;
        uint32_t pageTurnMs = 0;
    };
    bool showable(const stContent& content) const;
    void openPdf(const std::string& pdf, const Showing& showing);
    void displayStart(const Showing& showing, int pageCount, int page);
    void failed();
    void showHost();
    void parkHost();

    std::unique_ptr<PdfPageView> m_view;
    std::shared_ptr<char> m_alive;  // answers of the converter that arrive after the zone is gone are dropped
    stOfficeInfo m_officeInfo;
    int m_nOfficeType;
    bool m_bActiveXMode = false;
    uint32_t m_clrControlBack = 0;
    std::string m_strCurrentPath;  // the document on screen or on its way ("" none)
    unsigned m_nRequest = 0;       // the document asked for last; answers for earlier ones are dropped
    int m_nPage = 0;
    int m_nPageCount = 0;
    ArmedTimer m_tmPageTurn;  // the last of the zone's six timer ids
};
