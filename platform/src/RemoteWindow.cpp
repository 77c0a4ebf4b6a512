#include "platform/RemoteWindow.h"

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "platform/MessagePacket.h"
#include "platform/WindowEndpoint.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

void logLine(const std::string& title, const std::string& text) {
    writeDebugOutput(formatText(0, "[Window] %s: %s\n", title.c_str(), text.c_str()));
}

// A connected, non-blocking socket to the window's endpoint, or -1. A full backlog is waited out
// until the deadline (running our own sends meanwhile when this thread has a loop).
int connectTo(const std::string& title, Clock::time_point deadline, bool mayWait) {
    auto address = WindowEndpoint::addressOf(title);
    if (!address) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !mayWait || Clock::now() >= deadline) {
            ::close(fd);
            return -1;
        }
        auto pause = std::min(deadline, Clock::now() + std::chrono::milliseconds(5));
        if (MessageLoop* loop = MessageLoop::existing()) loop->waitRunningSends(-1, pause);
        else std::this_thread::sleep_until(pause);
    }
    return fd;
}

bool sendPacket(int fd, const std::string& packet) {
    ssize_t n;
    do n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(packet.size());
}

std::optional<std::int64_t> readReply(int fd) {
    char buffer[MessagePacket::kReplySize + 1];
    ssize_t n;
    do n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    return MessagePacket::decodeReply(std::string_view(buffer, static_cast<size_t>(n)));
}

}  // namespace

bool RemoteWindow::find(const std::string& title) {
    int fd = connectTo(title, Clock::now(), false);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool RemoteWindow::post(const std::string& title, const Message& message) {
    if (message.data.size() > MessagePacket::kMaxData) return false;
    int fd = connectTo(title, Clock::now() + std::chrono::seconds(1), true);
    if (fd < 0) return false;
    bool sent = sendPacket(fd, MessagePacket::encode(MessagePacket::kPost, message));
    ::close(fd);  // the packet stays readable for the receiver
    return sent;
}

std::optional<std::int64_t> RemoteWindow::send(const std::string& title, const Message& message,
                                               std::chrono::milliseconds timeout) {
    if (message.data.size() > MessagePacket::kMaxData) {
        logLine(title, "message too large to send");
        return std::nullopt;
    }
    auto deadline = Clock::now() + timeout;
    int fd = connectTo(title, deadline, true);
    if (fd < 0) return std::nullopt;  // no such window: the caller logs it
    std::optional<std::int64_t> result;
    if (!sendPacket(fd, MessagePacket::encode(MessagePacket::kSend, message))) {
        logLine(title, std::string("SendMessage failed: ") + std::strerror(errno));
        ::close(fd);
        return std::nullopt;
    }
    bool answered;
    if (MessageLoop* loop = MessageLoop::existing()) {
        answered = loop->waitRunningSends(fd, deadline);
    } else {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left + 1, 0)));
        } while (r < 0 && errno == EINTR);
        answered = r > 0;
    }
    if (!answered) {
        logLine(title, formatText(0, "SendMessage timed out after %lld ms", static_cast<long long>(timeout.count())));
    } else {
        result = readReply(fd);
        if (!result) logLine(title, "SendMessage was not answered");
    }
    ::close(fd);
    return result;
}

namespace {

struct AsyncSend {
    std::string title;
    RemoteWindow::Reply onReply;
    int fd = -1;
    GSource* readable = nullptr;
    GSource* timer = nullptr;
    std::optional<std::int64_t> result;

    ~AsyncSend() {
        for (GSource* s : {readable, timer}) {
            if (!s) continue;
            g_source_destroy(s);
            g_source_unref(s);
        }
        if (fd >= 0) ::close(fd);
    }
    // Runs the callback once and ends the send.
    static void finish(AsyncSend* send) {
        RemoteWindow::Reply reply = std::move(send->onReply);
        auto result = send->result;
        delete send;
        if (reply) reply(result);
    }
};

}  // namespace

void RemoteWindow::sendAsync(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                             Reply onReply, GMainContext* context) {
    if (!context) context = MessageLoop::current().context();
    auto* send = new AsyncSend;
    send->title = title;
    send->onReply = std::move(onReply);
    if (message.data.size() <= MessagePacket::kMaxData) {
        send->fd = connectTo(title, Clock::now(), false);
        if (send->fd >= 0 && !sendPacket(send->fd, MessagePacket::encode(MessagePacket::kSend, message))) {
            ::close(send->fd);
            send->fd = -1;
        }
    }
    if (send->fd < 0) {
        // Reported from the loop, as every reply is.
        send->timer = g_idle_source_new();
    } else {
        send->readable = g_unix_fd_source_new(send->fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(send->readable, G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer data) -> gboolean {
            auto* s = static_cast<AsyncSend*>(data);
            s->result = readReply(fd);
            if (!s->result) logLine(s->title, "SendMessage was not answered");
            AsyncSend::finish(s);
            return G_SOURCE_REMOVE;
        }), send, nullptr);
        g_source_attach(send->readable, context);
        send->timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(timeout.count(), 0)));
    }
    g_source_set_callback(send->timer, [](gpointer data) -> gboolean {
        auto* s = static_cast<AsyncSend*>(data);
        if (s->fd >= 0) logLine(s->title, "SendMessage timed out");
        AsyncSend::finish(s);
        return G_SOURCE_REMOVE;
    }, send, nullptr);
    g_source_attach(send->timer, context);
}

}  // namespace platform
