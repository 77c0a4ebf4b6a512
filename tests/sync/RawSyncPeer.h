#pragma once
// A member of a sync group that speaks the frames by hand over a blocking socket on loopback: a
// slave that connects to a master, or a master that takes a slave's connection (RawListener).

#include "SyncFrameReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sync_test {

using namespace std::chrono_literals;

class RawPeer {
public:
    // Connects to 127.0.0.1:port (tries for 10 s); `from`: the loopback address it connects from
    // (another neighbour than 127.0.0.1).
    explicit RawPeer(int port, const char* from = nullptr) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from, &source.sin_addr);
            bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_connected = true;
                break;
            }
            std::this_thread::sleep_for(25ms);
        }
        noDelay();
    }
    // The connection a listener accepted.
    struct Accepted {
        int fd;
    };
    explicit RawPeer(Accepted accepted) : m_fd(accepted.fd), m_connected(true) { noDelay(); }
    ~RawPeer() { close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    bool connected() const { return m_connected; }

    void send(const SyncFrame& frame) {
        SyncFrameBytes bytes = EncodeSyncFrame(frame);
        sendBytes(bytes.data(), bytes.size);
    }
    void send(int32_t id, int32_t index = 0) {
        SyncFrame frame;
        frame.id = id;
        frame.index = index;
        send(frame);
    }
    void sendBytes(const void* data, size_t size) { ::send(m_fd, data, size, MSG_NOSIGNAL); }

    // The frames that arrive within `limit` (stops early once `enough` have come).
    std::vector<SyncFrame> receive(std::chrono::milliseconds limit, size_t enough = SIZE_MAX) {
        std::vector<SyncFrame> frames;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (frames.size() < enough) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[1000];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            auto read = m_reader.Feed(buffer, static_cast<size_t>(n));
            frames.insert(frames.end(), read.frames.begin(), read.frames.end());
        }
        return frames;
    }
    // Reads until a frame of `id` comes within `limit`; whether it came (the frames before it are
    // dropped).
    bool receiveUntil(int32_t id, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !m_closed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            for (const SyncFrame& frame : receive(left, 1))
                if (frame.id == id) return true;
        }
        return false;
    }
    bool closed() const { return m_closed; }
    // Reads (and drops) what arrives until the other end closes; false when it has not within `limit`.
    bool closedWithin(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_closed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t buffer[1000];
            if (recv(m_fd, buffer, sizeof buffer, 0) <= 0) m_closed = true;
        }
        return true;
    }
    int fd() const { return m_fd; }

private:
    void noDelay() {
        int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    SyncFrameReader m_reader;
};

// Listens on 127.0.0.1:port, as a master does for its slaves.
class RawListener {
public:
    explicit RawListener(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~RawListener() { close(m_fd); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    bool listening() const { return m_listening; }

    // The next connection that comes within `limit`, or null.
    std::unique_ptr<RawPeer> accept(std::chrono::milliseconds limit) {
        pollfd p{m_fd, POLLIN, 0};
        if (!m_listening || poll(&p, 1, static_cast<int>(limit.count())) <= 0) return nullptr;
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return nullptr;
        return std::make_unique<RawPeer>(RawPeer::Accepted{fd});
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

}  // namespace sync_test
