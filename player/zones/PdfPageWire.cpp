/*
 * Packs requests and answers into single packets and checks them on arrival. Each sender stamps
 * its own magic on a copy of the head, and each receiver accepts a packet only when its length and
 * magic match. A request's path follows its head in the same packet, while an answer's page
 * travels as a descriptor in the control data. Sending a request and taking an answer never wait;
 * receiving a request and sending an answer may, on a blocking socket.
 */
#include "PdfPageWire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace PdfPageWire {

namespace {

ssize_t sendPacket(int socket, msghdr& message)
{
    // MSG_DONTWAIT turns a full socket into a failure, and MSG_NOSIGNAL turns a vanished peer into
    // EPIPE instead of a SIGPIPE that would end the process.
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t receivePacket(int socket, msghdr& message)
{
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    return got;
}

// Closes every descriptor that came with a packet; the one wanted is given back when it is the
// only one.
int takeDescriptors(msghdr& message)
{
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    // On 64-bit Linux, CMSG_SPACE pads the room for one int to 8 bytes, so two descriptors can
    // still arrive; neither is then handed on, and both are closed so that they do not leak.
    if (fds.size() == 1 && !(message.msg_flags & MSG_CTRUNC))
        return fds[0];
    for (int fd : fds)
        ::close(fd);
    return -1;
}

}  // namespace

bool sendRequest(int socket, const Request& request)
{
    if (request.path.size() > kMaxPath)
        return false;
    PdfPageRequest head = request.head;
    head.magic = kRequestMagic;
    head.pathLength = static_cast<uint32_t>(request.path.size());
    iovec parts[2] = {{&head, sizeof head}, {const_cast<char*>(request.path.data()), request.path.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = request.path.empty() ? 1 : 2;
    return sendPacket(socket, message) == static_cast<ssize_t>(sizeof head + request.path.size());
}

bool receiveRequest(int socket, Request& request)
{
    // One byte more than the largest valid packet: a longer one is cut to 32 + 4096 + 1 = 4129
    // bytes, a length the check against pathLength refuses.
    char buffer[sizeof(PdfPageRequest) + kMaxPath + 1];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = receivePacket(socket, message);
    // The signed cast lets -1 from a failed receive, and 0 at the end of the stream, count as too
    // short.
    if (got < static_cast<ssize_t>(sizeof(PdfPageRequest)))
        return false;
    std::memcpy(&request.head, buffer, sizeof request.head);
    const PdfPageRequest& head = request.head;
    if (head.magic != kRequestMagic || head.pathLength > kMaxPath ||
        static_cast<size_t>(got) != sizeof head + head.pathLength)
        return false;
    request.path.assign(buffer + sizeof head, head.pathLength);
    return true;
}

bool sendAnswer(int socket, const PdfPageAnswer& answer, int memfd)
{
    PdfPageAnswer head = answer;
    head.magic = kAnswerMagic;
    iovec part{&head, sizeof head};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (memfd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &memfd, sizeof memfd);
    }
    // The answer waits for room: the player takes answers as they come.
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof head);
}

Received receiveAnswer(int socket, PdfPageAnswer& answer, int& memfd)
{
    memfd = -1;
    char buffer[sizeof(PdfPageAnswer) + 1];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Nothing : Received::Ended;
    if (got == 0)
        return Received::Ended;
    // Taken before the packet is checked, so that a malformed one has its descriptor closed below
    // rather than left open.
    const int fd = takeDescriptors(message);
    std::memcpy(&answer, buffer, std::min(sizeof answer, static_cast<size_t>(got)));
    if (got != static_cast<ssize_t>(sizeof answer) || answer.magic != kAnswerMagic ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (fd >= 0)
            ::close(fd);
        return Received::Malformed;
    }
    memfd = fd;
    return Received::Answer;
}

}  // namespace PdfPageWire
