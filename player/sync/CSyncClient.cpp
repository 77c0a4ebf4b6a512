/*
 * Runs a slave's link to its master: Connect starts it, ConnectEnded settles it, and Receive turns
 * incoming bytes into frames, stores clock and play-start data itself and hands the rest back as
 * events. A clock exchange spans three methods: SendIPCMessage starts the stopwatch and marks a
 * request as out, Receive stamps the arrival, and TakeClock joins both times with the master's
 * answer. RequestClock sends only after ConnectEnded has seen error 0.
 */
#include "CSyncClient.h"

#include "PlayerLog.h"

#include <cerrno>

CSyncClient::CSyncClient(int port, platform::WindowId window, std::unique_ptr<ISocket> socket)
    : CSyncPeer(port, window, std::move(socket)) {}

int CSyncClient::Connect(const std::string& masterAddress) {
    // A longer address is cut to its first 30 characters without notice, and the log lines show
    // the cut form too.
    m_masterAddress = masterAddress.substr(0, kMasterAddressChars);
    m_bConnected = false;
    m_bJunkLogged = false;
    // Bytes left from an earlier connection must not be joined to the first bytes of this one.
    m_reader.Clear();
    int result = m_socket->Connect(m_masterAddress);
    m_bConnecting = result == ISocket::kConnectPending;
    // Any result but pending is settled here, as no later notice is waited for. kUnreachable is
    // mapped to EHOSTUNREACH so that it is logged as unreachable; the caller still gets the
    // ISocket code, not the 0, 1 or 2 of ConnectEnded.
    if (!m_bConnecting) ConnectEnded(result == ISocket::kUnreachable ? EHOSTUNREACH : m_socket->GetLastError());
    return result;
}

int CSyncClient::ConnectEnded(int error) {
    m_bConnecting = false;
    // Both unreachable errors give 1; ECONNREFUSED, for instance, gives 2.
    int result = error == 0 ? 0 : (error == EHOSTUNREACH || error == ENETUNREACH) ? 1 : 2;
    switch (result) {
    case 0:
        m_bConnected = true;
        // Both flags speak of the current connection. Clearing m_bClockAsked matters when the last
        // link died with a request unanswered: RequestClock would otherwise refuse to send.
        m_bClockReceived = false;
        m_bClockAsked = false;
        // A master that came back may run another clock: only its answers count from now on.
        m_clock.ForgetExchanges();
        break;
    case 1: writeDebugLog(g_szLogPrefix, "[ZN] sdk_Connect2Server(No Net Connection in Client System!)"); break;
    default: writeDebugLog(g_szLogPrefix, "[ZN] sdk_Connect2Server(Server not found !!)"); break;
    }
    return result;
}

// The group clock and m_bClockReceived keep their state here, so group time can still be read
// while disconnected; the next successful ConnectEnded resets them.
void CSyncClient::Disconnect() {
    m_socket->Close();
    m_bConnecting = m_bConnected = false;
    m_bClockAsked = false;
    m_reader.Clear();
}

void CSyncClient::SendIPCMessage(int id, int payload) {
    SyncFrame frame;
    frame.id = id;
    switch (id) {
    case SIGNAGE_CLIENT_CONNECT_DONE:
        frame.index = payload;
        [[fallthrough]];
    case SIGNAGE_CLIENT_GET_REFERENCECLOCK:
        // Only a frame that went out whole counts as a request. After a failed send the flag stays
        // as it was.
        if (SendFrame(m_socket->Socket(), frame)) {
            // The round trip of the clock exchange counts from here.
            m_stopwatch.Start();
            m_bClockAsked = true;
        }
        break;
    case SIGNAGE_CLIENT_HEARTBEAT:
    case SIGNAGE_CLIENT_ESCAPEKEY_PRESSED:
    case SIGNAGE_CLIENT_STOP:
        SendFrame(m_socket->Socket(), frame);
        break;
    default:
        break;
    }
}

// True means that a request was tried, not that it was sent: if the send fails, m_bClockAsked
// stays false and the next call tries again.
bool CSyncClient::RequestClock() {
    if (!m_bConnected || m_bClockAsked) return false;
    SendIPCMessage(SIGNAGE_CLIENT_GET_REFERENCECLOCK);
    return true;
}

void CSyncClient::TakeClock(const SyncFrame& frame, int64_t receivedUs) {
    auto masterUs = systemtime::ToUs(frame.clock);
    if (!masterUs) {
        writeDebugLog(g_szLogPrefix, "[ZN] PUSH_REFERENCECLOCK without a valid time: ignored");
        return;
    }
    if (!m_bClockAsked) {
        // Without a request of ours out there is no round trip to measure it with.
        writeDebugLog(g_szLogPrefix, "[ZN] PUSH_REFERENCECLOCK that was not asked for: ignored");
        return;
    }
    // One request takes one answer, so a second push for the same request ends in the branch
    // above.
    m_bClockAsked = false;
    int64_t roundTrip = m_clock.TakeExchange(*masterUs, m_stopwatch.StartUs(), receivedUs);
    m_bClockReceived = true;
    SYSTEMTIME set = systemtime::FromUs(m_clock.NowUsAt(receivedUs));
    writeDebugLog(g_szLogPrefix, "[ZN] [SystemTime<-] %u / %u / %u, %u:%u : %u.%u", set.wYear, set.wMonth, set.wDay,
                  set.wHour, set.wMinute, set.wSecond, set.wMilliseconds);
    // Half the round trip in milliseconds, the estimate for one way: 6000 us there and back is
    // logged as 3.
    writeDebugLog(g_szLogPrefix, "[ZN] elapsed time : %u", static_cast<unsigned>(roundTrip / 2000));
    writeDebugLog(g_szLogPrefix, "[ZN] group clock offset %lld us, round trip %lld us in force",
                  static_cast<long long>(m_clock.OffsetUs()), static_cast<long long>(m_clock.RoundTripUs()));
}

std::vector<SyncEvent> CSyncClient::Receive() {
    std::vector<SyncEvent> events;
    uint8_t buffer[kSyncRecvBytes];
    int length = 0;
    if (m_socket->Recv(m_socket->Socket(), buffer, length) <= 0) return events;
    // Stamped before parsing and logging, so that their time does not count as part of the round
    // trip.
    int64_t receivedUs = GroupClock::LocalUs();
    SyncFrameReader::Result read = m_reader.Feed(buffer, static_cast<size_t>(length));
    if (!read.junk.empty() && !m_bJunkLogged) {
        m_bJunkLogged = true;
        LogJunk("Server: [", m_masterAddress, read.junk, " ] ", " (further data that is no frame goes unlogged)");
    }
    for (const SyncFrame& frame : read.frames) {
        switch (frame.id) {
        case SIGNAGE_SERVER_PUSH_REFERENCECLOCK:
            TakeClock(frame, receivedUs);
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] SIGNAGE_SERVER_PUSH_REFERENCECLOCK");
            break;
        case SIGNAGE_SERVER_PLAY:
        case SIGNAGE_SERVER_PLAYLIST_PLAY:
        case SIGNAGE_SERVER_PLAYLIST_NEXT: {
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] %s", SyncMessageName(frame.id));
            // Checked before anything is stored: a frame with an invalid play start changes
            // neither the start nor the preparation time and raises no event.
            auto startUs = systemtime::ToUs(frame.playStart);
            if (!startUs) {
                writeDebugLog(g_szLogPrefix, "[ZN] %s without a valid play start: ignored", SyncMessageName(frame.id));
                break;
            }
            if (frame.id == SIGNAGE_SERVER_PLAYLIST_NEXT) {
                // An invalid clock only skips the nudge; the start time and the Next event still
                // go through.
                if (auto masterUs = systemtime::ToUs(frame.clock)) m_clock.Nudge(*masterUs, receivedUs);
            }
            // Stored before the events reach the caller. When one receive holds several play
            // frames, the values of the last one stand.
            m_playStartUs = *startUs;
            m_preparation_time = frame.preparationMs;
            const SYSTEMTIME& t = frame.playStart;
            writeDebugLog(g_szLogPrefix, "[ZN] CLINET Receive play_start_time::%d:%d:%d:%d", t.wHour, t.wMinute,
                          t.wSecond, t.wMilliseconds);
            writeDebugLog(g_szLogPrefix, "[ZN] CLINET Receive m_preparation_time::%d", m_preparation_time);
            // SIGNAGE_SERVER_PLAY raises no event: it only updates the stored start and
            // preparation time.
            if (frame.id == SIGNAGE_SERVER_PLAYLIST_PLAY) events.push_back({SyncEvent::Play});
            if (frame.id == SIGNAGE_SERVER_PLAYLIST_NEXT) events.push_back({SyncEvent::Next, INVALID_SOCKET, frame.index});
            break;
        }
        case SIGNAGE_SERVER_STOP:
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] SIGNAGE_SERVER_STOP");
            events.push_back({SyncEvent::Stop});
            break;
        case SIGNAGE_SERVER_START_REFERENCECLOCK:
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] SIGNAGE_SERVER_START_REFERENCECLOCK");
            // Sent directly, so unlike RequestClock it is not held back by a request still
            // unanswered.
            SendIPCMessage(SIGNAGE_CLIENT_GET_REFERENCECLOCK);
            break;
        case SIGNAGE_SERVER_HEART_BEAT:
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] SIGNAGE_SERVER_HEART_BEAT");
            events.push_back({SyncEvent::Heartbeat});
            break;
        case SIGNAGE_SERVER_ESCAPEKEY_PRESSED:
            writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] SIGNAGE_SERVER_ESCAPEKEY_PRESSED");
            events.push_back({SyncEvent::Escape});
            break;
        default:
            break;
        }
    }
    return events;
}
