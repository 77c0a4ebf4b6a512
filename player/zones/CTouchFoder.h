#pragma once
// The touch-folder zone (region type 18, "Folder" and "TouchFolder" lists): items of an unpacked
// content package, each a Flash movie (".swf", played as the Flash zone plays its movies) or a
// program (".exe"). Programs of a package are Windows programs, which this player does not start:
// such an item logs "Unable to open: %s", shows nothing, and the list goes on by its duration.
// Any other item plays nothing for its duration. There is no replay in this zone.
//
// CPainter: new -> Create(rect, transparency) -> Init(region) -> [SetTrig] -> Play ... Stop ->
// Close -> delete.

#include "CListZone.h"
#include "CanvasZone.h"
#include "DocumentRecords.h"
#include "FlashControl.h"
#include "FlashWindow.h"

#include <string>

class CTouchFoder : public CListZone, public CanvasZone {
public:
    explicit CTouchFoder(ZoneHost& host, int regionType = ZONE_FOLDER, FlashControl::Factory control = defaultControl());
    ~CTouchFoder() override;

    static FlashControl::Factory defaultControl();

    bool Init(stRegion* region);
    bool Play();
    bool PlayNext();
    bool StopPlay();
    bool Stop();
    bool Close();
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
    const std::string& currentItem() const { return m_strCurrentMovie; }
    const ZoneWindow& flashWindow() const { return m_flash.window(); }
    FlashControl* control() const { return m_flash.control(); }

protected:
    bool OnCreate() override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;

private:
    bool PlayContent(const stContent* item);

    FlashControl::Factory m_factory;
    FlashWindow m_flash;
    std::string m_strCurrentMovie;
    bool m_bControlReady = false;
    bool m_bWindowless = false;
};
