#pragma once
// Where other processes find a window by its title: a SOCK_SEQPACKET socket at
// `<Run_Dir>/wnd/<escaped title>` (socket 0600, folder 0700); one message is one packet
// (MessagePacket). A SEND runs the window procedure on the window's thread at once and is answered
// with its result on its connection, which then ends (one SEND per connection). A POST goes through
// the thread's queue, and its connection stays open for more posts: the packets of one connection
// are read one after another until the peer closes it, so a stream of posts keeps its order (the
// senders' side: RemoteWindow::post). A connection that sends nothing is dropped after
// kIdleConnectionMs. Peers whose uid is neither ours nor 0 are ignored; malformed packets are
// refused with a log line and end their connection.
//
// Out of descriptors (accept fails with EMFILE, ENFILE, ENOBUFS or ENOMEM): the endpoint stops
// watching its socket, logs one line, drops its connections that have sent nothing for a while,
// and tries again every kDescriptorRetryMs, so it neither spins nor stays deaf.
// Make and destroy it on the window's thread.

#include "platform/Message.h"
#include "platform/MessageLoop.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class WindowEndpoint {
public:
    // A connection that sends nothing within this time is dropped.
    static constexpr unsigned kIdleConnectionMs = 5000;
    static constexpr size_t kMaxPendingConnections = 64;
    // Out of descriptors: how often accepting is tried again; connections idle this long give way.
    static constexpr unsigned kDescriptorRetryMs = 100;
    // The most packets read from one connection before the loop's other sources get their turn.
    static constexpr int kPacketsPerTurn = 64;

    WindowEndpoint(const std::string& title, WindowId window);
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    bool listening() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }
    const std::string& title() const { return m_title; }
    const std::string& path() const { return m_path; }

    // `<Run_Dir>/wnd/<escaped title>`; nothing is made.
    static std::string pathOf(const std::string& title);
    // The socket address of that path; nothing when the title is empty or the path too long.
    static std::optional<sockaddr_un> addressOf(const std::string& title, std::string* error = nullptr);

private:
    struct Connection {
        MessageLoop::WatchId watch = 0;
        GSource* idle = nullptr;  // until the first post arrives
        std::chrono::steady_clock::time_point since;
    };
    void acceptAll();
    bool outOfDescriptors(int error);
    void resumeAccepting();
    size_t dropIdleConnections(std::chrono::steady_clock::time_point before);
    void take(int fd);
    // Reads and handles what the connection brings; true when it stays open. `delivered`: a post came.
    bool serve(int fd, bool& delivered);
    void keep(int fd, bool delivered);
    void stopIdleTimer(int fd);
    void forget(int fd);
    void drop(int fd);

    MessageLoop& m_loop;
    std::string m_title;
    std::string m_path;
    std::string m_error;
    WindowId m_window;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    MessageLoop::WatchId m_watch = 0;  // 0 while accepting waits for descriptors
    GSource* m_retry = nullptr;
    bool m_starved = false;  // an out-of-descriptors episode is going on (logged once)
    std::map<int, Connection> m_connections;
    size_t m_idleCount = 0;  // connections that have sent nothing yet
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace platform
