/*
 * Keeps the master's connections from accept to close and turns the slaves' frames into events.
 * Accept lists a connection with handle 0, Receive checks its opening bytes and lets CONNECT_DONE
 * set the handle, and from then on its other frames can become events. SetGroupSize has to come
 * before the first report, since the size starts at 0 and no handle fits that. No timer runs here:
 * the report limit takes effect only when the owner calls CloseUnreported. A connection's socket
 * is closed whenever its entry leaves m_clients.
 */
#include "CSyncServer.h"

#include "LocalNetwork.h"
#include "PlayerLog.h"

#include <algorithm>

CSyncServer::CSyncServer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket)
    : CSyncPeer(port, window, std::move(socket)),
      m_admit([](const std::string& address) { return LocalNetwork::Contains(address); }),
      m_now([] { return GroupClock::LocalUs(); }) {}

// The sockets can still be closed here because m_socket belongs to the base class, which is
// destroyed after this body has run.
CSyncServer::~CSyncServer() { CloseAllClient(); }

char CSyncServer::Listen() {
    writeDebugLog(g_szLogPrefix, "[ZN] Listen()");
    std::string local;
    return m_socket->Listen(local);
}

bool CSyncServer::Accept() {
    SOCKET socket = INVALID_SOCKET;
    std::string address;
    if (!m_socket->Accept(socket, address)) return false;
    // The address is known only once the connection has been taken, so each refusal from here on
    // has to close the socket, which TurnAway does.
    if (!m_admit(address)) {
        TurnAway(socket, address, "is not on a network of this PC");
        return false;
    }
    // Members that have reported do not count, so a large group does not use up the limit. With 64
    // unreported connections the next one is refused.
    if (Unreported() >= kUnreportedLimit) {
        TurnAway(socket, address, "comes while too many connections have not reported");
        return false;
    }
    if (UnreportedFrom(address) >= kUnreportedPerAddress) {
        TurnAway(socket, address, "has too many connections that have not reported");
        return false;
    }
    writeDebugLog(g_szLogPrefix, "[ZN] Accept(%s)", address.c_str());
    // The accept time starts the report limit; the handle stays 0 until Receive sees a valid
    // CONNECT_DONE.
    m_clients.push_back(Client{socket, address, m_now(), {}});
    return true;
}

// The socket is closed in every case; only the logging is limited. Ten refusals between two calls
// of CloseUnreported give one full line here and "9 more" there.
void CSyncServer::TurnAway(SOCKET socket, const std::string& address, const char* why) {
    m_socket->CloseSocket(socket);
    if (m_turnAwayLogged) {
        ++m_turnedAwayUnlogged;
        return;
    }
    writeDebugLog(g_szLogPrefix, "[ZN] %s %s: connection closed", address.c_str(), why);
    m_turnAwayLogged = true;
}

void CSyncServer::CloseAllClient() {
    writeDebugLog(g_szLogPrefix, "[ZN] CloseAllClient()");
    for (Client& client : m_clients) m_socket->CloseSocket(client.socket);
    m_clients.clear();
}

int CSyncServer::RemoveClient(SOCKET socket) {
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end()) return 0;
    // Copied first, because the entry is gone after the erase.
    int handle = it->handle;
    m_socket->CloseSocket(socket);
    m_clients.erase(it);
    return handle;
}

void CSyncServer::CloseUnreported() {
    int64_t now = m_now();
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // A connection that has reported is kept however old it is. One without a handle goes as
        // soon as its age reaches 5,000,000 us.
        if (it->handle != 0 || now - it->acceptedUs < kReportLimitUs) {
            ++it;
            continue;
        }
        writeDebugLog(g_szLogPrefix, "[ZN] [ %s ] has not reported within %lld ms: connection closed",
                      it->address.c_str(), static_cast<long long>(kReportLimitUs / 1000));
        m_socket->CloseSocket(it->socket);
        // erase returns the entry that follows, so the loop must not advance again in this branch.
        it = m_clients.erase(it);
    }
    if (m_turnedAwayUnlogged > 0)
        writeDebugLog(g_szLogPrefix, "[ZN] %zu more connections turned away", m_turnedAwayUnlogged);
    m_turnedAwayUnlogged = 0;
    m_turnAwayLogged = false;
}

size_t CSyncServer::Unreported() const {
    return static_cast<size_t>(std::count_if(m_clients.begin(), m_clients.end(), [](const Client& c) { return c.handle == 0; }));
}

size_t CSyncServer::UnreportedFrom(const std::string& address) const {
    return static_cast<size_t>(std::count_if(m_clients.begin(), m_clients.end(), [&](const Client& c) {
        return c.handle == 0 && c.address == address;
    }));
}

// The pointer leads into m_clients and holds only until an entry is added or removed.
CSyncServer::Client* CSyncServer::Find(SOCKET socket) {
    for (Client& client : m_clients)
        if (client.socket == socket) return &client;
    return nullptr;
}

const CSyncServer::Client* CSyncServer::Find(SOCKET socket) const {
    // Casting const away is sound here because the other Find changes nothing.
    return const_cast<CSyncServer*>(this)->Find(socket);
}

std::vector<SOCKET> CSyncServer::Clients() const {
    std::vector<SOCKET> sockets;
    for (const Client& client : m_clients) sockets.push_back(client.socket);
    return sockets;
}

std::string CSyncServer::AddressOf(SOCKET socket) const {
    const Client* client = Find(socket);
    return client ? client->address : std::string();
}

int CSyncServer::HandleOf(SOCKET socket) const {
    const Client* client = Find(socket);
    return client ? client->handle : 0;
}

bool CSyncServer::HasMember(int handle) const {
    // Handle 0 is ruled out first, since it would match every connection that has not reported.
    return handle != 0 &&
           std::any_of(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.handle == handle; });
}

void CSyncServer::SendIPCMessage(int id, SOCKET target, int index) {
    SyncFrame frame;
    frame.id = id;
    frame.index = index;
    frame.playStart = systemtime::FromUs(m_playStartUs);
    frame.preparationMs = m_preparation_time;
    // These two ids go to one connection, so the caller has to name a target: with the default
    // INVALID_SOCKET, SendFrame refuses the frame.
    if (id == SIGNAGE_SERVER_PUSH_REFERENCECLOCK || id == SIGNAGE_SERVER_HEART_BEAT) {
        if (id == SIGNAGE_SERVER_PUSH_REFERENCECLOCK) {
            frame.clock = systemtime::FromUs(m_clock.NowUs());
            const SYSTEMTIME& t = frame.clock;
            writeDebugLog(g_szLogPrefix, "[PUSH_REFERENCECLOCK SystemTime->] %u/%u/%u, %u:%u:%u.%u", t.wYear, t.wMonth,
                          t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        }
        SendFrame(target, frame);
        return;
    }
    // The result of each send is ignored here: a slave that cannot be reached stays listed, and
    // the others still get their frame.
    for (const Client& client : m_clients) {
        // Each slave gets the group time of its own send.
        if (id == SIGNAGE_SERVER_PLAYLIST_NEXT) frame.clock = systemtime::FromUs(m_clock.NowUs());
        SendFrame(client.socket, frame);
    }
}

// Gathers the first header across receives and judges it as early as it can. If only 3 bytes have
// come, no more than those are compared with the magic: a mismatch refuses the connection at once,
// a match leaves it undecided.
CSyncServer::Opening CSyncServer::CheckOpening(Client& client, const uint8_t* data, size_t size) {
    // A whole header has already passed, because Receive removes the connection when it fails.
    // Later data is not checked here again.
    if (client.headBytes == kSyncHeaderBytes) return Opening::Frame;
    size_t take = std::min(kSyncHeaderBytes - client.headBytes, size);
    std::copy(data, data + take, client.head + client.headBytes);
    client.headBytes += take;
    size_t magic = std::min<size_t>(client.headBytes, sizeof kSyncMagicBytes);
    if (!std::equal(client.head, client.head + magic, kSyncMagicBytes)) return Opening::NotFrame;
    if (client.headBytes < kSyncHeaderBytes) return Opening::Undecided;
    // The right magic is not enough: the number at offset 4 must also belong to a frame with a
    // known size.
    return SyncFrameSize(ReadInt32LE(client.head + 4)) != 0 ? Opening::Frame : Opening::NotFrame;
}

// Each note is one bit of the mask. With noted at 1, note 4 returns true and leaves 5; asking for
// 4 again returns false.
bool CSyncServer::FirstTime(Client& client, Note note) {
    if (client.noted & note) return false;
    client.noted |= note;
    return true;
}

std::vector<SyncEvent> CSyncServer::Receive(SOCKET socket) {
    std::vector<SyncEvent> events;
    Client* client = Find(socket);
    if (!client) return events;
    uint8_t buffer[kSyncRecvBytes];
    int length = 0;
    // A failed or empty receive leaves the connection listed; dropping it is up to the caller,
    // through RemoveClient.
    if (m_socket->Recv(socket, buffer, length) <= 0) return events;
    if (CheckOpening(*client, buffer, static_cast<size_t>(length)) == Opening::NotFrame) {
        // No peer of the group: what it sends is never read as frames, not even further on (an
        // HTTP request's body, say).
        LogJunk("Received Data from client [ ", client->address, std::string(buffer, buffer + length), " ] is :",
                " (no frame: connection closed)");
        // Comes after the log line, which still reads the entry, and is followed by a return
        // because client now points to a removed entry.
        RemoveClient(socket);
        return events;
    }
    // Bytes are fed while the opening is still undecided too, since CheckOpening only copies them;
    // otherwise a first frame that arrives in pieces would lose its start.
    SyncFrameReader::Result read = client->reader.Feed(buffer, static_cast<size_t>(length));
    if (!read.junk.empty() && FirstTime(*client, kJunkNoted))
        LogJunk("Received Data from client [ ", client->address, read.junk, " ] is :",
                " (further data that is no frame goes unlogged)");
    for (const SyncFrame& frame : read.frames) {
        writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] %s", SyncMessageName(frame.id));
        // Answered before the handle is looked at, so a slave can set its clock before it reports.
        if (frame.id == SIGNAGE_CLIENT_GET_REFERENCECLOCK) {
            SendIPCMessage(SIGNAGE_SERVER_PUSH_REFERENCECLOCK, socket);
            continue;
        }
        if (frame.id == SIGNAGE_CLIENT_CONNECT_DONE) {
            writeDebugLog(g_szLogPrefix, "[ZN] Master !! ReceiveIPCMessage::SIGNAGE_CLIENT_CONNECT_DONE handle=%d",
                          frame.index);
            if (frame.index < 1 || frame.index > m_groupSize) {
                if (FirstTime(*client, kOutsideNoted))
                    writeDebugLog(g_szLogPrefix, "[ZN] handle=%d is outside the group 1..%d: ignored", frame.index,
                                  m_groupSize);
                continue;
            }
            // Repeating the same handle is accepted and raises ConnectDone again; only a different
            // one is refused.
            if (client->handle != 0 && client->handle != frame.index) {
                // Else one connection could stand in for members that are not there.
                if (FirstTime(*client, kSecondHandleNoted))
                    writeDebugLog(g_szLogPrefix, "[ZN] [ %s ] is member %d: handle=%d refused",
                                  client->address.c_str(), client->handle, frame.index);
                continue;
            }
            // Set at once, so frames behind it in the same receive already count: CONNECT_DONE
            // followed by HEARTBEAT gives both events.
            client->handle = frame.index;
            events.push_back({SyncEvent::ConnectDone, socket, frame.index});
            continue;
        }
        if (client->handle == 0) {
            if (FirstTime(*client, kEarlyNoted))
                writeDebugLog(g_szLogPrefix, "[ZN] %s from [ %s ] before it reported: ignored",
                              SyncMessageName(frame.id), client->address.c_str());
            continue;
        }
        switch (frame.id) {
        case SIGNAGE_CLIENT_HEARTBEAT: events.push_back({SyncEvent::Heartbeat, socket}); break;
        case SIGNAGE_CLIENT_ESCAPEKEY_PRESSED: events.push_back({SyncEvent::Escape, socket}); break;
        case SIGNAGE_CLIENT_STOP: events.push_back({SyncEvent::Stop, socket}); break;
        // Other ids from a member are logged above but raise no event.
        default: break;
        }
    }
    return events;
}
