#include "CSyncServer.h"

#include "LocalNetwork.h"
#include "PlayerLog.h"

#include <algorithm>

CSyncServer::CSyncServer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket)
    : CSyncPeer(port, window, std::move(socket)),
      m_admit([](const std::string& address) { return LocalNetwork::Contains(address); }) {}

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
    writeDebugLog(g_szLogPrefix, "[ZN] Accept(%s)", address.c_str());
    if (!m_admit(address)) {
        writeDebugLog(g_szLogPrefix, "[ZN] %s is not on a network of this PC: connection closed", address.c_str());
        m_socket->CloseSocket(socket);
        return false;
    }
    m_clients.push_back(Client{socket, address, {}, 0});
    return true;
}

void CSyncServer::CloseAllClient() {
    writeDebugLog(g_szLogPrefix, "[ZN] CloseAllClient()");
    for (Client& client : m_clients) m_socket->CloseSocket(client.socket);
    m_clients.clear();
}

int CSyncServer::RemoveClient(SOCKET socket) {
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end()) return 0;
    int handle = it->handle;
    m_socket->CloseSocket(socket);
    m_clients.erase(it);
    return handle;
}

CSyncServer::Client* CSyncServer::Find(SOCKET socket) {
    for (Client& client : m_clients)
        if (client.socket == socket) return &client;
    return nullptr;
}

const CSyncServer::Client* CSyncServer::Find(SOCKET socket) const {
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

void CSyncServer::SendIPCMessage(int id, SOCKET target, int index) {
    SyncFrame frame;
    frame.id = id;
    frame.index = index;
    frame.playStart = systemtime::FromUs(m_playStartUs);
    frame.preparationMs = m_preparation_time;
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
    for (const Client& client : m_clients) {
        // Each slave gets the group time of its own send.
        if (id == SIGNAGE_SERVER_PLAYLIST_NEXT) frame.clock = systemtime::FromUs(m_clock.NowUs());
        SendFrame(client.socket, frame);
    }
}

std::vector<SyncEvent> CSyncServer::Receive(SOCKET socket) {
    std::vector<SyncEvent> events;
    Client* client = Find(socket);
    if (!client) return events;
    uint8_t buffer[kSyncRecvBytes];
    int length = 0;
    if (m_socket->Recv(socket, buffer, length) <= 0) return events;
    SyncFrameReader::Result read = client->reader.Feed(buffer, static_cast<size_t>(length));
    LogJunk("Received Data from client [ ", client->address, read.junk, " ] is :");
    for (const SyncFrame& frame : read.frames) {
        writeDebugLog(g_szLogPrefix, "[ReceiveIPCMessage] %s", SyncMessageName(frame.id));
        if (frame.id == SIGNAGE_CLIENT_GET_REFERENCECLOCK) {
            SendIPCMessage(SIGNAGE_SERVER_PUSH_REFERENCECLOCK, socket);
            continue;
        }
        if (frame.id == SIGNAGE_CLIENT_CONNECT_DONE) {
            writeDebugLog(g_szLogPrefix, "[ZN] Master !! ReceiveIPCMessage::SIGNAGE_CLIENT_CONNECT_DONE handle=%d",
                          frame.index);
            if (frame.index < 1 || frame.index > m_groupSize) {
                writeDebugLog(g_szLogPrefix, "[ZN] handle=%d is outside the group 1..%d: ignored", frame.index,
                              m_groupSize);
                continue;
            }
            client->handle = frame.index;
            events.push_back({SyncEvent::ConnectDone, socket, frame.index});
            continue;
        }
        if (client->handle == 0) {
            writeDebugLog(g_szLogPrefix, "[ZN] %s from [ %s ] before it reported: ignored", SyncMessageName(frame.id),
                          client->address.c_str());
            continue;
        }
        switch (frame.id) {
        case SIGNAGE_CLIENT_HEARTBEAT: events.push_back({SyncEvent::Heartbeat, socket}); break;
        case SIGNAGE_CLIENT_ESCAPEKEY_PRESSED: events.push_back({SyncEvent::Escape, socket}); break;
        case SIGNAGE_CLIENT_STOP: events.push_back({SyncEvent::Stop, socket}); break;
        default: break;
        }
    }
    return events;
}
