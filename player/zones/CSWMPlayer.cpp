/*
 * Plays the entries of a content list through one CPlayer at a time. The list zone calls
 * playContent for a slot, which either lets the current player go on or replaces it.
 * m_strCurrentUrl names what was last started and is what decides between the two, together with
 * m_pPlayer being set. Failures after opening arrive through the listener and drop the player.
 */
#include "CSWMPlayer.h"

#include "DocumentRecords.h"
#include "PlayerLog.h"

namespace {

// One pool for all zones of this class; the traits keep its address, so it must outlive them.
ZoneTimerIds g_streamIds{2000, 2995};

CListZone::Traits streamTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_streamIds;
    traits.idsPerZone = 3;  // duration, start delay, replay
    traits.rules.contentFirst = true;
    traits.rules.replay = true;
    return traits;
}

}  // namespace

// m_wnd belongs to a base class and is therefore constructed before m_video receives it.
CSWMPlayer::CSWMPlayer(ZoneHost& host, int regionType)
    : CListZone(host, streamTraits()), m_regionType(regionType), m_video(host, m_wnd)
{
}

CSWMPlayer::~CSWMPlayer()
{
    m_machine.detach();
    m_pPlayer.reset();
}

std::string CSWMPlayer::ExtensionOf(const std::string& path)
{
    // The directory part is cut off first, so "a.b/song" has no extension. Letter case and a URL's
    // query are kept: "x.mp3?id=1" gives ".mp3?id=1".
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool CSWMPlayer::OnCreate()
{
    m_video.create(m_rcZone);
    m_bCreated = true;
    return true;
}

void CSWMPlayer::OnDestroy()
{
    // The player takes its widget out of m_video when it closes, so it goes before m_video is
    // destroyed.
    m_pPlayer.reset();
    m_video.destroy();
}

bool CSWMPlayer::Init(stRegion* region)
{
    // Makes the first slot of a new list open its content afresh, even if the same path was
    // playing before.
    m_strCurrentUrl.clear();
    return CListZone::Init(region);
}

bool CSWMPlayer::Play()
{
    if (!m_bCreated)
        return false;
    m_video.move(m_rcZone);
    m_wnd.move(m_rcZone);
    return CListZone::Play();
}

ContentListMachine::Start CSWMPlayer::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    m_wnd.move(m_rcZone);
    const stContent* content = mediaContent(index);
    if (!content) {
        stopPlay();
        return Start::Shown;
    }
    // Set ahead of the checks because a player that plays on must still take this slot's volume
    // and mute.
    if (m_pPlayer)
        m_pPlayer->SetVolume(content->mute ? 0 : content->volume);
    if (content->path.empty())
        return Start::Failed;
    const std::string extension = ExtensionOf(content->path);
    if (extension == ".xml") {
        writeDebugLog(g_szLogPrefix, "Fail: Music File Extension is xml");
        return Start::Failed;
    }
    const bool restart = extension == ".wma" || extension == ".mp3" || extension == ".wav";
    if (!restart && content->path == m_strCurrentUrl && m_pPlayer)
        return Start::Shown;  // the same stream or video plays on

    // The old player is gone before the new one opens. With the URL cleared as well, a failed
    // opening leaves nothing for the next slot to match.
    m_pPlayer.reset();
    m_strCurrentUrl.clear();
    m_pPlayer = std::make_unique<CPlayer>(static_cast<CPlayer::Listener*>(this));
    m_pPlayer->SetOwner(&m_video);
    m_pPlayer->SetSoundOnly(m_regionType == ZONE_STRMSOUND);
    if (!m_pPlayer->Open(content->path, true, CPlayer::kRenderer7)) {
        writeDebugLog(g_szLogPrefix, "Can't open %s", content->path.c_str());
        m_pPlayer.reset();
        return Start::Failed;
    }
    // Stretched to fit the zone at the picture's own aspect.
    m_pPlayer->SetAspect(true, CPlayer::kRenderer7);
    // The volume set further up reached only the former player.
    m_pPlayer->SetVolume(content->mute ? 0 : content->volume);
    m_pPlayer->SetAutoShow(-1);
    m_pPlayer->Run();
    m_strCurrentUrl = content->path;
    return Start::Shown;
}

// Nothing waits for the first frame, as playContent calls Run straight after Open.
void CSWMPlayer::OnPlayerOpened(CPlayer&) {}

// Open returning true does not settle that the content plays, so a slot already reported as Shown
// can end here. The path is logged before the reset, which deletes the object that player refers
// to.
void CSWMPlayer::OnPlayerFailed(CPlayer& player)
{
    if (&player != m_pPlayer.get())
        return;
    writeDebugLog(g_szLogPrefix, "Can't open %s", player.path().c_str());
    // The slot runs out with nothing playing; the next slot tries again.
    m_pPlayer.reset();
    m_strCurrentUrl.clear();
}

void CSWMPlayer::stopPlay()
{
    m_pPlayer.reset();
    m_strCurrentUrl.clear();
}

bool CSWMPlayer::Stop()
{
    if (!m_bCreated)
        return false;
    m_pPlayer.reset();
    m_strCurrentUrl.clear();
    m_machine.stop();
    return true;
}

bool CSWMPlayer::Close()
{
    m_pPlayer.reset();
    return CListZone::Close();
}
