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

namespace platform {

namespace {

void logLine(const std::string& title, const std::string& text) {
    writeDebugOutput(formatText(0, "[Window] %s: %s\n", title.c_str(), text.c_str()));
}

}  // namespace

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
    if (path.size() >= sizeof address.sun_path) {
        if (error) *error = path + ": path too long for a socket";
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

WindowEndpoint::WindowEndpoint(const std::string& title, WindowId window)
    : m_loop(MessageLoop::current()), m_title(title), m_window(window) {
    auto address = addressOf(title, &m_error);
    if (!address) return;
    if (RunFolder::ensure("wnd", &m_error).empty()) return;
    m_path = address->sun_path;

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
        bool live = probe >= 0 && (::connect(probe, sa, sizeof *address) == 0 || errno == EAGAIN);
        if (probe >= 0) ::close(probe);
        if (live) {
            m_error = m_path + ": another window with this title is listening";
            ::close(fd);
            return;
        }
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
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_fd = fd;
    m_watch = m_loop.addSendWatch(m_fd, [this] { acceptAll(); });
}

WindowEndpoint::~WindowEndpoint() {
    *m_alive = false;
    while (!m_pending.empty()) dropPending(m_pending.begin()->first);
    if (m_fd < 0) return;
    m_loop.removeSendWatch(m_watch);
    // The socket file goes with us, unless another window has taken the title since.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) ::unlink(m_path.c_str());
    ::close(m_fd);
}

void WindowEndpoint::acceptAll() {
    auto alive = m_alive;
    while (*alive) {
        ucred peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: all taken; anything else: try again when readable
        }
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            (peer.uid != ::geteuid() && peer.uid != 0)) {
            logLine(m_title, formatText(0, "ignored a message from uid %u (pid %d)", peer.uid, peer.pid));
            ::close(fd);
            continue;
        }
        take(fd);
    }
}

void WindowEndpoint::take(int fd) {
    auto alive = m_alive;
    if (readAndHandle(fd)) return;
    if (!*alive) return;
    // Connected, nothing sent yet: wait for it beside everything else, but not for ever.
    if (m_pending.size() >= kMaxPendingConnections) {
        logLine(m_title, "too many idle connections; one dropped");
        ::close(fd);
        return;
    }
    Pending pending;
    pending.watch = m_loop.addSendWatch(fd, [this, fd] {
        auto alive = m_alive;
        // The connection leaves the pending list before its message runs (which may destroy us).
        Pending p = m_pending[fd];
        m_pending.erase(fd);
        m_loop.removeSendWatch(p.watch);
        g_source_destroy(p.timeout);
        g_source_unref(p.timeout);
        if (!readAndHandle(fd) && *alive) take(fd);
    });
    pending.timeout = g_timeout_source_new(kIdleConnectionMs);
    struct Expiry {
        WindowEndpoint* self;
        int fd;
    };
    g_source_set_callback(pending.timeout, [](gpointer data) -> gboolean {
        auto* e = static_cast<Expiry*>(data);
        e->self->dropPending(e->fd);
        return G_SOURCE_REMOVE;
    }, new Expiry{this, fd}, [](gpointer data) { delete static_cast<Expiry*>(data); });
    g_source_attach(pending.timeout, m_loop.context());
    m_pending[fd] = pending;
}

void WindowEndpoint::dropPending(int fd) {
    auto it = m_pending.find(fd);
    if (it == m_pending.end()) return;
    m_loop.removeSendWatch(it->second.watch);
    g_source_destroy(it->second.timeout);
    g_source_unref(it->second.timeout);
    m_pending.erase(it);
    ::close(fd);
}

bool WindowEndpoint::readAndHandle(int fd) {
    // The packet's size first, so that one read takes it whole.
    char probe;
    ssize_t size = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (size <= 0) {  // closed without a message (FindWindow) or broken
        ::close(fd);
        return true;
    }
    if (static_cast<size_t>(size) > MessagePacket::kHeaderSize + MessagePacket::kMaxData) {
        logLine(m_title, formatText(0, "refused a message of %zd bytes", size));
        ::close(fd);
        return true;
    }
    std::string packet(static_cast<size_t>(size), '\0');
    ssize_t got = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT);
    std::string error;
    auto decoded = got == size ? MessagePacket::decode(packet, &error) : std::nullopt;
    if (!decoded) {
        logLine(m_title, "refused a malformed message: " + (error.empty() ? std::string("short read") : error));
        ::close(fd);  // a SEND gets no reply: its sender fails at once
        return true;
    }
    if (decoded->kind == MessagePacket::kPost) {
        MessageLoop::postMessage(m_window, std::move(decoded->message));
        ::close(fd);
        return true;
    }
    // SEND: the window procedure runs now, on this thread. It may destroy this endpoint: from here
    // on only locals are used.
    auto result = MessageLoop::sendMessage(m_window, std::move(decoded->message));
    if (result) {
        std::string reply = MessagePacket::encodeReply(*result);
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(fd);
    return true;
}

}  // namespace platform
