#pragma once
// Where other processes find a window by its title: a SOCK_SEQPACKET socket at
// `<Run_Dir>/wnd/<escaped title>` (socket 0600, folder 0700). Each connection carries one message
// (MessagePacket). A SEND runs the window procedure on the window's thread at once and is answered
// with its result; a POST goes through the thread's queue. Peers whose uid is neither ours nor 0
// are ignored; malformed packets are refused with a log line. Make and destroy it on the window's thread.

#include "platform/Message.h"
#include "platform/MessageLoop.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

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
    struct Pending {
        MessageLoop::WatchId watch = 0;
        GSource* timeout = nullptr;
    };
    void acceptAll();
    void take(int fd);
    // True when the connection is finished with (answered, refused or closed by the peer).
    bool readAndHandle(int fd);
    void dropPending(int fd);

    MessageLoop& m_loop;
    std::string m_title;
    std::string m_path;
    std::string m_error;
    WindowId m_window;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    MessageLoop::WatchId m_watch = 0;
    std::map<int, Pending> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace platform
