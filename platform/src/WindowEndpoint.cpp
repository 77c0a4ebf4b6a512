/*
 * Makes a window reachable under its title through a Unix socket in the run folder. The
 * constructor binds and listens; acceptAll() checks who connects and passes each connection to
 * take(), which lets serve() read at once and has keep() watch what stays open. Posts are queued
 * for the window and their connection lives on, while a send runs the window procedure and ends
 * its connection with the reply. Since that procedure may destroy the endpoint, code that calls
 * serve() holds a copy of m_alive and tests it before using a member again.
 */
#include "platform/WindowEndpoint.h"

#include "platform/Config.h"
#include "platform/DebugOutput.h"
#include "platform/MessagePacket.h"
#include "platform/RunFolder.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

void logLine(const std::string& title, const std::string& text) {
    writeDebugOutput(formatText(0, "[Window] %s: %s\n", title.c_str(), text.c_str()));
}

}  // namespace

// The folder must match what RunFolder::ensure("wnd") creates, hence the same trimming of slashes.
// With "/run/app" the title "My Window" gives "/run/app/wnd/My%20Window".
std::string WindowEndpoint::pathOf(const std::string& title) {
    std::string root = Config::instance().runDir();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root + "/wnd/" + RunFolder::escapeName(title);
}

std::optional<sockaddr_un> WindowEndpoint::addressOf(const std::string& title, std::string* error) {
    if (title.empty()) {
        if (error) *error = "a window endpoint needs a title";
        return std::nullopt;
    }
    std::string path = pathOf(title);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal is already too long, because the terminating zero needs a byte. Escaping counts here:
    // a blank in the title takes three bytes.
    if (path.size() >= sizeof address.sun_path) {
        if (error) *error = path + ": path too long for a socket";
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// On failure m_fd keeps no descriptor and m_error holds the reason; the destructor then leaves the
// socket file alone.
WindowEndpoint::WindowEndpoint(const std::string& title, WindowId window)
    : m_loop(MessageLoop::current()), m_title(title), m_window(window) {
    auto address = addressOf(title, &m_error);
    if (!address) return;
    if (RunFolder::ensure("wnd", &m_error).empty()) return;
    m_path = address->sun_path;

    // SOCK_SEQPACKET keeps packet boundaries, so one recv() in serve() yields exactly one packet.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return;
    }
    auto* sa = reinterpret_cast<const sockaddr*>(&*address);
    int rc = ::bind(fd, sa, sizeof *address);
    if (rc != 0 && errno == EADDRINUSE) {
        // A live window with this title keeps it; a socket left by a dead one is replaced.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // EAGAIN means that the backlog is full, so somebody is listening there too.
        bool live = probe >= 0 && (::connect(probe, sa, sizeof *address) == 0 || errno == EAGAIN);
        if (probe >= 0) ::close(probe);
        if (live) {
            m_error = m_path + ": another window with this title is listening";
            ::close(fd);
            return;
        }
        // Only a socket is removed, not some other file at this path. The calls here change errno,
        // so it is set again for the message below.
        struct stat old {};
        if (::lstat(m_path.c_str(), &old) == 0 && S_ISSOCK(old.st_mode) && ::unlink(m_path.c_str()) == 0)
            rc = ::bind(fd, sa, sizeof *address);
        else
            errno = EADDRINUSE;
    }
    if (rc != 0) {
        m_error = m_path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    struct stat st {};
    if (::chmod(m_path.c_str(), 0600) != 0 || ::stat(m_path.c_str(), &st) != 0 || ::listen(fd, 64) != 0) {
        m_error = m_path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    // Device and inode identify the file made here, so the destructor can tell it from one that a
    // later window put at the same path.
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_fd = fd;
    m_watch = m_loop.addSendWatch(m_fd, [this] { acceptAll(); });
}


WindowEndpoint::~WindowEndpoint() {
    *m_alive = false;
    while (!m_connections.empty()) drop(m_connections.begin()->first);
    // The timer's callback holds a plain pointer to this object, so it must not outlive it.
    if (m_retry) {
        g_source_destroy(m_retry);
        g_source_unref(m_retry);
    }
    if (m_fd < 0) return;
    if (m_watch) m_loop.removeSendWatch(m_watch);
    // The socket file goes with us, unless another window has taken the title since.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) ::unlink(m_path.c_str());
    ::close(m_fd);
}

// Empties the backlog in one go. The order of the loop's test matters: m_watch may be read only
// while the object is alive, and it is 0 while accepting is paused.
void WindowEndpoint::acceptAll() {
    auto alive = m_alive;
    while (*alive && m_watch) {
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_starved = false;  // all taken: an episode without descriptors is over
                return;
            }
            // True means that descriptors were freed, so accepting is tried again at once.
            if (outOfDescriptors(errno)) continue;  // idle connections gave way
            return;
        }
        // The kernel supplies these ids, so the sender cannot state them itself. Only the same
        // user and root are served.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            (peer.uid != ::geteuid() && peer.uid != 0)) {
            logLine(m_title, formatText(0, "ignored a message from uid %u (pid %d)", peer.uid, peer.pid));
            ::close(fd);
            continue;
        }
        take(fd);
    }
}

// accept() failed for want of descriptors (or for a reason that waiting may mend). True when idle
// connections were dropped to make room; else accepting waits for the retry timer, without the
// socket, which stays readable, being watched meanwhile.
bool WindowEndpoint::outOfDescriptors(int error) {
    // One line per shortage, not one per try; acceptAll() clears the flag when the backlog is
    // empty.
    if (!m_starved) {
        m_starved = true;
        logLine(m_title, formatText(0, "cannot take a connection (%s) with %zu open; trying again every %u ms",
                                    std::strerror(error), m_connections.size(), kDescriptorRetryMs));
    }
    // Only connections that have been silent for a whole retry interval give way, which leaves a
    // new sender time for its first packet.
    auto before = std::chrono::steady_clock::now() - std::chrono::milliseconds(kDescriptorRetryMs);
    if (dropIdleConnections(before) > 0) return true;
    if (m_watch) {
        m_loop.removeSendWatch(m_watch);
        m_watch = 0;
    }
    if (!m_retry) {
        m_retry = g_timeout_source_new(kDescriptorRetryMs);
        // The reference is given back and m_retry cleared before accepting resumes, so a new
        // shortage can set a new timer. Nothing of the endpoint is used afterwards, as a message
        // taken there may have destroyed it.
        g_source_set_callback(m_retry, [](gpointer data) -> gboolean {
            auto* self = static_cast<WindowEndpoint*>(data);
            g_source_unref(self->m_retry);
            self->m_retry = nullptr;
            self->resumeAccepting();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        g_source_attach(m_retry, m_loop.context());
    }
    return false;
}

void WindowEndpoint::resumeAccepting() {
    // The watch comes first, because acceptAll() does nothing while m_watch is 0.
    if (!m_watch) m_watch = m_loop.addSendWatch(m_fd, [this] { acceptAll(); });
    acceptAll();
}

size_t WindowEndpoint::dropIdleConnections(std::chrono::steady_clock::time_point before) {
    // Collected first, since drop() erases from the map that is being walked.
    std::vector<int> idle;
    for (const auto& [fd, connection] : m_connections)
        if (connection.idle && connection.since <= before) idle.push_back(fd);
    for (int fd : idle) drop(fd);
    return idle.size();
}

// Reading comes before registering: a send whose packet is already here is answered without a
// watch or timer. For such a connection forget() finds no entry and does nothing.
void WindowEndpoint::take(int fd) {
    auto alive = m_alive;
    bool delivered = false;
    if (serve(fd, delivered) && *alive) keep(fd, delivered);
}

// A connection that stays open: watched beside everything else; one that has sent nothing yet is
// dropped after kIdleConnectionMs.
void WindowEndpoint::keep(int fd, bool delivered) {
    // Limits the connections that have sent nothing yet; those that have delivered a post do not
    // count.
    if (!delivered && m_idleCount >= kMaxPendingConnections) {
        logLine(m_title, "too many idle connections; one dropped");
        ::close(fd);
        return;
    }
    Connection connection;
    connection.since = std::chrono::steady_clock::now();
    // The first post on a silent connection ends its timer, so a stream may then stay quiet for as
    // long as it likes.
    connection.watch = m_loop.addSendWatch(fd, [this, fd] {
        auto alive = m_alive;
        bool delivered = false;
        if (serve(fd, delivered) && *alive && delivered) stopIdleTimer(fd);
    });
    if (!delivered) {
        connection.idle = g_timeout_source_new(kIdleConnectionMs);
        struct Expiry {
            WindowEndpoint* self;
            int fd;
        };
        // The last argument frees the Expiry when the source goes away, whether the timer fired or
        // was stopped first.
        g_source_set_callback(connection.idle, [](gpointer data) -> gboolean {
            auto* e = static_cast<Expiry*>(data);
            e->self->drop(e->fd);
            return G_SOURCE_REMOVE;
        }, new Expiry{this, fd}, [](gpointer data) { delete static_cast<Expiry*>(data); });
        g_source_attach(connection.idle, m_loop.context());
        ++m_idleCount;
    }
    m_connections[fd] = connection;
}

void WindowEndpoint::stopIdleTimer(int fd) {
    auto it = m_connections.find(fd);
    // Makes repeated calls harmless and keeps m_idleCount equal to the number of connections with
    // a timer.
    if (it == m_connections.end() || !it->second.idle) return;
    g_source_destroy(it->second.idle);
    g_source_unref(it->second.idle);
    it->second.idle = nullptr;
    --m_idleCount;
}

// Ends the watching but leaves the descriptor open, which serve() needs for sending its reply.
void WindowEndpoint::forget(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    stopIdleTimer(fd);
    m_loop.removeSendWatch(it->second.watch);
    m_connections.erase(it);
}

void WindowEndpoint::drop(int fd) {
    // Before closing, because the system may give the same number to the next connection, and the
    // map is keyed by it.
    forget(fd);
    ::close(fd);
}

// True means that the connection stays open and fd is still valid; false means that it has been
// closed here. delivered is set once a post has been passed on.
bool WindowEndpoint::serve(int fd, bool& delivered) {
    // One read per packet, into a buffer that takes the largest: a larger one reports its size.
    static thread_local std::vector<char> buffer(MessagePacket::kHeaderSize + MessagePacket::kMaxData + 1);
    // The limit keeps a busy stream from holding the thread; packets left over stay in the socket
    // for the next turn.
    for (int turn = 0; turn < kPacketsPerTurn; ++turn) {
        ssize_t size = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (size <= 0) {  // closed: after a FindWindow, at the end of a stream of posts, or broken
            drop(fd);
            return false;
        }
        // The buffer is one byte larger than the largest packet, so a full buffer already means
        // too large. MSG_TRUNC makes recv() return the true size even beyond that.
        if (static_cast<size_t>(size) >= buffer.size()) {
            logLine(m_title, formatText(0, "refused a message of %zd bytes", size));
            drop(fd);
            return false;
        }
        std::string error;
        auto decoded = MessagePacket::decode(std::string_view(buffer.data(), static_cast<size_t>(size)), &error);
        if (!decoded) {
            logLine(m_title, "refused a malformed message: " + error);
            drop(fd);  // a SEND gets no reply: its sender fails at once
            return false;
        }
        if (decoded->kind == MessagePacket::kPost) {
            // This only queues the message, so the loop can go on reading without the window
            // procedure running in between.
            MessageLoop::postMessage(m_window, std::move(decoded->message));
            delivered = true;
            continue;
        }
        // SEND: the window procedure runs now, on this thread, and the connection ends with the
        // reply. The procedure may destroy this endpoint: from here on only locals are used.
        forget(fd);
        // fd is no longer in the map, so a destructor run from the procedure cannot close it; it
        // is closed once, below.
        auto result = MessageLoop::sendMessage(m_window, std::move(decoded->message));
        // Without a result the connection closes with no reply, which ends the sender's wait
        // before its time-out.
        if (result) {
            std::string reply = MessagePacket::encodeReply(*result);
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace platform
