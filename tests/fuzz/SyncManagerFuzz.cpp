// The master's sync manager driven through a socket layer of the fuzzer's own: connects from a few
// neighbours, frames, bytes of any kind, a web page's request, closes, time passing and the
// manager's timers, in the order the input gives. After every step: a member counts only while a
// connection that reported its handle lives, the group is complete only with every member counted,
// a connection keeps the one handle it reported first, connections that have not reported stay
// within their limits and their time, and only members' frames stop or Escape the group.
#include "CPlstSyncMgr.h"
#include "SyncMessages.h"

#include "platform/MessageLoop.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

struct Connection {
    std::string address;
    std::deque<uint8_t> inbound;  // sent by the peer, not read yet
    std::string sent;             // everything the peer sent
    bool peerClosed = false;
    bool masterClosed = false;
    int64_t acceptedUs = 0;
    int handle = 0;  // the handle the master gave it, as last seen
    bool open() const { return !peerClosed && !masterClosed; }
};

struct FakeNet {
    std::map<SOCKET, Connection> connections;
    std::deque<SOCKET> waiting;  // connects the master has not accepted yet
    SOCKET next = 100;
    int64_t nowUs = 0;
    int stopsSent = 0;
    int escapesSent = 0;
    int escapesTold = 0;  // Escape told to the channel manager
};

constexpr SOCKET kListening = 3;

class FakeSocket : public ISocket {
public:
    explicit FakeSocket(FakeNet& net) : m_net(net) {}
    char Listen(std::string& localAddress) override {
        localAddress = "10.0.0.1";
        return 1;
    }
    int Recv(SOCKET socket, uint8_t* buffer, int& length) override {
        buffer[0] = 0;
        Connection* c = find(socket);
        if (!c || c->masterClosed) length = -1;
        else if (!c->inbound.empty()) {
            length = static_cast<int>(std::min<size_t>(kSyncRecvBytes, c->inbound.size()));
            std::copy(c->inbound.begin(), c->inbound.begin() + length, buffer);
            c->inbound.erase(c->inbound.begin(), c->inbound.begin() + length);
        } else length = c->peerClosed ? 0 : -1;
        return length;
    }
    int Send(SOCKET socket, const void* data, int length) override {
        Connection* c = find(socket);
        if (!c || !c->open()) return -1;
        if (length >= 8) {
            int32_t id = ReadInt32LE(static_cast<const uint8_t*>(data) + 4);
            m_net.stopsSent += id == SIGNAGE_SERVER_STOP;
            m_net.escapesSent += id == SIGNAGE_SERVER_ESCAPEKEY_PRESSED;
        }
        return length;
    }
    bool Accept(SOCKET& socket, std::string& peerAddress) override {
        if (m_net.waiting.empty()) return false;
        socket = m_net.waiting.front();
        m_net.waiting.pop_front();
        Connection& c = m_net.connections[socket];
        c.acceptedUs = m_net.nowUs;
        peerAddress = c.address;
        return true;
    }
    int Connect(const std::string&) override { return kFailed; }
    bool GetPeerName(SOCKET socket, std::string& address) override {
        Connection* c = find(socket);
        if (!c) return false;
        address = c->address;
        return true;
    }
    void Close() override {}
    void CloseSocket(SOCKET socket) override {
        if (Connection* c = find(socket)) c->masterClosed = true;
    }
    int GetLastError() override { return 0; }
    bool GetLocalIP(std::string&) override { return true; }
    SOCKET Socket() const override { return kListening; }

private:
    Connection* find(SOCKET socket) {
        auto it = m_net.connections.find(socket);
        return it == m_net.connections.end() ? nullptr : &it->second;
    }
    FakeNet& m_net;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
    bool more() const { return m_at < m_end; }
    uint8_t byte() { return more() ? *m_at++ : 0; }
    std::string bytes(size_t n) {
        n = std::min<size_t>(n, static_cast<size_t>(m_end - m_at));
        std::string out(reinterpret_cast<const char*>(m_at), n);
        m_at += n;
        return out;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

std::string frameBytes(int32_t id, int32_t index) {
    SyncFrame frame;
    frame.id = id;
    frame.index = index;
    SyncFrameBytes bytes = EncodeSyncFrame(frame);
    if (bytes.size == 0) {
        // An id without a frame still goes out as a header.
        uint8_t header[kSyncHeaderBytes];
        WriteInt32LE(header, kSyncMagic);
        WriteInt32LE(header + 4, id);
        return std::string(reinterpret_cast<const char*>(header), sizeof header);
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size);
}

void require(bool holds) {
    if (!holds) __builtin_trap();
}

class Run {
public:
    Run(Input& in) : m_in(in) {
        m_count = 2 + in.byte() % 4;
        m_own = 1 + in.byte() % m_count;
        SyncPlayerLink link;
        link.channel = 1;
        link.holdsCanvas = [] { return true; };
        link.escapeHandled = [] { return false; };
        link.scheduleSync = [] { return true; };
        link.playlistSync = [] { return false; };
        link.tellChannelManager = [this](const std::string&) { ++m_net.escapesTold; };
        m_manager = std::make_unique<CPlstSyncMgr>(link);
        m_manager->m_makeSocket = [this](int, platform::WindowId) { return std::make_unique<FakeSocket>(m_net); };
        m_manager->m_admit = [](const std::string&) { return true; };
        m_manager->m_steadyClock = [this] { return m_net.nowUs; };
        m_manager->Create();
        stSyncInfo info;
        info.Master_IP = "10.0.0.1";
        info.bSyncPlay = 1;
        info.bIs_Master = 1;
        info.Sync_Count = m_count;
        info.Sync_Index = m_own;
        info.Master_Channel = 1;
        m_manager->SetSyncInfo(info, "10.0.0.1");
        m_manager->PrePare();
    }
    ~Run() { m_manager->DestroyDestroy(); }

    void step() {
        switch (m_in.byte() % 8) {
        case 0: {  // a neighbour connects
            SOCKET socket = m_net.next++;
            m_net.connections[socket].address = "10.0.0." + std::to_string(2 + m_in.byte() % 4);
            m_net.waiting.push_back(socket);
            deliver(kListening, FD_ACCEPT);
            break;
        }
        case 1: {  // a frame; handles around the group's range
            static const int32_t ids[] = {SIGNAGE_CLIENT_CONNECT_DONE, SIGNAGE_CLIENT_CONNECT_DONE,
                                          SIGNAGE_CLIENT_HEARTBEAT, SIGNAGE_CLIENT_ESCAPEKEY_PRESSED,
                                          SIGNAGE_CLIENT_STOP, SIGNAGE_CLIENT_GET_REFERENCECLOCK,
                                          SIGNAGE_CLIENT_REQUEST_SLAVE_PLSTPLAY, SIGNAGE_SERVER_STOP};
            SOCKET socket = pick();
            int32_t id = ids[m_in.byte() % std::size(ids)];
            int32_t index = static_cast<int8_t>(m_in.byte()) % (m_count + 2);
            send(socket, frameBytes(id, index));
            break;
        }
        case 2: {  // bytes of any kind
            SOCKET socket = pick();
            send(socket, m_in.bytes(m_in.byte() % 64));
            break;
        }
        case 3: {  // a web page's request with frames in its body
            SOCKET socket = pick();
            send(socket, "POST / HTTP/1.1\r\nContent-Length: 20\r\n\r\n" +
                             frameBytes(SIGNAGE_CLIENT_CONNECT_DONE, 1 + m_in.byte() % m_count) +
                             frameBytes(SIGNAGE_CLIENT_STOP, 0));
            break;
        }
        case 4: {  // the peer closes
            SOCKET socket = pick();
            auto it = m_net.connections.find(socket);
            if (it == m_net.connections.end() || !it->second.open()) break;
            it->second.peerClosed = true;
            // A close is reported once the data before it has been read.
            drain(socket);
            if (!it->second.masterClosed) deliver(socket, FD_CLOSE);
            break;
        }
        case 5:
            tick(CPlstSyncMgr::TMID_LASTSHOT);
            break;
        case 6:
            m_net.nowUs += (m_in.byte() + 1) * int64_t{100000};
            tick(CPlstSyncMgr::TMID_REPORTLIMIT);
            for (SOCKET socket : server().Clients())
                require(server().HandleOf(socket) != 0 ||
                        m_net.nowUs - m_net.connections[socket].acceptedUs < CSyncServer::kReportLimitUs);
            break;
        case 7:  // a readiness with nothing behind it
            deliver(pick(), FD_READ);
            break;
        }
        check();
    }

private:
    CSyncServer& server() {
        require(m_manager->Server() != nullptr);
        return *m_manager->Server();
    }
    SOCKET pick() {
        if (m_net.connections.empty()) return kListening + 1;
        auto it = m_net.connections.begin();
        std::advance(it, m_in.byte() % m_net.connections.size());
        return it->first;
    }
    void deliver(SOCKET socket, int64_t event) {
        platform::MessageLoop::current().callWindow(m_manager->WindowId(),
                                                    platform::Message::of(WM_SOCKETEVENT, static_cast<uint64_t>(socket), event));
    }
    void tick(unsigned id) {
        platform::MessageLoop::current().callWindow(m_manager->WindowId(), platform::Message::of(platform::WM_TIMER, id));
    }
    void send(SOCKET socket, const std::string& bytes) {
        auto it = m_net.connections.find(socket);
        if (it == m_net.connections.end() || !it->second.open()) return;
        it->second.sent += bytes;
        it->second.inbound.insert(it->second.inbound.end(), bytes.begin(), bytes.end());
        int stops = m_net.stopsSent, escapes = m_net.escapesSent, told = m_net.escapesTold;
        drain(socket);
        // The group stops or hears Escape only from one of its members.
        if (m_net.stopsSent != stops || m_net.escapesSent != escapes || m_net.escapesTold != told)
            require(server().HandleOf(socket) != 0);
    }
    // Readiness until the master has read everything (or no longer reads this connection).
    void drain(SOCKET socket) {
        Connection& c = m_net.connections[socket];
        for (int i = 0; i < 8 && !c.inbound.empty() && !c.masterClosed; ++i) deliver(socket, FD_READ);
    }

    void check() {
        CSyncServer& s = server();
        size_t unreported = 0;
        for (SOCKET socket : s.Clients()) {
            Connection& c = m_net.connections[socket];
            require(c.open());
            int handle = s.HandleOf(socket);
            // One connection, one member: the first handle stays.
            require(c.handle == 0 || handle == c.handle);
            c.handle = handle;
            if (handle == 0) {
                ++unreported;
                continue;
            }
            // It opened with a frame and reported this very handle.
            require(c.sent.compare(0, 4, reinterpret_cast<const char*>(kSyncMagicBytes), 4) == 0);
            require(c.sent.find(frameBytes(SIGNAGE_CLIENT_CONNECT_DONE, handle)) != std::string::npos);
        }
        require(unreported <= CSyncServer::kUnreportedLimit);
        for (int i = 1; i <= m_count; ++i) {
            bool counted = m_manager->MemberReported(i);
            if (m_manager->GroupComplete()) require(counted);
            if (!counted || i == m_own) continue;
            // A counted member has a live connection that reported it.
            bool connected = false;
            for (SOCKET socket : s.Clients()) connected = connected || s.HandleOf(socket) == i;
            require(connected);
        }
    }

    Input& m_in;
    FakeNet m_net;
    int m_count = 2;
    int m_own = 1;
    std::unique_ptr<CPlstSyncMgr> m_manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Run run(in);
    for (int steps = 0; in.more() && steps < 2000; ++steps) run.step();
    return 0;
}
