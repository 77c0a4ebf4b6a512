/*
 * Plays the sound files of a region's list, with a new CPlayer for each change of file.
 * playContent opens and runs the player, stopPlay drops it, and the listener calls report how the
 * opening went. m_strCurrentPath names the file of the running player, so a slot with the same
 * path needs no new one.
 */
#include "CWMPlayer.h"

#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "ZoneMessages.h"

namespace {

ZoneTimerIds g_musicIds{2000, 2995};

CListZone::Traits musicTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_musicIds;
    traits.idsPerZone = 3;  // duration, start delay, one unused
    traits.postsReset = true;
    traits.rules.contentFirst = true;
    traits.rules.keepInGaps = true;
    return traits;
}

}  // namespace

CWMPlayer::CWMPlayer(ZoneHost& host) : CListZone(host, musicTraits()) {}

CWMPlayer::~CWMPlayer()
{
    m_machine.detach();
    m_pPlayer.reset();
}

bool CWMPlayer::Init(stRegion* region)
{
    // Without a remembered path the first slot opens its file anew, even if it is the one played
    // before.
    m_strCurrentPath.clear();
    return CListZone::Init(region);
}

bool CWMPlayer::Play()
{
    // As every list zone, but its window stays hidden.
    if (m_traits.postsReset && !m_bResetPosted) {
        m_bResetPosted = true;
        writeDebugLog(g_szLogPrefix, "[noSync] PostThreadMessage(_Module.m_dwMainThreadID, WM_RESETSCHDD, 0, 0L)");
        postToMain(WM_RESETSCHDD);
    }
    return m_machine.play();
}

ContentListMachine::Start CWMPlayer::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    const stContent* content = mediaContent(index);
    if (!content) {
        stopPlay();
        return Start::Failed;
    }
    if (content->path.empty())
        return Start::Failed;
    if (content->path == m_strCurrentPath && m_pPlayer)
        return Start::Shown;  // the same file plays on
    // The old player goes before the new one is made, so two never exist side by side.
    m_pPlayer.reset();
    m_strCurrentPath.clear();
    // The cast is needed: the listener is a private base, which make_unique could not convert to
    // by itself.
    m_pPlayer = std::make_unique<CPlayer>(static_cast<CPlayer::Listener*>(this));
    m_pPlayer->SetSoundOnly(true);
    if (!m_pPlayer->Open(content->path, false, CPlayer::kRenderer9)) {
        writeDebugLog(g_szLogPrefix, "Can't open %s in PPlayer", content->path.c_str());
        m_pPlayer.reset();
        return Start::Failed;
    }
    m_strCurrentPath = content->path;
    // The volume is set before Run, so that a muted file does not start audibly.
    m_pPlayer->SetVolume(content->mute ? 0 : content->volume);
    m_pPlayer->Run();
    return Start::Shown;
}

void CWMPlayer::OnPlayerOpened(CPlayer& player)
{
    if (player.IsAudioOnly())
        writeDebugLog(g_szLogPrefix, "Fail to get width or height of a certain movie file");
}

void CWMPlayer::OnPlayerFailed(CPlayer& player)
{
    // A report from a player that has since been replaced must not end the current one.
    if (&player != m_pPlayer.get())
        return;
    // The path is read before the reset below, which destroys the object `player` refers to.
    writeDebugLog(g_szLogPrefix, "Can't open %s in PPlayer", player.path().c_str());
    // Silent for the rest of the slot; the same file in the next slot is tried again.
    m_pPlayer.reset();
    m_strCurrentPath.clear();
}

void CWMPlayer::stopPlay()
{
    m_strCurrentPath.clear();
    m_pPlayer.reset();
}

bool CWMPlayer::Stop()
{
    stopPlay();
    m_machine.stop();
    return true;
}

bool CWMPlayer::Close()
{
    m_pPlayer.reset();
    return CListZone::Close();
}

void CWMPlayer::OnDestroy()
{
    m_pPlayer.reset();
}
