#include "SocketMsg.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

std::atomic<int> g_docUISocket{-1};

namespace {
std::mutex g_sendMutex;

int sendLocked(int sock, const std::string& text, int flags) {
    std::string line = text;
    if (line.find('\n') == std::string::npos) line += '\n';
    if (sock < 0) {
        errno = ENOTCONN;
        return -1;
    }
    ssize_t sent = ::send(sock, line.data(), line.size(), flags | MSG_NOSIGNAL);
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

void replaceUISocket(int newSocket) {
    std::lock_guard<std::mutex> lock(g_sendMutex);
    int old = g_docUISocket.exchange(newSocket);
    if (old >= 0 && old != newSocket) ::close(old);
}
