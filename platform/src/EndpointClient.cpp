/*
 * Wraps the socket calls of a window's client, repeating those that a signal interrupts and
 * reducing errno to a few outcomes. A caller connects by title, writes a packet and may then read
 * a reply; it owns the descriptor that connect() returned and must close it.
 */
#include "EndpointClient.h"

#include "platform/DebugOutput.h"
#include "platform/MessagePacket.h"
#include "platform/WindowEndpoint.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int EndpointClient::connect(const std::string& title, Outcome& outcome) {
    auto address = WindowEndpoint::addressOf(title);
    if (!address) {
        outcome = Outcome::NoWindow;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        outcome = Outcome::Failed;
        return -1;
    }
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        outcome = Outcome::Connected;
        return fd;
    }
    int error = errno;
    ::close(fd);
    // close() may change errno, and callers may read it after a failure.
    errno = error;
    outcome = error == EAGAIN ? Outcome::Busy : (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                                                    ? Outcome::Failed
                                                    : Outcome::NoWindow;
    return -1;
}

EndpointClient::Write EndpointClient::write(int fd, const std::string& packet) {
    ssize_t n;
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the process.
    do n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(packet.size())) return Write::Done;
    if (n < 0 && (errno == EAGAIN || errno == ENOBUFS)) return Write::Full;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN || errno == ECONNREFUSED))
        return Write::PeerGone;
    return Write::Failed;
}

std::optional<std::int64_t> EndpointClient::readReply(int fd) {
    // The spare byte makes an overlong packet show: it arrives longer than kReplySize and
    // decodeReply() rejects it, instead of being cut to a valid size.
    char buffer[MessagePacket::kReplySize + 1];
    ssize_t n;
    do n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    return MessagePacket::decodeReply(std::string_view(buffer, static_cast<size_t>(n)));
}

void EndpointClient::log(const std::string& title, const std::string& text) {
    writeDebugOutput(formatText(0, "[Window] %s: %s\n", title.c_str(), text.c_str()));
}

}  // namespace platform
