/*
 * Opens a TCP connection to the manager and pushes status texts through it. The address has to be
 * set before connectToManager, which leaves either a connected, blocking socket or -1 in
 * m_sockManager. That value is the whole state: sendStatus does nothing while it is -1, so callers
 * can go on sending after a failed connect. The destructor closes whatever is still open.
 */
#include "ManagerConnection.h"

#include "Console.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace refitor {

namespace {

// Splits milliseconds into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
// 500000 us.
timeval toTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

}  // namespace

ManagerConnection::~ManagerConnection() { closeSocket(); }

// Resetting to -1 makes a second call harmless and keeps a descriptor number from being closed
// again after reuse.
void ManagerConnection::closeSocket() {
    if (m_sockManager >= 0) ::close(m_sockManager);
    m_sockManager = -1;
}

void ManagerConnection::connectToManager() {
    // A repeated call drops the earlier connection first, so an invalid new address also leaves
    // the object unconnected.
    closeSocket();
    // Only a host's IPv4 address: "0", "0.0.0.0" or a name would reach this PC itself or a
    // resolver, so they are refused here and no connection is tried.
    in_addr address{};
    bool valid = ::inet_pton(AF_INET, m_strManagerIP.c_str(), &address) == 1 && address.s_addr != INADDR_ANY;
    if (!valid) {
        Console::print("[ERROR]\tmanager ip is not identified\n");
        Console::print("[ERROR]\tRefitor : connect() failed : error\n");
        return;
    }

    m_sockManager = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_sockManager < 0) {
        Console::print("[ERROR]\tsocket failed with error: %ld\n", static_cast<long>(errno));
        return;
    }
    timeval receive = toTimeval(kReceiveTimeout);
    if (::setsockopt(m_sockManager, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0)
        Console::print("[ERROR]\twinsock-setsockopt() error. Error code = %d\n", -1);
    timeval send = toTimeval(kSendTimeout);
    ::setsockopt(m_sockManager, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);

    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    Console::print("[STATUS]\tManager IP Addr: %s\n", text);

    if (!connectWithTimeout(address.s_addr)) {
        Console::print("[ERROR]\tRefitor : connect() failed : error\n");
        if (::shutdown(m_sockManager, SHUT_WR) != 0) Console::print("shutdown failed with error: %d\n", errno);
        closeSocket();
    }
}

// Connects in non-blocking mode so that poll can limit the wait to 5000 ms. On false the socket
// may still be non-blocking; the caller closes it. The address is already in network byte order
// from inet_pton, so only the port is converted.
bool ManagerConnection::connectWithTimeout(unsigned int address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kManagerPort);
    peer.sin_addr.s_addr = address;

    int flags = ::fcntl(m_sockManager, F_GETFL);
    ::fcntl(m_sockManager, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(m_sockManager, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (result != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd wait{m_sockManager, POLLOUT, 0};
        int ready;
        // A signal can interrupt poll without saying anything about the connection, so the wait
        // starts again with the full time-out.
        do ready = ::poll(&wait, 1, static_cast<int>(kConnectTimeout.count())); while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connection also makes the socket writable; SO_ERROR tells it apart from an
        // established one.
        if (::getsockopt(m_sockManager, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    // Blocking again, as the sends expect; their time-out bounds them.
    ::fcntl(m_sockManager, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// Texts are cut to 1023 bytes, so one of 2000 loses its last 977. MSG_NOSIGNAL turns a connection
// closed by the peer into an error result instead of a SIGPIPE that would end the process.
void ManagerConnection::sendStatus(std::string_view text) {
    if (m_sockManager < 0) return;
    if (text.size() > kStatusBufferSize - 1) text = text.substr(0, kStatusBufferSize - 1);
    (void)::send(m_sockManager, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace refitor
