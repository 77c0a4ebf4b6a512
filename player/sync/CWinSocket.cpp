/*
 * Drives non-blocking TCP sockets from GLib sources and tells a window what happens on them.
 * Listen, Accept and Connect hand their sockets to AddWatch, which keeps at most one source per
 * socket; OnReady turns its wake-ups into events. The receiver answers with Accept or Recv, and
 * Recv charges Spend, which may swap the descriptor watch for a timer. Since a handler may delete
 * the object, callbacks call Notify last, with values copied beforehand. After FD_CLOSE a socket
 * is unwatched but stays open until it is closed here.
 */
#include "CWinSocket.h"

#include "PlayerLog.h"
#include "SyncMessages.h"
#include "platform/LocalAddress.h"
#include "platform/MessageLoop.h"

#include <glib-unix.h>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The callback data of one source, deleted by that source's destroy notify. The bare owner pointer
// holds because the destructor destroys the remaining sources.
struct CWinSocket::Watch {
    CWinSocket* owner;
    SOCKET socket;
    WatchKind kind;
};

CWinSocket::CWinSocket(int port, platform::WindowId window)
    : m_port(port), m_window(window), m_context(platform::MessageLoop::current().context()) {}

// The loop ends because CloseSocket erases the map entry. Apart from the own socket, only watched
// ones are found here: a connection already reported with FD_CLOSE must be closed by the receiver
// of that event.
CWinSocket::~CWinSocket() {
    Close();
    while (!m_watches.empty()) CloseSocket(m_watches.begin()->first);
}

// The error sits above the event's 16 bits: error 111 adds 111 * 65536 = 7274496. Without a
// message loop the event is dropped.
void CWinSocket::Notify(platform::WindowId window, SOCKET socket, int64_t event, int error) {
    platform::Message message = platform::Message::of(WM_SOCKETEVENT, static_cast<uint64_t>(socket),
                                                      event | (static_cast<int64_t>(error & 0xFFFF) << 16));
    message.window = window;
    if (platform::MessageLoop* loop = platform::MessageLoop::existing()) loop->callWindow(window, message);
}

void CWinSocket::AddWatch(SOCKET socket, WatchKind kind) {
    RemoveWatch(socket);
    if (kind == WatchKind::Resting) {
        const ReadBudget& budget = m_budgets[socket];
        // Rounded up so that the timer does not end before the window: 40200 us left become 41 ms.
        // Waking early would charge the next receive to the spent budget and send the socket
        // straight back to rest.
        int64_t left = std::max<int64_t>(budget.windowEndUs - g_get_monotonic_time(), 0);
        GSource* rest = g_timeout_source_new(static_cast<guint>((left + 999) / 1000));
        g_source_set_callback(rest, OnRested, new Watch{this, socket, kind},
                              [](gpointer data) { delete static_cast<Watch*>(data); });
        g_source_attach(rest, m_context);
        m_watches[socket] = rest;
        return;
    }
    GIOCondition condition = kind == WatchKind::Connecting ? GIOCondition(G_IO_OUT | G_IO_ERR | G_IO_HUP)
                                                           : GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP);
    GSource* source = g_unix_fd_source_new(socket, condition);
    // The loop's own priority: above it, a peer that keeps its socket readable (junk streamed
    // without pause, a flood of connects) would hold off every timer of the player. Each wake-up
    // takes one receive or one accept, so the work a peer can cause per loop pass stays bounded;
    // the group clock keeps the exchange with the shortest round trip, so a frame that waited for
    // a timer's handler costs one exchange, never the clock.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, G_SOURCE_FUNC(OnReady), new Watch{this, socket, kind},
                          [](gpointer data) { delete static_cast<Watch*>(data); });
    g_source_attach(source, m_context);
    m_watches[socket] = source;
}

// The map owns one reference and the context another: destroy detaches the source, unref gives up
// the map's. A callback may remove its own source, as GLib keeps the callback data until the
// callback returns.
void CWinSocket::RemoveWatch(SOCKET socket) {
    auto it = m_watches.find(socket);
    if (it == m_watches.end()) return;
    g_source_destroy(it->second);
    g_source_unref(it->second);
    m_watches.erase(it);
}

gboolean CWinSocket::OnReady(gint fd, GIOCondition condition, gpointer data) {
    Watch* watch = static_cast<Watch*>(data);
    CWinSocket* self = watch->owner;
    platform::WindowId window = self->m_window;
    switch (watch->kind) {
    case WatchKind::Listening:
        Notify(window, fd, FD_ACCEPT, 0);
        return G_SOURCE_CONTINUE;
    case WatchKind::Connecting: {
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        self->StopConnectLimit();
        if (error == 0) {
            self->SetKeepAlive(fd);
            self->AddWatch(fd, WatchKind::Connection);  // this source goes
        } else {
            // Close() also removes this source, so on failure the window gets the number of a
            // descriptor that is already closed.
            self->m_lastError = error;
            self->Close();
        }
        Notify(window, fd, FD_CONNECT, error);
        return G_SOURCE_REMOVE;
    }
    case WatchKind::Resting:
        return G_SOURCE_REMOVE;
    case WatchKind::Connection: {
        if (condition & G_IO_IN) {
            char byte;
            // Peeking tells data from end of stream without taking a byte from the coming Recv.
            // Data is looked for first, so bytes that arrived before the peer closed are reported
            // before FD_CLOSE.
            ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) {
                Notify(window, fd, FD_READ, 0);
                // The handler may have closed the socket or put it to rest; its source is then
                // destroyed, and continuing does not revive it.
                return G_SOURCE_CONTINUE;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        }
        // The peer has closed (or the connection broke): reported once, then no more watching.
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        // A closed connection stays readable, so a source left in place would wake the loop on
        // every pass.
        self->RemoveWatch(fd);
        Notify(window, fd, FD_CLOSE, error);
        return G_SOURCE_REMOVE;
    }
    }
    return G_SOURCE_REMOVE;
}

gboolean CWinSocket::OnRested(gpointer data) {
    Watch* watch = static_cast<Watch*>(data);
    watch->owner->AddWatch(watch->socket, WatchKind::Connection);  // this source goes
    return G_SOURCE_REMOVE;
}

// A window opens with the first receive after the previous one has ended. A receive takes at most
// 1000 bytes, so sixteen full ones reach 16000 and the socket rests for what is left of the
// window. Meanwhile unread bytes wait in the kernel, and a close by the peer is not reported.
void CWinSocket::Spend(SOCKET socket, size_t bytes) {
    auto watch = m_watches.find(socket);
    // Without a watch the connection is closed or its end has been reported; going on could start
    // watching it again.
    if (watch == m_watches.end()) return;
    ReadBudget& budget = m_budgets[socket];
    int64_t now = g_get_monotonic_time();
    if (now >= budget.windowEndUs) budget = ReadBudget{now + int64_t{kReadWindowMs} * 1000, 0};
    budget.bytes += bytes;
    if (budget.bytes >= kReadBudgetBytes) AddWatch(socket, WatchKind::Resting);
}

gboolean CWinSocket::OnConnectLimit(gpointer data) {
    CWinSocket* self = static_cast<CWinSocket*>(data);
    SOCKET socket = self->m_socket;
    platform::WindowId window = self->m_window;
    // Cleared before Close(), so that StopConnectLimit finds nothing to do; G_SOURCE_REMOVE then
    // takes the running source out of the context.
    g_source_unref(self->m_connectLimit);
    self->m_connectLimit = nullptr;
    self->m_lastError = ETIMEDOUT;
    self->Close();
    Notify(window, socket, FD_CONNECT, ETIMEDOUT);
    return G_SOURCE_REMOVE;
}

void CWinSocket::StopConnectLimit() {
    if (!m_connectLimit) return;
    g_source_destroy(m_connectLimit);
    g_source_unref(m_connectLimit);
    m_connectLimit = nullptr;
}

void CWinSocket::SetKeepAlive(SOCKET socket) {
    int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0)
        writeDebugLog(g_szLogPrefix, "SO_KEEPALIVE set on socket");
    else
        writeDebugLog(g_szLogPrefix, "Error while setting KEEP_ALIVE Message");
    int seconds = kKeepAliveSeconds;
    if (setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds) != 0 ||
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds) != 0)
        writeDebugLog(g_szLogPrefix, "SIO_KEEPALIVE_VALS result : %dn", errno);
    // Frames are tiny and their timing matters: no waiting to fill a segment.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

char CWinSocket::Listen(std::string& localAddress) {
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        m_lastError = errno;
        writeDebugLog(g_szLogPrefix, "socketfailedwith:%d", m_lastError);
        m_socket = INVALID_SOCKET;
        return static_cast<char>(255);
    }
    // A master that restarts listens again at once, whatever the last connections left behind.
    int on = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved before Close(), whose system calls may overwrite errno.
        m_lastError = errno;
        writeDebugLog(g_szLogPrefix, "bindfailedwith:%d\n", m_lastError);
        Close();
        return static_cast<char>(255);
    }
    if (listen(m_socket, SOMAXCONN) != 0) {
        m_lastError = errno;
        Close();
        return static_cast<char>(255);
    }
    AddWatch(m_socket, WatchKind::Listening);
    // GetLocalIP fills in only an empty string; text left by the caller would merely be checked.
    localAddress.clear();
    GetLocalIP(localAddress);
    return 1;
}

int CWinSocket::Recv(SOCKET socket, uint8_t* buffer, int& length) {
    buffer[0] = 0;
    ssize_t n = recv(socket, buffer, kSyncRecvBytes, MSG_DONTWAIT);
    if (n < 0) m_lastError = errno;
    else Spend(socket, static_cast<size_t>(n));
    length = static_cast<int>(n);
    return length;
}

int CWinSocket::Send(SOCKET socket, const void* data, int length) {
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a SIGPIPE. With
    // MSG_DONTWAIT a full send buffer gives -1 or a count below length, and nothing is queued here
    // for later.
    ssize_t n = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) m_lastError = errno;
    return static_cast<int>(n);
}

bool CWinSocket::Accept(SOCKET& socket, std::string& peerAddress) {
    socket = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
        m_lastError = errno;
        socket = INVALID_SOCKET;
        peerAddress.clear();
        return false;
    }
    // On failure GetPeerName has already closed the socket, so only the number is reset.
    if (!GetPeerName(socket, peerAddress)) {
        socket = INVALID_SOCKET;
        return false;
    }
    SetKeepAlive(socket);
    AddWatch(socket, WatchKind::Connection);
    return true;
}

int CWinSocket::Connect(const std::string& address) {
    Close();
    in_addr target{};
    // Takes dotted IPv4 only: a host name ends in EINVAL, and no name lookup can block the loop.
    if (inet_pton(AF_INET, address.c_str(), &target) != 1) {
        m_lastError = EINVAL;
        return kFailed;
    }
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        m_lastError = errno;
        m_socket = INVALID_SOCKET;
        return kFailed;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(m_port));
    peer.sin_addr = target;
    if (connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        m_lastError = errno;
        Close();
        return m_lastError == EHOSTUNREACH || m_lastError == ENETUNREACH ? kUnreachable : kFailed;
    }
    // Connected or under way: either way the end comes as FD_CONNECT.
    AddWatch(m_socket, WatchKind::Connecting);
    // Whichever comes first ends the other: OnReady stops this limit, while OnConnectLimit closes
    // the socket and so its watch. A connect thus ends in a single FD_CONNECT; Close() cancels
    // both without an event.
    m_connectLimit = g_timeout_source_new(kConnectLimitMs);
    g_source_set_callback(m_connectLimit, OnConnectLimit, this, nullptr);
    g_source_attach(m_connectLimit, m_context);
    return kConnectPending;
}

// Failure also closes the socket, so the caller must not use or close that number again: it may by
// then belong to another descriptor.
bool CWinSocket::GetPeerName(SOCKET socket, std::string& address) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
        m_lastError = errno;
        CloseSocket(socket);
        address.clear();
        return false;
    }
    address = text;
    return true;
}

void CWinSocket::Close() {
    StopConnectLimit();
    if (m_socket == INVALID_SOCKET) return;
    SOCKET socket = m_socket;
    m_socket = INVALID_SOCKET;
    CloseSocket(socket);
}

// The watch goes before the descriptor, because the kernel reuses the number and an old source
// would then watch a stranger. Erasing the budget likewise gives the next connection of that
// number a fresh one. The own socket goes through Close(), since m_socket and the connect limit
// are left untouched here.
void CWinSocket::CloseSocket(SOCKET socket) {
    if (socket == INVALID_SOCKET) return;
    RemoveWatch(socket);
    m_budgets.erase(socket);
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

bool CWinSocket::GetLocalIP(std::string& text) {
    if (text.empty()) {
        text = platform::LocalAddress::ipv4();
        return true;
    }
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}
