#pragma once
// The player's side of a synchronised group: it makes the peer of its role, connects a slave to
// its master and keeps the link alive, counts on the master the members that have reported until
// the group is complete, and turns the group's frames into thread messages for the player's main
// thread. Everything runs on the main thread from its own window's timers and socket events.
//
// How the player drives it (CPainter for a synchronised schedule, the playlist runner for a
// synchronised playlist):
//   - make it, Create(), SetSyncInfo(...), PrePare(); DestroyDestroy() and delete it at the end;
//   - WM_PLSYNCPTM says the group is complete (on the master);
//   - on the master, Play() starts a synchronised playlist (slaves get PLAYLIST_PLAY) and
//     PlayNext(index) starts the next canvas (slaves get PLAYLIST_NEXT with the index);
//   - each player then gets WM_PLSYNCSTART or WM_PLSYNCNEXT (wParam = index) on its main thread
//     right away, and starts its canvas at the group time PlayStartUs() (a GroupTimer on Clock()):
//     every player of the group starts at that one instant;
//   - WM_STOPPLAY on a slave: the group stopped; kx_ipc_send_* pass Escape and stop on.

#include "CSyncClient.h"
#include "CSyncServer.h"
#include "DocumentRecords.h"
#include "SyncPlayerLink.h"

#include "platform/Window.h"

#include <memory>
#include <string>
#include <vector>

class CPlstSyncMgr {
public:
    // Timers of the manager's window beside the three ids it takes from the process counter.
    static constexpr unsigned E_CONNECT_TO_SERVER = 37;
    static constexpr unsigned TMID_CONNECTDONE = 43;
    static constexpr unsigned TMID_LASTSHOT = 45;
    // Master: closes the connections that have not reported in time (while there are any).
    static constexpr unsigned TMID_REPORTLIMIT = 46;
    static constexpr unsigned kFirstTimerId = 14000;

    static constexpr unsigned kConnectFirstMs = 100;
    static constexpr unsigned kConnectRetryMs = 600;
    static constexpr unsigned kConnectTryLimit = 345600;
    static constexpr unsigned kHeartbeatMs = 10000;
    static constexpr unsigned kHeartbeatMissLimit = 3;
    static constexpr unsigned kConnectDoneRetryMs = 1000;
    static constexpr unsigned kLastShotMs = 1000;
    static constexpr unsigned kReferenceClockMs = 500;
    static constexpr unsigned kReportSweepMs = 500;
    // The slave table: 225 pairs; a count of 226 marks it closed.
    static constexpr int kSlaveTableSize = 225;
    static constexpr int kSlaveTableClosed = 226;

    // Local notifications (SendMesgToVitrel).
    enum Notification { E_NOTIF_VITREL_SLAVE_CONNECT_DONE = 2, E_NOTIF_VITREL_ESCAPE_KEY_PRESSED = 4,
                        E_NOTIF_VITREL_MASTER_CONNECT_CLOSED = 5 };

    explicit CPlstSyncMgr(SyncPlayerLink link);
    ~CPlstSyncMgr();
    CPlstSyncMgr(const CPlstSyncMgr&) = delete;
    CPlstSyncMgr& operator=(const CPlstSyncMgr&) = delete;

    // Makes the window on the calling thread (which must be the player's main thread).
    bool Create();
    // The document's sync settings and this PC's address.
    void SetSyncInfo(const stSyncInfo& current, const std::string& localAddress);

    bool PrePare();
    bool DestroyDestroy();
    bool Play();
    bool PlayNext(int index);
    bool SyncStopPlay();
    void SetPreparationTime(int ms);
    void UpdateStarttime(int ms);
    // true: the group start has passed (or the group is incomplete, `out` then untouched), out =
    // the time since it in 100-ns units; false: out = the milliseconds still to wait.
    bool GetPlayStartDiff(double& out);
    void LogReferenceClock();
    void killAllTimers();

    void kx_ipc_send_serverescapekeypressed();
    void kx_ipc_send_serverstop();
    void kx_ipc_send_slaveescapekeypressed();
    void kx_ipc_send_slaverequeststop();

    // The group is complete: a slave is connected to its master; on the master every member has
    // reported (g_bPlstSyncConnect).
    bool GroupComplete() const { return m_bPlstSyncConnect; }
    bool PlayStarted() const { return m_bPlstSyncPlayStart; }   // g_bPlstSyncPlayStart
    bool SyncStarted() const { return m_bSyncStart; }           // g_bSyncStart
    bool IsClient() const { return m_bSyncClient; }             // g_bSyncClient
    bool ServerRunning() const { return m_bServerRunning; }     // g_bServerRunning
    bool Leads() const { return m_info.bIs_Master != 0; }
    const stSyncInfo& SyncInfo() const { return m_info; }
    // Whether a member has reported (g_bSlaveNumber), by Sync_Index.
    bool MemberReported(int index) const;
    int SlavePairs() const { return m_nSlaveCount; }

    // The group time and the current canvas start on it.
    const GroupClock& Clock() const;
    int64_t PlayStartUs() const;

    platform::WindowId WindowId() const { return m_window ? m_window->id() : 0; }
    unsigned ConnectTimerId() const { return m_tmConnect; }
    unsigned HeartbeatTimerId() const { return m_tmHeartbeat; }
    unsigned ReferenceClockTimerId() const { return m_tmReferenceClock; }
    CSyncServer* Server() { return m_pServer.get(); }
    CSyncClient* Client() { return m_pClient.get(); }

    // Tests only: peers on other sockets (nullptr: CWinSocket), the master's admission and the
    // steady clock its report limit runs on.
    std::function<std::unique_ptr<ISocket>(int port, platform::WindowId window)> m_makeSocket;
    std::function<bool(const std::string&)> m_admit;
    std::function<int64_t()> m_steadyClock;

private:
    int64_t OnMessage(const platform::Message& message);
    void OnCreate();
    void OnTimer(unsigned id);
    void OnSocketEvent(SOCKET socket, int64_t lParam);
    void OnMasterRead(SOCKET socket);
    void OnSlaveRead();
    void OnConnectLoop();
    void OnConnectToServer();
    void OnConnectEnded(int error);
    void OnConnectDoneTimer();
    void OnHeartbeatTimer();
    void OnLastShot();
    void OnReportLimit();
    void OnMasterClose(SOCKET socket);
    // Every member of the group has reported (g_bSlaveNumber[1..Sync_Count]); `log` writes the
    // count as it goes.
    bool AllMembersReported(bool log) const;
    void OnReferenceClockTimer();
    bool CreateServer();
    bool CreateClient();
    void DeleteServer();
    void DeleteClient();
    void SendMesgToVitrel(Notification id, const std::string& text, int handle = 0);
    bool PostToMain(uint32_t message, uint64_t wParam = 0);
    void SetTimer(unsigned id, unsigned ms);
    void KillTimer(unsigned id);
    CSyncPeer* Peer();
    const CSyncPeer* Peer() const;
    bool HoldsCanvas() const { return m_link.holdsCanvas && m_link.holdsCanvas(); }
    bool EscapeHandled() const { return m_link.escapeHandled && m_link.escapeHandled(); }

    SyncPlayerLink m_link;
    std::unique_ptr<platform::Window> m_window;
    unsigned m_tmConnect = 0, m_tmHeartbeat = 0, m_tmReferenceClock = 0;
    unsigned m_nConnectTry = 0;
    unsigned m_nHeartbeatMiss = 0;
    stSyncInfo m_info;
    bool m_bHeartbeatSeen = false, m_bDestroying = false;
    std::string m_slaveHNumber;
    struct SlavePair {
        SOCKET socket;
        int handle;
    };
    SlavePair m_slaveTable[kSlaveTableSize] = {};
    int m_nSlaveCount = 0;
    int m_nChannel = 0, m_nSyncIndex = 0, m_nMasterChannel = 0, m_nSyncCount = 0;
    int64_t m_lastReferenceLogUs = 0;
    std::string m_connectAddress;
    std::unique_ptr<CSyncServer> m_pServer;
    std::unique_ptr<CSyncClient> m_pClient;
    GroupClock m_idleClock;  // read while no peer exists

    // The group state the player reads (process-wide flags of one group), one set per manager.
    bool m_bSyncClient = true;
    bool m_bServerRunning = false;
    bool m_bPlstSyncConnect = false;
    bool m_bPlstSyncPlayStart = false;
    bool m_bSyncStart = false;
    std::vector<bool> m_bSlaveNumber;  // by Sync_Index, 1 .. Sync_Count
};
