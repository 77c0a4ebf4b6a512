#pragma once
// The streaming zone (region types 15, picture and sound, and 16, sound only): URLs and files
// through a CPlayer, the picture fitted into the zone at its own aspect. The same stream or video
// in two slots in a row plays on; a ".wma", ".mp3" or ".wav" file starts anew in every slot and at
// every replay; ".xml" is refused. A content that cannot be opened still keeps its duration. The
// zone never ends a canvas's pass.

#include "CListZone.h"
#include "CPlayer.h"
#include "CanvasZone.h"
#include "VideoHost.h"

#include <memory>
#include <string>

class CSWMPlayer : public CListZone, public CanvasZone, private CPlayer::Listener {
public:
    explicit CSWMPlayer(ZoneHost& host, int regionType = 15);
    ~CSWMPlayer() override;

    bool Init(stRegion* region);
    bool Play();
    bool Stop();
    bool Close();

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override {}
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    const std::string& currentUrl() const { return m_strCurrentUrl; }
    const CPlayer* player() const { return m_pPlayer.get(); }
    // The extension of the file name of a path or URL: from its last dot on ("" without one).
    static std::string ExtensionOf(const std::string& path);

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;

private:
    void OnPlayerOpened(CPlayer& player) override;
    void OnPlayerFailed(CPlayer& player) override;

    int m_regionType;
    VideoHost m_video;
    bool m_bCreated = false;
    std::unique_ptr<CPlayer> m_pPlayer;
    std::string m_strCurrentUrl;
};
