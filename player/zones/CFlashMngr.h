#pragma once
// The Flash zone (region type 4): one movie after the other over the zone's frame, scaled as
// each content asks ("ExactFit" for FULL, "showAll" for FIT, and for ORIGINAL its own size
// unless the zone is too small for it). A transparent region's movie is drawn without its
// background, so what lies below the region shows through its empty parts. The same movie twice
// in a row is rewound instead of loaded again; a movie shorter than its content is restarted
// every playTime seconds. Also the standby logo: PlayLoop shows the movie once after a delay and
// lets it run until the zone is stopped.
//
// Without the Flash engine the zone exists but is not ready: it shows nothing and its canvas
// goes on without it.

#include "CListZone.h"
#include "CanvasZone.h"
#include "DocumentRecords.h"
#include "FlashControl.h"
#include "FlashWindow.h"

#include <memory>
#include <string>

class CFlashMngr : public CListZone, public CanvasZone {
public:
    explicit CFlashMngr(ZoneHost& host, int regionType = ZONE_FLASH, FlashControl::Factory control = defaultControl());
    ~CFlashMngr() override;

    static FlashControl::Factory defaultControl();
    // The scale mode of a content in a zone of that size.
    static const char* scaleMode(int aspect, int zoneWidth, int zoneHeight, int movieWidth, int movieHeight);

    bool Init(stRegion* region);
    bool Play();
    bool PlayNext();
    bool PlayLoop(uint32_t seconds);
    bool Stop();
    bool Close();
    void StopPlay();
    void HideFlash();

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    bool ready() const { return m_bControlReady; }
    bool windowless() const { return m_bWindowless; }
    bool logoMode() const { return m_bLogoMode; }
    const std::string& currentMovie() const { return m_strCurrentMovie; }
    const ZoneWindow& flashWindow() const { return m_flash.window(); }
    FlashControl* control() const { return m_flash.control(); }

protected:
    bool OnCreate() override;
    void OnTimer(uint32_t id) override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;

private:
    bool PlayContent(const stContent* content);

    FlashControl::Factory m_factory;
    FlashWindow m_flash;
    uint32_t m_nFlashBackColor = 0;
    std::string m_strCurrentMovie;
    uint32_t m_tmLoop = 0;
    bool m_bLoopArmed = false;
    bool m_bLogoMode = false;
    bool m_bControlReady = false;
    bool m_bWindowless = false;
};
