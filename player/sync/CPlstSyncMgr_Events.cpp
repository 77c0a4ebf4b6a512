// The sync manager's timers, socket events and local notifications.

#include "CPlstSyncMgr.h"

#include "PlayerLog.h"
#include "SyncMessages.h"

#include <algorithm>

// The three ids from the counter differ per window, so they are compared at run time and cannot be
// case labels. The fixed ids all lie below 14000, where the counter starts, so the two kinds do
// not clash.
void CPlstSyncMgr::OnTimer(unsigned id) {
    if (id == m_tmConnect) OnConnectLoop();
    else if (id == E_CONNECT_TO_SERVER) OnConnectToServer();
    else if (id == TMID_CONNECTDONE) OnConnectDoneTimer();
    else if (id == m_tmHeartbeat) OnHeartbeatTimer();
    else if (id == TMID_LASTSHOT) OnLastShot();
    else if (id == m_tmReferenceClock) OnReferenceClockTimer();
    else if (id == TMID_REPORTLIMIT) OnReportLimit();
}

// --- Slave: connect loop, connect, report, heartbeat, clock refresh. ---

void CPlstSyncMgr::OnConnectLoop() {
    // One round of the slave's connect loop. The timer is stopped first and set again only if
    // another round is wanted, so returning early ends the loop.
    KillTimer(m_tmConnect);
    if (m_bDestroying) return;
    ++m_nConnectTry;
    if (!HoldsCanvas()) PostToMain(WM_PLSYNCRQSCED);
    // This is how the loop ends after a success: OnConnectEnded sets the flag through
    // SendMesgToVitrel, and the next round sees it.
    if (m_bPlstSyncConnect) {
        writeDebugLog(g_szLogPrefix, "[PlstSync] Kill Sync Connect timer");
        m_nConnectTry = 0;
        return;
    }
    // Set before the attempt, so a connect that fails needs no retry code of its own; the next
    // round comes anyway.
    SetTimer(m_tmConnect, kConnectRetryMs);
    // At 600 ms a round, 345600 tries take about 57.6 hours.
    if (m_nConnectTry > kConnectTryLimit) {
        writeDebugLog(g_szLogPrefix, "[sync] Try connect number is over limit %d, kill timer", kConnectTryLimit);
        KillTimer(m_tmConnect);
        m_nConnectTry = 0;
        return;
    }
    if (m_info.bSyncPlay && !m_info.bIs_Master) {
        m_connectAddress = m_info.Master_IP.substr(0, CSyncClient::kMasterAddressChars);
        int handle = m_nSyncIndex;
        // The delay spreads the slaves of a group so that they do not all connect at once: index
        // 13 waits 30 ms, index 20 waits none. At 90 ms at most, it ends well before the next
        // round of the loop.
        SetTimer(E_CONNECT_TO_SERVER, static_cast<unsigned>(std::abs(handle % 10)) * 10);
        writeDebugLog(g_szLogPrefix, "[PlstSyncMgr] WndProc(E_CONNECT_TO_SERVER) handle = %d", handle);
    }
}

void CPlstSyncMgr::OnConnectToServer() {
    KillTimer(E_CONNECT_TO_SERVER);
    if (!m_pClient || !m_info.bSyncPlay) return;
    // A connect still under way is left to finish (it ends within its own limit).
    if (m_pClient->Connecting()) return;
    writeDebugLog(g_szLogPrefix, "[ZN] sdk_Connect2Server : %s ", m_connectAddress.c_str());
    // Heartbeats and clock requests belong to the previous link. They start again once the new one
    // is up, the heartbeat at the connect and the clock refresh after the master's clock has
    // arrived.
    KillTimer(m_tmHeartbeat);
    KillTimer(m_tmReferenceClock);
    // A pending connect is the normal case; its result comes later as FD_CONNECT and goes to
    // OnConnectEnded. On any other result m_tmConnect is still running and tries again.
    if (m_pClient->Connect(m_connectAddress) != ISocket::kConnectPending) {
        writeDebugLog(g_szLogPrefix, "[ZN] TIMER_EVENT_CONNECT_TO_SERVER FAIL");
        m_bPlstSyncConnect = false;
    }
}

// Takes the outcome of the pending connect. A failure only clears the flag, since the connect loop
// is still running and will retry.
void CPlstSyncMgr::OnConnectEnded(int error) {
    if (!m_pClient) return;
    if (m_pClient->ConnectEnded(error) != 0) {
        writeDebugLog(g_szLogPrefix, "[ZN] TIMER_EVENT_CONNECT_TO_SERVER FAIL");
        m_bPlstSyncConnect = false;
        return;
    }
    int handle = m_nSyncIndex;
    writeDebugLog(g_szLogPrefix, "[ZN] TIMER_EVENT_CONNECT_TO_SERVER SUCCESS handle=%d", handle);
    // The first report is staggered by index as well: index 13 reports after 3 * 100 + 1000 = 1300
    // ms.
    SetTimer(TMID_CONNECTDONE, static_cast<unsigned>(std::abs(handle % 10)) * 100 + kConnectDoneRetryMs);
    writeDebugLog(g_szLogPrefix, "[ZN] Slave : TIMER SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE)");
    // On a slave this marks the group complete and starts the heartbeat at once, before the master
    // has seen any report.
    SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE,
                     std::to_string(handle) + " E_NOTIF_VITREL_SLAVE_CONNECT_DONE SLAVE", handle);
}

// Repeats the slave's report every second until the master's clock arrives. The master answers
// each report by pushing its clock, so a received clock doubles as the acknowledgement.
void CPlstSyncMgr::OnConnectDoneTimer() {
    KillTimer(TMID_CONNECTDONE);
    if (!m_pClient || !m_pClient->Connected()) return;
    if (m_pClient->ClockReceived()) {
        // The master has our report and we have its clock: keep the clock fresh from now on.
        SetTimer(m_tmReferenceClock, kReferenceClockMs);
        return;
    }
    // Only a player that has something to play reports to the group.
    if (HoldsCanvas()) m_pClient->SendIPCMessage(SIGNAGE_CLIENT_CONNECT_DONE, m_nSyncIndex);
    // The timer goes on even when nothing was sent, so a player that gets its canvas later still
    // reports.
    SetTimer(TMID_CONNECTDONE, kConnectDoneRetryMs);
}

// Each tick sends a heartbeat and then checks whether an answer has come since the tick before.
// The flag is also set at the connect, so the first tick does not count as a miss.
void CPlstSyncMgr::OnHeartbeatTimer() {
    if (!m_pClient) return;
    m_pClient->SendIPCMessage(SIGNAGE_CLIENT_HEARTBEAT);
    if (m_bHeartbeatSeen) {
        m_bHeartbeatSeen = false;
        m_nHeartbeatMiss = 0;
        return;
    }
    // With a tick every 10 seconds, the first two silent ticks return here and the third drops the
    // link, about 30 seconds after the last tick that found an answer.
    if (++m_nHeartbeatMiss < kHeartbeatMissLimit) return;
    writeDebugLog(g_szLogPrefix, "[PlstSync] %u heartbeats unanswered: the master is gone", m_nHeartbeatMiss);
    // The link counts as lost: without that the connect loop would find the group complete and stop.
    m_bPlstSyncConnect = false;
    m_pClient->Disconnect();
    KillTimer(m_tmReferenceClock);
    // The connect loop had stopped after the successful connect, so it must be started again here.
    SetTimer(m_tmConnect, kConnectFirstMs);
    KillTimer(m_tmHeartbeat);
    m_nHeartbeatMiss = 0;
}

void CPlstSyncMgr::OnReferenceClockTimer() {
    // The timer stops itself when the link is gone; OnConnectDoneTimer sets it again after a
    // reconnect.
    if (!m_pClient || !m_pClient->Connected()) {
        KillTimer(m_tmReferenceClock);
        return;
    }
    m_pClient->RequestClock();
}

// --- Master: the slave table and the members' connections. ---

void CPlstSyncMgr::OnLastShot() {
    // Runs once, a second after the first slave entered the table, and repeats the notification
    // for every pair still in it. Marking a member twice changes nothing, but each repeat that
    // finds the group complete posts WM_PLSYNCPTM again, so the main thread can get that message
    // more than once.
    KillTimer(TMID_LASTSHOT);
    if (m_nSlaveCount >= 1 && m_nSlaveCount <= kSlaveTableSize) {
        for (int i = 0; i < m_nSlaveCount; ++i) {
            const SlavePair& pair = m_slaveTable[i];
            writeDebugLog(g_szLogPrefix,
                          "[ZN] Master : LAST SHOT (i=%d) <socket=%d><handle=%d> SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE)",
                          i, pair.socket, pair.handle);
            SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE,
                             std::to_string(pair.socket) + " " + std::to_string(pair.handle) +
                                 " E_NOTIF_VITREL_SLAVE_CONNECT_DONE LAST SHOT",
                             pair.handle);
        }
    }
    // The closed mark is larger than any real count. It keeps OnMasterRead from adding pairs and
    // OnMasterClose from searching the table, until PrePare or OnCreate sets the count back to 0.
    m_nSlaveCount = kSlaveTableClosed;
}

void CPlstSyncMgr::OnReportLimit() {
    // Closes overdue connections at each sweep and stops the timer when no connection is left to
    // wait for; the next FD_ACCEPT starts it again.
    if (!m_pServer) {
        KillTimer(TMID_REPORTLIMIT);
        return;
    }
    m_pServer->CloseUnreported();
    if (!m_pServer->AwaitsReports()) KillTimer(TMID_REPORTLIMIT);
}

void CPlstSyncMgr::OnMasterClose(SOCKET socket) {
    // The connection must be removed before HasMember is asked below, or the closing one would
    // itself count as the member's live connection.
    int handle = m_pServer->RemoveClient(socket);
    // The pair goes with its connection, or LAST SHOT would count the member again.
    if (m_nSlaveCount < kSlaveTableClosed) {
        // The remaining pairs move up and keep their order: with sockets 7, 9 and 12, closing 9
        // leaves 7 and 12 and a count of 2.
        SlavePair* end = std::remove_if(m_slaveTable, m_slaveTable + m_nSlaveCount,
                                        [&](const SlavePair& p) { return p.socket == socket; });
        m_nSlaveCount = static_cast<int>(end - m_slaveTable);
    }
    // Members count from live connections only: the member is missing unless another connection
    // of the same handle lives on (a slave back before its old connection was noticed gone).
    if (handle >= 1 && handle < static_cast<int>(m_bSlaveNumber.size()) && handle != m_nSyncIndex &&
        !m_pServer->HasMember(handle)) {
        m_bSlaveNumber[handle] = false;
        writeDebugLog(g_szLogPrefix, "[PlstSync] member %d has left the group", handle);
    }
    // A connection that never reported takes nobody with it.
    m_bPlstSyncConnect = AllMembersReported(false);
}

bool CPlstSyncMgr::AllMembersReported(bool log) const {
    // Entry 0 is unused, so a vector of size 1 means a group without members, which is never
    // complete. The loop does not stop at the first missing member, because the log should show
    // them all; with members 1 and 3 reported but not 2, bChkCnt reads 1, 0, 0.
    bool complete = m_bSlaveNumber.size() > 1;
    for (int i = 1; i < static_cast<int>(m_bSlaveNumber.size()); ++i) {
        complete = complete && m_bSlaveNumber[i];
        if (log)
            writeDebugLog(g_szLogPrefix, "bChkCnt=%d, g_bGuestNumber[%d]=%d", complete ? 1 : 0, i,
                          m_bSlaveNumber[i] ? 1 : 0);
    }
    return complete;
}

// --- Socket events. ---

void CPlstSyncMgr::OnSocketEvent(SOCKET socket, int64_t lParam) {
    // The role flag m_bSyncClient decides which peer an event belongs to. Accepts go to the server
    // whenever there is one, connect results to the client.
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_CONNECT:
        if (m_pClient && m_bSyncClient) OnConnectEnded(WSAGETSELECTERROR(lParam));
        break;
    case FD_READ:
        if (m_bSyncClient) {
            if (m_pClient) OnSlaveRead();
            else {
                writeDebugLog(g_szLogPrefix, "Client object deleted");
                m_bSyncClient = false;
            }
        } else if (m_pServer) {
            OnMasterRead(socket);
        } else {
            writeDebugLog(g_szLogPrefix, "Server Object deleted");
            m_bSyncClient = true;
        }
        break;
    case FD_ACCEPT:
        if (!HoldsCanvas()) PostToMain(WM_PLSYNCRQSCED);
        if (m_pServer) {
            m_pServer->Accept();
            // Setting a live timer would restart it: a steady stream of connects would hold it off.
            if (m_pServer->AwaitsReports() && m_window && !m_window->hasTimer(TMID_REPORTLIMIT))
                SetTimer(TMID_REPORTLIMIT, kReportSweepMs);
        }
        writeDebugLog(g_szLogPrefix, "[SYNC] FD_ACCEPT");
        break;
    case FD_CLOSE:
        writeDebugLog(g_szLogPrefix, "[Sync] FD_CLOSE");
        if (m_bSyncClient) {
            m_bPlstSyncConnect = false;
            KillTimer(m_tmHeartbeat);
            KillTimer(m_tmReferenceClock);
            // This notification starts the connect loop again, unless the manager is being
            // destroyed, so a slave whose master went away keeps trying to return.
            SendMesgToVitrel(E_NOTIF_VITREL_MASTER_CONNECT_CLOSED, "Master is GONE");
            if (!m_bServerRunning && m_pClient) {
                m_pClient->Disconnect();
                writeDebugLog(g_szLogPrefix, "FD_CLOSE :Server Connection Closed");
            }
        } else if (m_pServer) {
            // One slave leaving does not end the master's other connections; OnMasterClose works
            // out anew whether the group is still complete.
            OnMasterClose(socket);
        } else {
            m_bPlstSyncConnect = false;
        }
        break;
    default:
        break;
    }
}

void CPlstSyncMgr::OnMasterRead(SOCKET socket) {
    for (const SyncEvent& event : m_pServer->Receive(socket)) {
        // Handling one event can lead to the server's removal, so it is checked before each
        // further event of the batch.
        if (!m_pServer) return;
        switch (event.kind) {
        case SyncEvent::ConnectDone: {
            if (!HoldsCanvas()) PostToMain(WM_PLSYNCRQSCED);
            writeDebugLog(g_szLogPrefix, "[ZN] Master: receive(SIGNAGE_CLIENT_CONNECT_DONE) socket=%d, handle=%d",
                          event.socket, event.value);
            if (m_nSlaveCount < kSlaveTableClosed) {
                // A slave repeats its report until it gets the clock, so the same handle can come
                // several times; it takes one row in the table.
                bool known = std::any_of(m_slaveTable, m_slaveTable + m_nSlaveCount,
                                         [&](const SlavePair& p) { return p.handle == event.value; });
                if (!known && m_nSlaveCount < kSlaveTableSize) {
                    m_slaveTable[m_nSlaveCount++] = SlavePair{event.socket, event.value};
                    // The timer is set for the first pair only, so later slaves do not push LAST
                    // SHOT back.
                    if (m_nSlaveCount == 1) SetTimer(TMID_LASTSHOT, kLastShotMs);
                }
            }
            writeDebugLog(g_szLogPrefix, "[ZN] Master DIRECT : SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE)");
            SendMesgToVitrel(E_NOTIF_VITREL_SLAVE_CONNECT_DONE,
                             std::to_string(event.socket) + " " + std::to_string(event.value) +
                                 " E_NOTIF_VITREL_SLAVE_CONNECT_DONE",
                             event.value);
            // The clock goes to the reporting slave alone and ends its repeated reports.
            if (m_pServer) m_pServer->SendIPCMessage(SIGNAGE_SERVER_PUSH_REFERENCECLOCK, event.socket);
            break;
        }
        case SyncEvent::Heartbeat:
            // Answered to the sender only; a slave that misses three answers in a row drops the
            // link.
            m_pServer->SendIPCMessage(SIGNAGE_SERVER_HEART_BEAT, event.socket);
            break;
        case SyncEvent::Escape:
            // Escape pressed on one slave is passed on to the group first and then handled on the
            // master itself.
            kx_ipc_send_serverescapekeypressed();
            SendMesgToVitrel(E_NOTIF_VITREL_ESCAPE_KEY_PRESSED, "[S] ESCAPE Key");
            writeDebugLog(g_szLogPrefix, "[ZN] receive : Master SIGNAGE_CLIENT_ESCAPEKEY_PRESSED from Slave ");
            break;
        case SyncEvent::Stop:
            // The slaves receive this as a Stop event, which SyncStopPlay turns into WM_STOPPLAY
            // on their main threads.
            kx_ipc_send_serverstop();
            writeDebugLog(g_szLogPrefix, "[ZN] receive : Master SIGNAGE_CLIENT_REQUEST_STOP from Slave ");
            break;
        default:
            break;
        }
    }
}

void CPlstSyncMgr::OnSlaveRead() {
    for (const SyncEvent& event : m_pClient->Receive()) {
        switch (event.kind) {
        case SyncEvent::Stop:
            writeDebugLog(g_szLogPrefix, "[ZN] receive : MSG_SIGNAGE_SERVER_STOP from Master");
            SyncStopPlay();
            break;
        case SyncEvent::Heartbeat:
            // Read and cleared by the next OnHeartbeatTimer tick.
            m_bHeartbeatSeen = true;
            break;
        case SyncEvent::Escape:
            SendMesgToVitrel(E_NOTIF_VITREL_ESCAPE_KEY_PRESSED, "[M] ESCAPE Key");
            writeDebugLog(g_szLogPrefix, "[ZN] receive : MSG_SIGNAGE_SERVER_ESCAPEKEY_PRESSED from Master");
            break;
        case SyncEvent::Play:
            writeDebugLog(g_szLogPrefix, "Play(str=%s);", "SIGNAGE_SERVER_PLAYLIST_PLAY");
            writeDebugLog(g_szLogPrefix, "[ZN] receive : MSG_SIGNAGE_SERVER_PLAY from Master");
            Play();
            break;
        case SyncEvent::Next:
            writeDebugLog(g_szLogPrefix, "PlayNext(qos_info=%d, str=%s);", event.value, "SIGNAGE_SERVER_PLAYLIST_NEXT");
            // On a slave this posts WM_PLSYNCNEXT with the master's index, but only while the
            // slave counts as connected.
            PlayNext(event.value);
            break;
        default:
            break;
        }
        if (!m_pClient) return;
    }
}

// --- Local notifications. ---

void CPlstSyncMgr::SendMesgToVitrel(Notification id, const std::string& text, int handle) {
    // Everything happens within this call; nothing leaves the process except through
    // tellChannelManager or a posted message. The text is used for the log alone, while the handle
    // carries the member's index.
    switch (id) {
    case E_NOTIF_VITREL_SLAVE_CONNECT_DONE: {
        writeDebugLog(g_szLogPrefix, "[PlstSync] RECIEVE: E_NOTIF_VITREL_SLAVE_CONNECT_DONE");
        writeDebugLog(g_szLogPrefix, "[Sync connect] rData=%s", text.c_str());
        // For a slave the group is its link to the master, so being connected is enough. Setting
        // m_bHeartbeatSeen and clearing the misses gives the new link a fresh start.
        if (m_bSyncClient) {
            m_bPlstSyncConnect = true;
            m_bHeartbeatSeen = true;
            m_nHeartbeatMiss = 0;
            writeDebugLog(g_szLogPrefix, "[PlstSync] Slave g_bPlstSyncConnect = TRUE;");
            SetTimer(m_tmHeartbeat, kHeartbeatMs);
            return;
        }
        m_slaveHNumber = std::to_string(handle);
        writeDebugLog(g_szLogPrefix, "[Sync connect] Slave hNumber = %s", m_slaveHNumber.c_str());
        writeDebugLog(g_szLogPrefix, "[Sync connect] nsmNumber=%d", handle);
        // The master never reports to itself, so its own index is marked along with the first
        // slave's. In a group of three with the master as 1, the report of 2 marks 1 and 2, and
        // the report of 3 completes the group.
        for (int index : {m_nSyncIndex, handle}) {
            if (index < 1 || index >= static_cast<int>(m_bSlaveNumber.size())) {
                writeDebugLog(g_szLogPrefix, "[Sync connect] index %d is outside the group 1..%d: ignored", index,
                              m_nSyncCount);
                continue;
            }
            // A member counts only while its connection lives.
            if (index != m_nSyncIndex && !(m_pServer && m_pServer->HasMember(index))) {
                writeDebugLog(g_szLogPrefix, "[Sync connect] member %d is not connected: not counted", index);
                continue;
            }
            m_bSlaveNumber[index] = true;
            writeDebugLog(g_szLogPrefix, "g_bSlaveNumber[%d] = TRUE", index);
        }
        bool complete = AllMembersReported(true);
        m_bPlstSyncConnect = complete;
        // Posted at every report that finds the group complete, not just at the first.
        if (complete) PostToMain(WM_PLSYNCPTM);
        return;
    }
    case E_NOTIF_VITREL_ESCAPE_KEY_PRESSED:
        writeDebugLog(g_szLogPrefix, "[PlstSync] RECIEVE: E_NOTIF_VITREL_ESCAPE_KEY_PRESSED");
        // From here on a silent master is no longer noticed through missed heartbeats; a new
        // connect starts the timer again.
        KillTimer(m_tmHeartbeat);
        // The channel manager is told only if the player has not handled Escape already, which
        // keeps the key from being reported twice.
        if (!EscapeHandled() && m_link.tellChannelManager) {
            m_link.tellChannelManager("Escapekey");
            writeDebugLog(g_szLogPrefix, "sendCopyDataMSGtoCM(Escapekey, %d);", m_nChannel);
        }
        return;
    case E_NOTIF_VITREL_MASTER_CONNECT_CLOSED:
        writeDebugLog(g_szLogPrefix, "[PlstSync] RECIEVE: E_NOTIF_VITREL_MASTER_CONNECT_CLOSED");
        // During a shutdown the lost link is intended, so no reconnect is started.
        if (!m_bDestroying) {
            SetTimer(m_tmConnect, kConnectFirstMs);
            writeDebugLog(g_szLogPrefix, "SetTimer(m_tmConnect, %d", kConnectFirstMs);
        }
        return;
    }
}
