#include "CDShowPlayer.h"

#include "DocumentRecords.h"
#include "MovieSync.h"
#include "PictureFit.h"
#include "PlayerLog.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

#include <glib.h>

#include <thread>

namespace {

ZoneTimerIds g_movieIds{2000, 2995};

constexpr uint32_t kNearStartMs = 5000;
constexpr uint32_t kFirstCheckMs = 300;
// A run that starts this late still starts at its beginning: the pipeline skips the frames whose
// time has passed. Later than that it seeks ahead of the group by the lead and waits there for
// its frame's time, which keeps a slow decoder from arriving late again.
constexpr int64_t kCatchUpUs = 1000000;
constexpr int64_t kSeekLeadUs = 500000;
// At its list's start a pass's group start lies at most this far back; an older one belongs to
// an earlier pass that this player did not play with its group.
constexpr int64_t kPassStartAgeUs = 5000000;

CListZone::Traits movieTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_movieIds;
    traits.idsPerZone = 3;  // duration, start delay, replay
    traits.postsReset = true;
    traits.rules.durationShortMs = CDShowPlayer::kEarlyMs;
    traits.rules.gapShortMs = CDShowPlayer::kEarlyMs;
    traits.rules.firstDelayShortMs = CDShowPlayer::kEarlyMs;
    traits.rules.replay = true;
    traits.rules.replayMarginSec = 2;
    traits.rules.replayExtraMs = 1000 - CDShowPlayer::kEarlyMs;
    return traits;
}

}  // namespace

CDShowPlayer::CDShowPlayer(ZoneHost& host) : CListZone(host, movieTraits()), m_video(host, m_wnd) {}

CDShowPlayer::~CDShowPlayer()
{
    m_machine.detach();
    releasePlayers();
    if (m_timers)
        m_timers->killAll();
}

int CDShowPlayer::RendererFor(int width, int height)
{
    return (width > 3840 || height > 2160) ? CPlayer::kRenderer9 : CPlayer::kRenderer7;
}

bool CDShowPlayer::OnCreate()
{
    bisVideoPlaying = true;
    bisVideoPlayStart = false;
    m_bSyncPlaying = false;
    m_drift = MovieDrift{};
    writeDebugLog(g_szLogPrefix, "[CDShowPlayer] OnCreate Start");
    // Three ids now, three more at Init; the counter wraps after Init only.
    m_tmTick = g_movieIds.take();
    m_tmSyncCheck = g_movieIds.take();
    m_tmSyncStart = g_movieIds.take();
    if (m_timers)
        m_timers->set(m_tmTick, kTickMs);
    m_rcVideo = {0, 0, m_rcZone.width, m_rcZone.height};
    m_nRenderer = RendererFor(m_rcZone.width, m_rcZone.height);
    writeDebugLog(g_szLogPrefix, m_nRenderer == CPlayer::kRenderer9 ? "VMR = 9" : "VMR = 7");
    // Made after the zone window, so the picture stacks above the region colour.
    m_video.create(m_rcZone);
    return true;
}

void CDShowPlayer::OnDestroy()
{
    releasePlayers();
    m_video.destroy();
}

bool CDShowPlayer::Init(stRegion* region)
{
    if (!CListZone::Init(region))
        return false;
    m_strCurrentPath.clear();
    m_facts = MediaFacts{};
    if (const stContent* first = mediaContent(0); first && !first->path.empty())
        readMediaFacts(first->path);
    return true;
}

void CDShowPlayer::readMediaFacts(const std::string& path)
{
    // The library reads the file: off the main loop, the answer comes back to it. An idle source
    // runs on the loop's thread only; an invoke would run here whenever the loop is between
    // iterations, and hold the main context while the main thread may wait for it.
    struct Reply {
        std::weak_ptr<int> alive;
        CDShowPlayer* zone;
        MediaFacts facts;
    };
    std::thread([path, alive = std::weak_ptr<int>(m_alive), zone = this] {
        auto* reply = new Reply{alive, zone, MediaInfoQuery::read(path)};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* r = static_cast<Reply*>(data);
                if (r->alive.lock()) {
                    r->zone->m_facts = r->facts;
                    writeDebugLog(g_szLogPrefix, "bitrate=%d, CABAC=%s, m_bCABAC=%d, m_cstrCodecID=%s",
                                  r->facts.bitRateKbps, r->facts.cabac ? "yes" : "no", r->facts.cabac ? 1 : 0,
                                  r->facts.codecId.c_str());
                }
                return G_SOURCE_REMOVE;
            },
            reply, [](gpointer data) { delete static_cast<Reply*>(data); });
    }).detach();
}

bool CDShowPlayer::Play()
{
    bisVideoPlayStart = true;
    bisVideoPlaying = true;
    takePassStart();
    return CListZone::Play();
}

void CDShowPlayer::takePassStart()
{
    m_passStartUs.reset();
    MovieSync& sync = MovieSync::Current();
    if (!sync.IsSynchronised())
        return;
    const std::optional<int64_t> start = sync.PlayStartUs();
    if (!start) {
        writeDebugLog(g_szLogPrefix, "[CDShow] the group is incomplete: this pass plays on its own clock");
        return;
    }
    const int64_t ageUs = sync.GroupNowUs() - *start;
    if (ageUs > kPassStartAgeUs) {
        writeDebugLog(g_szLogPrefix, "[CDShow] the group started %lld ms ago, not with this pass: it plays on its own clock",
                      static_cast<long long>(ageUs / 1000));
        return;
    }
    m_passStartUs = start;
}

bool CDShowPlayer::replays(const stContent& content) const
{
    return content.playTime > 0 && content.playTime + 2 < content.duration;
}

ContentListMachine::Start CDShowPlayer::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    const stContent* content = mediaContent(index);
    if (!content) {
        writeDebugLog(g_szLogPrefix, "pCon flase");
        stopPlay();
        return Start::Failed;
    }
    if (content->path.empty()) {
        writeDebugLog(g_szLogPrefix, "[CDShow] pCont->path == _T() return false");
        return Start::Failed;
    }
    MovieSync& sync = MovieSync::Current();
    if (content->path == m_strCurrentPath && (m_pPlayer || m_pNext)) {
        if (m_pNext) {
            // Still opening: it starts from its beginning once it is open.
            m_nextIndex = index;
            return Start::Shown;
        }
        // The same file again: rewind and run, its last frame held until the first is back.
        m_pPlayer->SetAutoShow(-1);
        if (sync.IsSynchronised()) {
            startSynchronised();
        } else {
            m_pPlayer->SetLooping(replays(*content));
            m_pPlayer->SetPositions(0);
            m_pPlayer->Run();
        }
        placePicture(*content);
        m_wnd.move(m_rcZone);
        return Start::Shown;
    }

    // Another file: it opens behind the last frame of the one on screen.
    m_pNext.reset();
    m_pNext = std::make_unique<CPlayer>(static_cast<CPlayer::Listener*>(this));
    m_pNext->SetOwner(&m_video);
    m_strCurrentPath = content->path;
    if (!m_pNext->Open(content->path, true, m_nRenderer)) {
        writeDebugLog(g_szLogPrefix, "[CDShow] : Can't open %s in PPlayer", content->path.c_str());
        releasePlayers();
        parkAll();
        return Start::Failed;
    }
    m_nextIndex = index;
    return Start::Shown;
}

void CDShowPlayer::OnPlayerOpened(CPlayer& player)
{
    if (&player != m_pNext.get())
        return;
    const stContent* content = mediaContent(m_nextIndex);
    if (!content || player.GetWidth() == 0 || player.GetHeight() == 0) {
        writeDebugLog(g_szLogPrefix, "[CDShow] : Fail to get width or height of a certain movie file");
        releasePlayers();
        parkAll();
        return;
    }
    m_pPlayer = std::move(m_pNext);  // the file before goes now, its last frame with it
    startOpened(*content);
}

void CDShowPlayer::startOpened(const stContent& content)
{
    CPlayer& player = *m_pPlayer;
    player.SetAspect(false, m_nRenderer);
    MovieSync& sync = MovieSync::Current();
    player.SetAutoShow(-1);
    if (sync.IsSynchronised()) {
        // Only the master is heard.
        player.SetVolume(sync.IsMaster() && !content.mute ? content.volume : 0);
        startSynchronised();
    } else {
        player.SetVolume(content.mute ? 0 : content.volume);
        player.SetLooping(replays(content));
        player.Run();
    }
    placePicture(content);
    m_wnd.move(m_rcZone);
    if (!m_wnd.visible())
        m_wnd.show();
}

void CDShowPlayer::placePicture(const stContent& content)
{
    if (!m_pPlayer)
        return;
    const ZoneRect zone{0, 0, m_rcZone.width, m_rcZone.height};
    m_rcVideo = fitPicture(zone, content.aspect, static_cast<uint32_t>(m_pPlayer->GetWidth()),
                           static_cast<uint32_t>(m_pPlayer->GetHeight()))
                    .rect;
    m_video.move(
        {m_rcZone.left + m_rcVideo.left, m_rcZone.top + m_rcVideo.top, m_rcVideo.width, m_rcVideo.height});
}

void CDShowPlayer::OnPlayerFailed(CPlayer& player)
{
    if (&player != m_pNext.get() && &player != m_pPlayer.get())
        return;
    writeDebugLog(g_szLogPrefix, "[CDShow] : Can't open %s in PPlayer", player.path().c_str());
    // Its time passes with the zone parked; the list goes on at the content's end.
    releasePlayers();
    parkAll();
}

void CDShowPlayer::OnPlayerLooped(CPlayer&)
{
    // The file started again by itself: the replay period counts from now.
    m_machine.restartReplay();
}

void CDShowPlayer::releasePlayers()
{
    m_pNext.reset();
    m_pPlayer.reset();
    m_strCurrentPath.clear();
    m_bSyncPlaying = false;
}

void CDShowPlayer::parkAll()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    m_video.parkAt(m_rcZone.left, m_rcZone.top);
}

void CDShowPlayer::stopPlay()
{
    parkAll();
    // A file still opening would come on screen by itself: it goes.
    if (m_pNext) {
        m_pNext.reset();
        if (!m_pPlayer)
            m_strCurrentPath.clear();
        else
            m_strCurrentPath = m_pPlayer->path();
    }
    if (m_pPlayer) {
        m_pPlayer->Stop();
        m_bSyncPlaying = false;
    }
}

bool CDShowPlayer::Stop()
{
    m_machine.stop();
    stopPlay();
    return true;
}

bool CDShowPlayer::Close()
{
    bisVideoPlayStart = false;
    m_bSyncPlaying = false;
    parkAll();
    if (m_timers) {
        m_timers->kill(m_tmSyncCheck);
        m_timers->kill(m_tmSyncStart);
    }
    releasePlayers();
    return CListZone::Close();
}

void CDShowPlayer::listEnded()
{
    if (postToMain(WM_CNVSLOOP))
        writeDebugLog(g_szLogPrefix, "CDShowPlayer OnTimer WM_CNVSLOOP");
}

void CDShowPlayer::durationStep(Step step, uint32_t a, uint32_t b)
{
    const int first = static_cast<int>(a), second = static_cast<int>(b);
    switch (step) {
    case Step::Order:
        writeDebugLog(g_szLogPrefix, "CDShowPlayer ++m_nConOdr=%d, m_nContent=%d", first, second);
        break;
    case Step::Trig:
        writeDebugLog(g_szLogPrefix, "CDShowPlayer m_bTrig=%d", first);
        break;
    case Step::Repeat:
        writeDebugLog(g_szLogPrefix, "CDShowPlayer m_bRepeat=%d", first);
        break;
    case Step::Content:
        // The content's place in the list, 0 once the list is over: all that the record's
        // address would tell.
        writeDebugLog(g_szLogPrefix, "CDShowPlayer OnTimer m_pContent=%d", first);
        break;
    case Step::Gap:
        writeDebugLog(g_szLogPrefix, "CDShowPlayer OnTimer m_dwRefTime=%d < m_pContent->startTime=%d", first, second);
        break;
    case Step::NoGap:
        writeDebugLog(g_szLogPrefix, "CDShowPlayer OnTimer m_dwRefTime=%d >= m_pContent->startTime=%d", first, second);
        break;
    }
}

void CDShowPlayer::GetZoneRect(int& x, int& y, int& width, int& height) const
{
    x = m_rcVideo.left;
    y = m_rcVideo.top;
    width = m_rcVideo.width;
    height = m_rcVideo.height;
}

void CDShowPlayer::OnTimer(uint32_t id)
{
    if (id == m_tmTick) {
        if (!m_host.postThreadMessage(WM_HEARTBEAT, 1, 0))
            writeDebugLog(g_szLogPrefix, "Can't find the ID of main thread. Error Code: %d", m_host.lastPostError());
        return;
    }
    if (id == m_tmSyncCheck) {
        syncCheck();
        return;
    }
    if (id == m_tmSyncStart) {
        syncStart();
        return;
    }
    if (id == m_machine.timerIds().duration)
        writeDebugLog(g_szLogPrefix, "CDShowPlayer OnTimer m_tmDuration");
    // A replay's group time is its own place on the list's planned time line; the group's play
    // start stays where the pass began, for every other zone and the canvas that follows.
    m_machine.onTimer(id);
}

void CDShowPlayer::startSynchronised()
{
    m_bSyncPlaying = true;
    m_bRunStarted = false;
    m_runZeroUs.reset();
    if (m_passStartUs) {
        m_runZeroUs = *m_passStartUs + static_cast<int64_t>(m_machine.plannedRunStartMs()) * 1000;
    } else {
        // Without the group this pass runs on the zone's own clock, from the beginning.
        m_pPlayer->SetPositions(0);
        m_pPlayer->Run();
    }
    if (m_timers)
        m_timers->set(m_tmSyncCheck, 0);
}

void CDShowPlayer::runFromGroup(int64_t elapsedUs, bool fromStart)
{
    const int64_t fromUs = fromStart ? 0 : elapsedUs + kSeekLeadUs;
    const int64_t zeroUs = MovieSync::Current().SteadyUsAt(*m_runZeroUs);
    m_pPlayer->RunAt(zeroUs * 1000, fromUs * 10);
}

void CDShowPlayer::syncCheck()
{
    if (m_timers)
        m_timers->kill(m_tmSyncCheck);
    MovieSync& sync = MovieSync::Current();
    if (!sync.IsSynchronised() || !m_bSyncPlaying || sync.IsEscaping() || !m_pPlayer || !m_runZeroUs)
        return;
    const int64_t elapsedUs = sync.GroupNowUs() - *m_runZeroUs;
    if (!m_bRunStarted) {
        // The run goes to the pipeline's clock: it starts by itself at the group's moment, with
        // no timer or wait of ours in between.
        m_bRunStarted = true;
        if (elapsedUs < 0) {
            m_pPlayer->RunAt(sync.SteadyUsAt(*m_runZeroUs) * 1000, 0);
            const uint32_t waitMs = static_cast<uint32_t>((-elapsedUs + 999) / 1000);
            m_bLogClockAtStart = waitMs < kNearStartMs;
            if (m_timers)
                m_timers->set(m_tmSyncStart, waitMs);
            return;
        }
        runFromGroup(elapsedUs, elapsedUs <= kCatchUpUs);
        if (m_timers)
            m_timers->set(m_tmSyncCheck, kFirstCheckMs);
        return;
    }
    // A file that ended holds its last frame until its next run: there is nothing to catch up
    // with, and its lag only grows.
    if (m_pPlayer->HasEnded())
        return;
    const int64_t position = m_pPlayer->GetCurrentPosition();
    const MovieDrift::Step step = m_drift.Check(elapsedUs * 10, position, m_facts);
    if (step.askSchedules && !m_host.postThreadMessage(WM_RQANYSCHEDALL, 0, 0))
        writeDebugLog(g_szLogPrefix, "Can't find the ID of main thread. Error Code: %d", m_host.lastPostError());
    if (step.realign) {
        writeDebugLog(g_szLogPrefix, "[CDShow] %lld ms behind the group: moved up to it",
                      static_cast<long long>((elapsedUs * 10 - position) / MovieDrift::kUnitsPerMs));
        runFromGroup(elapsedUs, false);
    }
    if (m_timers)
        m_timers->set(m_tmSyncCheck, step.nextCheckMs);
    m_pPlayer->SetAutoShow(-1);
}

void CDShowPlayer::syncStart()
{
    // The group's start has come and the pipeline has started at it: the checks begin.
    if (m_timers)
        m_timers->kill(m_tmSyncStart);
    if (!m_pPlayer || !m_bSyncPlaying)
        return;
    if (m_bLogClockAtStart)
        MovieSync::Current().LogReferenceClock();
    m_bLogClockAtStart = false;
    m_pPlayer->SetAutoShow(-1);
    if (m_timers)
        m_timers->set(m_tmSyncCheck, kFirstCheckMs);
}
