#pragma once
// The picture zone: photo regions, regions of Office pages drawn as pictures, and the picture of a
// canvas background. It shows one picture after the other on the region's time line, fitted to
// the zone as each content asks, through a picture show that draws a transition where the content
// names one (PictureShow), or through a per-pixel-alpha view for a picture without a transition
// (CPNGViewer), so that a transparent PNG blends with what lies below it. A missing or unreadable
// picture is logged and its time passes with nothing shown; the list goes on.
//
// CPainter: new CXShowMngr(host, officeImage) -> Create(rect) -> Init(region) -> [SetTrig] ->
// Play ... Stop -> Close -> delete once IsClosed() (a transition still running delays it).

#include "CListZone.h"
#include "PictureFit.h"

#include <memory>
#include <string>

class CPNGViewer;
class PictureLoader;
class PictureShow;

class CXShowMngr : public CListZone {
public:
    CXShowMngr(ZoneHost& host, bool officeImage = false);
    ~CXShowMngr() override;

    // The control's settings from the region. False without the picture show.
    bool Init(stRegion* region);
    bool Play();
    bool PlayNext();
    bool Stop();
    bool Close();
    bool IsClosed() const override { return m_bClosed; }
    // The picture show is still busy with its last picture or transition.
    bool GetIsBusy() const;

    const ZoneRect& imageRect() const { return m_rcImage; }
    const std::string& currentPath() const { return m_strCurrentPath; }
    bool pngShown() const { return m_bPngShown; }
    bool officeImage() const { return m_bOfficeImage; }
    int early() const { return m_nEarly; }
    const PictureShow* show() const { return m_show.get(); }
    const CPNGViewer* pngViewer() const { return m_pPngViewer.get(); }

protected:
    bool OnCreate() override;
    void OnTimer(uint32_t id) override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;
    void afterTimedPlayNext(bool shown) override;

private:
    enum class Load { Shown, Failed };
    Load LoadImageFixedSize(const std::string& path, const ZoneRect& rect, uint8_t effect);
    void hidePictures();
    void prefetchAfter(size_t index);
    void prefetch(size_t index);
    void Destroy();

    std::unique_ptr<PictureShow> m_show;
    std::unique_ptr<PictureLoader> m_loader;
    ContentListMachine::Start m_lastStart = ContentListMachine::Start::Shown;
    std::unique_ptr<CPNGViewer> m_pPngViewer;
    uint32_t m_clrControlBack = 0;
    bool m_bControlReady = false;
    bool m_bOfficeImage = false;
    ZoneRect m_rcImage;
    std::string m_strCurrentPath;
    int m_nEarly = 0;
    uint32_t m_tmBusyRetry = 0;
    uint32_t m_tmCloseWait = 0;
    bool m_bBusyRetryArmed = false;
    bool m_bCloseWaitArmed = false;
    int m_tmBusyCount = 0;
    bool m_bPngShown = false;
};
