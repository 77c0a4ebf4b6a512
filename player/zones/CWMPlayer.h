#pragma once
// The music zone (region type 6): sound files one after the other on the region's time line,
// through a CPlayer that decodes no picture; its window is never shown. The same file in two
// slots in a row plays on through the second. A gap leaves the last file as it is. A file that
// cannot be played is logged and its slot passes in silence, so a trigger music zone still ends
// its canvas's pass.

#include "CListZone.h"
#include "CPlayer.h"
#include "CanvasZone.h"

#include <memory>
#include <string>

class CWMPlayer : public CListZone, public CanvasZone, private CPlayer::Listener {
public:
    explicit CWMPlayer(ZoneHost& host);
    ~CWMPlayer() override;

    bool Init(stRegion* region);
    bool Play();
    bool Stop();
    bool Close();

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    const std::string& currentPath() const { return m_strCurrentPath; }
    const CPlayer* player() const { return m_pPlayer.get(); }

protected:
    void OnDestroy() override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;

private:
    void OnPlayerOpened(CPlayer& player) override;
    void OnPlayerFailed(CPlayer& player) override;

    std::unique_ptr<CPlayer> m_pPlayer;
    std::string m_strCurrentPath;
};
