#pragma once
// The movie zone (region type 1): video files one after the other at the region's rectangle,
// each through a CPlayer, on the region's time line with every timer 100 ms early. A content
// whose file plays shorter than its slot by more than 2 s starts again every playTime + 0.9 s
// (seamlessly at the file's end). The picture is placed by the content's aspect: 0 centred
// without enlarging, 1 fitted, 2 stretched over the zone; the region colour shows around it.
// While the zone exists it tells the main thread every 5 s that it is alive (the video
// watchdog).
//
// In synchronised play every run of a file (its start, or a replay) is due at one moment of the
// group's clock: the pass's group start plus the run's place on the list's planned time line.
// The pipeline is handed that moment on the steady clock, so the players of a group show the
// same frame together however long each took to open the file; a run that starts late joins the
// group at its current frame. Drift is corrected as MovieDrift says, never backwards. A pass that
// the group did not start together (the group incomplete) plays on the zone's own clock.
//
// A new file opens behind the last frame of the one before, which stays until the new one's
// first frame is ready. A file that cannot be played is logged and its time passes with the
// zone parked; the list goes on.

#include "CListZone.h"
#include "CPlayer.h"
#include "CanvasZone.h"
#include "MediaInfoQuery.h"
#include "MovieDrift.h"
#include "VideoHost.h"

#include <memory>
#include <optional>
#include <string>

class CDShowPlayer : public CListZone, public CanvasZone, private CPlayer::Listener {
public:
    static constexpr uint32_t kEarlyMs = 100;
    static constexpr uint32_t kTickMs = 5000;

    explicit CDShowPlayer(ZoneHost& host);
    ~CDShowPlayer() override;

    bool Init(stRegion* region);
    bool Play();
    bool Stop();
    bool Close();
    // The picture's rectangle inside the zone.
    void GetZoneRect(int& x, int& y, int& width, int& height) const;

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    int rendererType() const { return m_nRenderer; }
    const std::string& currentPath() const { return m_strCurrentPath; }
    const ZoneRect& videoRect() const { return m_rcVideo; }
    const CPlayer* player() const { return m_pPlayer.get(); }
    const MediaFacts& mediaFacts() const { return m_facts; }
    const VideoHost& videoHost() const { return m_video; }
    // The group time at which position 0 of the current run is due (synchronised play).
    std::optional<int64_t> runZeroUs() const { return m_runZeroUs; }
    const MovieDrift& drift() const { return m_drift; }

    // The renderer type of a zone of this size: 9 above 3840 x 2160, else 7.
    static int RendererFor(int width, int height);

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnTimer(uint32_t id) override;
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;
    void listEnded() override;
    void durationStep(Step step, uint32_t a, uint32_t b) override;

private:
    // CPlayer::Listener
    void OnPlayerOpened(CPlayer& player) override;
    void OnPlayerFailed(CPlayer& player) override;
    void OnPlayerLooped(CPlayer& player) override;

    void startOpened(const stContent& content);
    void placePicture(const stContent& content);
    void releasePlayers();
    void parkAll();
    void takePassStart();
    void startSynchronised();
    void runFromGroup(int64_t elapsedUs, bool fromStart);
    void syncCheck();
    void syncStart();
    bool replays(const stContent& content) const;
    void readMediaFacts(const std::string& path);

    VideoHost m_video;
    std::unique_ptr<CPlayer> m_pPlayer;  // the file on screen
    std::unique_ptr<CPlayer> m_pNext;    // a file opening behind it
    size_t m_nextIndex = 0;
    std::string m_strCurrentPath;
    ZoneRect m_rcVideo;  // the picture's rectangle inside the zone
    int m_nRenderer = CPlayer::kRenderer7;
    uint32_t m_tmTick = 0;
    uint32_t m_tmSyncCheck = 0;
    uint32_t m_tmSyncStart = 0;
    bool m_bSyncPlaying = false;
    bool m_bRunStarted = false;  // the current run is on the group's clock
    bool m_bLogClockAtStart = false;
    std::optional<int64_t> m_passStartUs;  // the group start of this pass
    std::optional<int64_t> m_runZeroUs;
    MovieDrift m_drift;
    MediaFacts m_facts;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
