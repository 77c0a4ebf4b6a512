/*
 * Carries TCP connections between a client and a target from a thread that has moved into another
 * network namespace, adding a random delay to what passes. The accept thread of DelayRelay
 * connects each client it accepts to the target and gives the two sockets to a pair of Pipes, one
 * per direction. In a Pipe the reader stamps a chunk with its due time and queues it, and the
 * writer sleeps until then and sends it. Teardown ends the accept thread before it stops the
 * Pipes.
 */
#pragma once
// A TCP relay that delays every byte by 1 ms +/- 0.5 ms in each direction (the kernels here have
// no netem): it listens in one network namespace and forwards each connection to a target. The
// order of the bytes is kept; each chunk leaves at its arrival plus a delay drawn anew.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sync_bench {

// The same clock that the writer sleeps on, so a due time can be passed to clock_nanosleep as it
// is.
inline int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class DelayRelay {
public:
    // Listens at listenAddress:port inside namespace `ns` and forwards to target:port.
    DelayRelay(const std::string& ns, const std::string& listenAddress, const std::string& target, int port)
        : m_target(target), m_port(port) {
        // setns moves only the calling thread, so the relay works on a thread of its own and the
        // rest of the process keeps its namespace.
        m_thread = std::thread([this, ns, listenAddress] { run(ns, listenAddress); });
    }
    ~DelayRelay() {
        // The shutdown wakes a blocked accept4, which then fails and ends the loop. Once the
        // thread is joined nothing adds to m_pipes, so the pipes can be walked without a lock.
        m_stop = true;
        if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        for (auto& pipe : m_pipes) pipe->stop();
    }

private:
    // One direction of one connection: a reader that stamps chunks and a writer that sends each
    // at its due time.
    class Pipe {
    public:
        Pipe(int from, int to, unsigned seed) : m_from(from), m_to(to), m_random(seed) {
            m_reader = std::thread([this] { read(); });
            m_writer = std::thread([this] { write(); });
        }
        void stop() {
            {
                // Set under the mutex, or the writer could miss the wake-up between testing its
                // condition and going to sleep.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
            }
            m_changed.notify_all();
            // Wakes a reader blocked in recv; the sockets are shared with the Pipe of the other
            // direction, which ends too.
            shutdown(m_from, SHUT_RDWR);
            shutdown(m_to, SHUT_RDWR);
            if (m_reader.joinable()) m_reader.join();
            if (m_writer.joinable()) m_writer.join();
        }

    private:
        void read() {
            std::uniform_int_distribution<int64_t> delay(500000, 1500000);
            int64_t lastDue = 0;
            char buffer[4096];
            for (;;) {
                ssize_t n = recv(m_from, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                // Never earlier than the chunk before, which keeps the order: if one is due at 1.4
                // ms and the next arrives at 0.2 ms and draws 0.6 ms, it is due at 1.4 ms, not 0.8
                // ms.
                int64_t due = std::max(monotonicNs() + delay(m_random), lastDue);
                lastDue = due;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_queue.push_back({due, std::string(buffer, static_cast<size_t>(n))});
                m_changed.notify_all();
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        }
        void write() {
            for (;;) {
                std::pair<int64_t, std::string> chunk;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_done || !m_queue.empty(); });
                    // Empty after the wait means done as well; chunks still queued when the reader
                    // ends are sent first.
                    if (m_queue.empty()) break;
                    chunk = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                timespec at{static_cast<time_t>(chunk.first / 1000000000), static_cast<long>(chunk.first % 1000000000)};
                // An absolute time lets an interrupted sleep resume without growing longer. The
                // error is the return value here, not errno.
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
                }
                if (send(m_to, chunk.second.data(), chunk.second.size(), MSG_NOSIGNAL) < 0) break;
            }
            // Passes the end of the stream on after the last chunk, while the opposite direction
            // can still carry data.
            shutdown(m_to, SHUT_WR);
        }
        int m_from, m_to;
        std::mt19937_64 m_random;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<std::pair<int64_t, std::string>> m_queue;
        bool m_done = false;
        std::thread m_reader, m_writer;
    };

    void run(const std::string& ns, const std::string& listenAddress) {
        int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return;
        close(fd);
        // A socket belongs to the namespace its thread is in when it is created, so this has to
        // follow setns.
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        inet_pton(AF_INET, listenAddress.c_str(), &address.sin_addr);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0)
            return;
        unsigned seed = 1;
        while (!m_stop) {
            int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(static_cast<uint16_t>(m_port));
            inet_pton(AF_INET, m_target.c_str(), &target.sin_addr);
            if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                close(client);
                close(server);
                continue;
            }
            // Without this, Nagle's algorithm could hold small chunks back and add to the drawn
            // delay.
            for (int s : {client, server}) setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Seeds count up from 1, so the first connection gets 1 and 2 and the directions draw
            // different delays.
            m_pipes.push_back(std::make_unique<Pipe>(client, server, seed++));
            m_pipes.push_back(std::make_unique<Pipe>(server, client, seed++));
        }
    }

    std::string m_target;
    int m_port;
    std::atomic<bool> m_stop{false};
    int m_listener = -1;
    std::thread m_thread;
    std::vector<std::unique_ptr<Pipe>> m_pipes;
};

}  // namespace sync_bench
