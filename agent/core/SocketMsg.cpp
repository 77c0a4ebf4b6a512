/*
 * Writes text lines to a connected socket and keeps the descriptor of the current UI client.
 * Senders and the replacement of that client share one mutex, so a replacement cannot close a
 * descriptor while a line is going out on it.
 */
#include "SocketMsg.h"

#include "AgentLog.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

std::atomic<int> g_docUISocket{-1};

namespace {
std::mutex g_sendMutex;

// The caller holds g_sendMutex.
int sendLocked(int sock, const std::string& text, int flags) {
    std::string line = text;
    if (line.find('\n') == std::string::npos) line += '\n';
    if (sock < 0) {
        errno = ENOTCONN;
        return -1;
    }
    ssize_t sent = ::send(sock, line.data(), line.size(), flags | MSG_NOSIGNAL);
    // Kept because logging and shutdown may overwrite errno, which the caller reads after a -1.
    int error = errno;
    // The send limit passed: the line is cut or not sent, and the client does not read.
    if ((sent < 0 && (error == EAGAIN || error == EWOULDBLOCK)) ||
        (sent >= 0 && static_cast<size_t>(sent) < line.size())) {
        // shutdown leaves the descriptor open, so its number cannot be reused while g_docUISocket
        // may still hold it; replaceUISocket does the closing.
        agentLog(AgentTag::Perivox, "[ERROR]\tthe UI client takes no lines: its connection is closed");
        ::shutdown(sock, SHUT_RDWR);
    }
    errno = error;
    return sent < 0 ? -1 : static_cast<int>(sent);
}
}  // namespace

int sendSocketMsg(int sock, const std::string& text, int flags) {
    std::lock_guard<std::mutex> lock(g_sendMutex);
    return sendLocked(sock, text, flags);
}

int sendToUI(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_sendMutex);
    return sendLocked(g_docUISocket.load(), text, 0);
}

void replaceUISocket(int newSocket, std::chrono::milliseconds sendLimit) {
    if (newSocket >= 0) {
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(sendLimit.count() / 1000);
        // 1500 ms becomes 1 s and 500000 µs.
        limit.tv_usec = static_cast<suseconds_t>((sendLimit.count() % 1000) * 1000);
        ::setsockopt(newSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    std::lock_guard<std::mutex> lock(g_sendMutex);
    int old = g_docUISocket.exchange(newSocket);
    if (old >= 0 && old != newSocket) ::close(old);
}
