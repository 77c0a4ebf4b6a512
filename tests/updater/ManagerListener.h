#pragma once
// The manager PC's status listener on 127.0.0.1:6951: takes one connection and records every
// piece of text that arrives with the time it arrived, until the updater closes the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace refitor_test {

struct Arrival {
    std::chrono::steady_clock::time_point time;
    std::string text;
};

class ManagerListener {
public:
    static constexpr unsigned short kPort = 6951;

    // backlog < 0: listen normally and record; backlog 0 with `fillQueue`: a listener whose queue
    // is full, so that a further connect is never answered.
    explicit ManagerListener(bool fillQueue = false) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Another test on this machine may hold the port for a moment.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("port 6951 stays busy");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ::listen(m_listener, fillQueue ? 0 : 4);
        if (fillQueue) {
            for (int& filler : m_fillers) {
                filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return;
        }
        m_thread = std::thread([this] { receive(); });
    }

    ~ManagerListener() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int filler : m_fillers)
            if (filler >= 0) ::close(filler);
        ::close(m_listener);
    }

    // Waits for the end of the connection (or the time-out), then gives what arrived.
    std::vector<Arrival> arrivals(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_closed && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_arrivals;
    }
    bool accepted() const { return m_accepted; }

    static std::string joined(const std::vector<Arrival>& arrivals) {
        std::string text;
        for (const Arrival& a : arrivals) text += a.text;
        return text;
    }

private:
    void receive() {
        int connection = -1;
        while (!m_stop) {
            pollfd wait{connection >= 0 ? connection : m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            if (connection < 0) {
                connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                m_accepted = connection >= 0;
                continue;
            }
            char buffer[2048];
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            m_arrivals.push_back({std::chrono::steady_clock::now(), std::string(buffer, static_cast<size_t>(n))});
        }
        if (connection >= 0) ::close(connection);
    }

    int m_listener = -1;
    int m_fillers[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_accepted{false};
    std::vector<Arrival> m_arrivals;
};

}  // namespace refitor_test
