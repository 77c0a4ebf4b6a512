/*
 * Sets up and takes down the peer of this player's role and passes play, stop and Escape between
 * the player and the group. SetSyncInfo must come before PrePare, which reads the role, channel
 * and group size from m_info and makes a server or a client. A server listens at once, while a
 * client waits for the connect timer. Timers and socket events arrive through the window's
 * handler, and results go to the main thread as posted messages. After DestroyDestroy the window
 * is gone and timers can no longer be set until Create runs again.
 */
#include "CPlstSyncMgr.h"

#include "PlayerLog.h"
#include "SyncMessages.h"

#include "platform/MessageLoop.h"

#include <algorithm>

namespace {
// Each manager of a run takes the next three ids.
unsigned s_nextTimerId = CPlstSyncMgr::kFirstTimerId;
}  // namespace

CPlstSyncMgr::CPlstSyncMgr(SyncPlayerLink link) : m_link(std::move(link)) {}

CPlstSyncMgr::~CPlstSyncMgr() {
    // The window goes first: its handler captures this object and uses the peers, so no event may
    // arrive once they are being freed.
    m_window.reset();
    m_pServer.reset();
    m_pClient.reset();
}

bool CPlstSyncMgr::Create() {
    // A second call keeps the window and its timer ids. After DestroyDestroy, PrePare gets a new
    // window here, and OnCreate takes three new ids: 14000 to 14002 for the first window of a run,
    // 14003 to 14005 for the next.
    if (m_window) return true;
    m_window = std::make_unique<platform::Window>([this](const platform::Message& m) { return OnMessage(m); });
    OnCreate();
    return true;
}

void CPlstSyncMgr::OnCreate() {
    writeDebugLog(g_szLogPrefix, "[PlstSync] OnCreate Start");
    m_lastReferenceLogUs = GroupClock::LocalUs();
    m_tmConnect = s_nextTimerId++;
    m_tmHeartbeat = s_nextTimerId++;
    m_tmReferenceClock = s_nextTimerId++;
    m_bHeartbeatSeen = m_bDestroying = false;
    m_nConnectTry = m_nHeartbeatMiss = 0;
    m_nSlaveCount = 0;
}

void CPlstSyncMgr::SetSyncInfo(const stSyncInfo& current, const std::string& localAddress) {
    m_info = current;
    // The address in the given settings is replaced by the one the caller found for this PC.
    m_info.Current_IP = localAddress;
}

int64_t CPlstSyncMgr::OnMessage(const platform::Message& message) {
    switch (message.msg) {
    case platform::WM_TIMER:
        OnTimer(static_cast<unsigned>(message.wParam));
        return 0;
    case WM_SOCKETEVENT:
        OnSocketEvent(static_cast<SOCKET>(message.wParam), message.lParam);
        return 0;
    default:
        return 0;
    }
}

void CPlstSyncMgr::SetTimer(unsigned id, unsigned ms) {
    // Without a window the request is dropped silently, so a late call after DestroyDestroy does
    // nothing.
    if (m_window) m_window->setTimer(id, ms);
}

void CPlstSyncMgr::KillTimer(unsigned id) {
    if (m_window) m_window->killTimer(id);
}

bool CPlstSyncMgr::PostToMain(uint32_t message, uint64_t wParam) {
    if (platform::MessageLoop::postThreadMessage(m_link.mainThread, platform::Message::of(message, wParam)))
        return true;
    writeDebugLog(g_szLogPrefix, "Can't find the ID of main thread. Error Code: %d", 0);
    return false;
}

CSyncPeer* CPlstSyncMgr::Peer() {
    // The role comes from m_info, so SetSyncInfo can switch it before PrePare has made the
    // matching peer. Until then this may return null, and Clock and PlayStartUs fall back to the
    // idle clock and 0.
    if (m_info.bIs_Master) return m_pServer.get();
    return m_pClient.get();
}

const CSyncPeer* CPlstSyncMgr::Peer() const { return const_cast<CPlstSyncMgr*>(this)->Peer(); }

const GroupClock& CPlstSyncMgr::Clock() const {
    const CSyncPeer* peer = Peer();
    return peer ? peer->Clock() : m_idleClock;
}

int64_t CPlstSyncMgr::PlayStartUs() const {
    const CSyncPeer* peer = Peer();
    return peer ? peer->StartUs() : 0;
}

bool CPlstSyncMgr::MemberReported(int index) const {
    // Entry 0 is never a member, since indices count from 1.
    return index >= 1 && index < static_cast<int>(m_bSlaveNumber.size()) && m_bSlaveNumber[index];
}

// --- Lifecycle. ---

bool CPlstSyncMgr::PrePare() {
    writeDebugLog(g_szLogPrefix, "[PlstSync] CPlstSyncMgr::PrePare()");
    Create();
    m_nChannel = m_link.channel;
    m_nMasterChannel = m_info.Master_Channel;
    m_nSyncIndex = m_info.Sync_Index;
    m_nSyncCount = m_info.Sync_Count;
    // Clamped before CreateServer and the flag vector use it, so the server's group size and the
    // members awaited here agree.
    if (m_nSyncCount > kSlaveTableSize) {
        writeDebugLog(g_szLogPrefix, "[PlstSync] Sync_Count %d: a group has at most %d members", m_nSyncCount,
                      kSlaveTableSize);
        m_nSyncCount = kSlaveTableSize;
    }
    m_bDestroying = false;
    m_bPlstSyncPlayStart = m_bSyncStart = m_bPlstSyncConnect = false;
    m_nConnectTry = 0;
    if (!HoldsCanvas()) PostToMain(WM_PLSYNCRQSCED);
    // The peer of the other role is deleted before the new one is made; a peer of the right role
    // is kept with its connections. Clearing m_nSlaveCount also reopens a slave table that
    // OnLastShot had closed.
    if (m_info.bIs_Master) {
        m_bSyncClient = false;
        DeleteClient();
        m_nSlaveCount = 0;
        if (!m_pServer) CreateServer();
    } else {
        m_bSyncClient = true;
        DeleteServer();
        if (!m_pClient) CreateClient();
    }
    // One entry more than the members, so that a Sync_Index can be used directly: a count of 3
    // gives entries 0 to 3. A count of 0 or less leaves only entry 0, and such a group never
    // counts as complete.
    m_bSlaveNumber.assign(static_cast<size_t>(std::max(m_nSyncCount, 0)) + 1, false);
    if (!m_info.bIs_Master) {
        // This starts the slave's connect loop; CreateClient only makes the object.
        SetTimer(m_tmConnect, kConnectFirstMs);
        writeDebugLog(g_szLogPrefix, "SetTimer(m_tmConnect, %d", kConnectFirstMs);
    }
    return true;
}

bool CPlstSyncMgr::CreateServer() {
    int port = SyncPort(m_nMasterChannel);
    std::unique_ptr<ISocket> socket = m_makeSocket ? m_makeSocket(port, WindowId()) : nullptr;
    m_pServer = std::make_unique<CSyncServer>(port, WindowId(), std::move(socket));
    // Admission, clock and group size are in place before Listen, so they hold from the first
    // connection on.
    if (m_admit) m_pServer->SetAdmission(m_admit);
    if (m_steadyClock) m_pServer->SetSteadyClock(m_steadyClock);
    m_pServer->SetGroupSize(m_nSyncCount);
    m_bServerRunning = true;
    if (m_pServer->Listen() == 1) {
        writeDebugLog(g_szLogPrefix, "Server started,Listening!");
        return true;
    }
    // DeleteServer also clears m_bServerRunning, by way of killAllTimers.
    DeleteServer();
    return false;
}

bool CPlstSyncMgr::CreateClient() {
    int port = SyncPort(m_nMasterChannel);
    writeDebugLog(g_szLogPrefix, "master_channel=%d, nSYHOST_PORT=%d", m_nMasterChannel, port);
    std::unique_ptr<ISocket> socket = m_makeSocket ? m_makeSocket(port, WindowId()) : nullptr;
    m_pClient = std::make_unique<CSyncClient>(port, WindowId(), std::move(socket));
    writeDebugLog(g_szLogPrefix, "Client Started !");
    m_bServerRunning = false;
    return true;
}

void CPlstSyncMgr::DeleteServer() {
    if (!m_pServer) return;
    killAllTimers();
    m_pServer.reset();
    writeDebugLog(g_szLogPrefix, "Server Closed!");
}

void CPlstSyncMgr::DeleteClient() {
    if (!m_pClient) return;
    killAllTimers();
    m_pClient.reset();
    writeDebugLog(g_szLogPrefix, "Client Closed !");
}

// Despite the name, this stops just the two connect timers. Heartbeat, clock refresh and the
// master's timers run on until they are killed elsewhere or the window goes.
void CPlstSyncMgr::killAllTimers() {
    KillTimer(m_tmConnect);
    KillTimer(E_CONNECT_TO_SERVER);
    m_bServerRunning = false;
    writeDebugLog(g_szLogPrefix, "[PlstSyncMgr] killAllTimers() is called !!");
}

bool CPlstSyncMgr::DestroyDestroy() {
    // Set first, so that neither the connect loop nor a "master closed" notification starts the
    // connect timer again during the shutdown.
    m_bDestroying = true;
    killAllTimers();
    if (m_pServer) m_pServer->CloseAllClient();
    if (m_info.bSyncPlay) {
        writeDebugLog(g_szLogPrefix, "[PlstSync] DestroyDestroy() Start");
        writeDebugLog(g_szLogPrefix, "g_bESCNotif=%d", EscapeHandled() ? 1 : 0);
        if (m_link.report) m_link.report(5);
        if (m_info.bIs_Master) DeleteServer();
        else DeleteClient();
        m_bPlstSyncConnect = false;
        // Clearing bSyncPlay makes a second call skip the report and the peer deletion, and makes
        // Play and PlayNext return false.
        m_info.bSyncPlay = 0;
    }
    // The window goes, and every timer of it.
    m_window.reset();
    return true;
}

// --- Play. ---

bool CPlstSyncMgr::Play() {
    writeDebugLog(g_szLogPrefix, "CPlstSyncMgr::Play()");
    if (!m_info.bSyncPlay) return false;
    // A master whose group is incomplete sends nothing to the slaves but still goes on to start
    // its own playlist below. On a slave, OnSlaveRead calls this when the master's play message
    // arrives, and only the local part runs.
    if (m_info.bIs_Master && m_bPlstSyncConnect && m_pServer) {
        writeDebugLog(g_szLogPrefix, "Host Playlist Sync Start");
        m_pServer->UpdatePlayReStartTime();
        m_pServer->SetPreparationTime(CSyncPeer::kDefaultPreparationMs);
        m_pServer->kx_player_setscheduled_starttime();
        m_pServer->SendIPCMessage(SIGNAGE_SERVER_PLAYLIST_PLAY, INVALID_SOCKET, 0);
    }
    m_bPlstSyncPlayStart = true;
    if (m_link.playlistSync && m_link.playlistSync()) {
        if (!PostToMain(WM_PLSYNCSTART)) return false;
    }
    return true;
}

bool CPlstSyncMgr::PlayNext(int index) {
    writeDebugLog(g_szLogPrefix, "CPlstSyncMgr::PlayNext()");
    if (!m_info.bSyncPlay || !m_bPlstSyncConnect) return false;
    if (m_info.bIs_Master && m_pServer) {
        m_pServer->UpdatePlayReStartTime();
        // The new start is scheduled before the message goes out, so the slaves are not told to go
        // on while the old start still stands.
        m_pServer->kx_player_setscheduled_starttime();
        m_pServer->SendIPCMessage(SIGNAGE_SERVER_PLAYLIST_NEXT, INVALID_SOCKET, index);
        bool playlistOnly = m_link.playlistSync && m_link.playlistSync() && !(m_link.scheduleSync && m_link.scheduleSync());
        // With playlist sync on and schedule sync off, the master returns false after telling the
        // slaves; it posts no WM_PLSYNCNEXT to itself and leaves m_bSyncStart as it was.
        if (playlistOnly) return false;
    }
    if (!PostToMain(WM_PLSYNCNEXT, static_cast<uint64_t>(index))) return false;
    m_bSyncStart = true;
    return true;
}

bool CPlstSyncMgr::SyncStopPlay() {
    writeDebugLog(g_szLogPrefix, "CPlstSyncMgr::SyncStopPlay()");
    // A master has nothing to stop here and reports success; a slave passes the stop to its main
    // thread.
    if (m_info.bIs_Master) return true;
    return PostToMain(WM_STOPPLAY);
}

void CPlstSyncMgr::SetPreparationTime(int ms) {
    if (m_bSyncClient) {
        if (m_pClient) m_pClient->SetPreparationTime(ms);
    } else if (m_pServer) {
        m_pServer->SetPreparationTime(ms);
    }
}

void CPlstSyncMgr::UpdateStarttime(int ms) {
    writeDebugLog(g_szLogPrefix, "UpdateStarttime(%d)", ms);
    if (m_bSyncClient) {
        if (m_pClient) m_pClient->UpdatePlayNextStartTime(ms);
    } else if (m_pServer) {
        m_pServer->UpdatePlayNextStartTime(ms);
    }
}

bool CPlstSyncMgr::GetPlayStartDiff(double& out) {
    if (!m_bPlstSyncConnect) return true;
    CSyncPeer* peer = Peer();
    // As with an incomplete group, out stays untouched when there is no peer, so the caller must
    // initialise it.
    if (!peer) return true;
    return peer->Timer().DiffTimeUs(peer->StartUs(), peer->Clock().NowUs(), out);
}

void CPlstSyncMgr::LogReferenceClock() {
    int64_t now = GroupClock::LocalUs();
    writeDebugLog(g_szLogPrefix, "ReferenceSystemClock Elapsed:: %d", static_cast<int>((now - m_lastReferenceLogUs) / 1000));
    m_lastReferenceLogUs = now;
    SYSTEMTIME current = systemtime::FromUs(Clock().NowUs());
    SYSTEMTIME start = systemtime::FromUs(PlayStartUs());
    writeDebugLog(g_szLogPrefix, "[PlstSync] XXXX current_time %d:%d:%d:%d", current.wHour, current.wMinute,
                  current.wSecond, current.wMilliseconds);
    writeDebugLog(g_szLogPrefix, "[PlstSync] XXXX playStartTime %d:%d:%d:%d", start.wHour, start.wMinute, start.wSecond,
                  start.wMilliseconds);
}

void CPlstSyncMgr::kx_ipc_send_serverescapekeypressed() {
    writeDebugLog(g_szLogPrefix, "[ZN] kx_ipc_send_serverescapekeypressed");
    if (m_pServer) m_pServer->SendIPCMessage(SIGNAGE_SERVER_ESCAPEKEY_PRESSED);
}

void CPlstSyncMgr::kx_ipc_send_serverstop() {
    writeDebugLog(g_szLogPrefix, "[ZN] kx_ipc_send_serverstop");
    if (m_pServer) m_pServer->SendIPCMessage(SIGNAGE_SERVER_STOP);
}

void CPlstSyncMgr::kx_ipc_send_slaveescapekeypressed() {
    if (m_pClient && m_pClient->Connected()) m_pClient->SendIPCMessage(SIGNAGE_CLIENT_ESCAPEKEY_PRESSED);
}

void CPlstSyncMgr::kx_ipc_send_slaverequeststop() {
    if (m_pClient && m_pClient->Connected()) m_pClient->SendIPCMessage(SIGNAGE_CLIENT_STOP);
}
