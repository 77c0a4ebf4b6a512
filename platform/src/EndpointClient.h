#pragma once
// The client side of a window endpoint: non-blocking SOCK_SEQPACKET sockets connected to a title's
// address, packets written without waiting, replies read. Shared by SENDs, posts and async sends.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class EndpointClient {
public:
    enum class Outcome {
        Connected,
        NoWindow,  // nothing listens under that title (or the title has no address)
        Busy,      // the window exists but its backlog is full: try again later
        Failed,    // this process could not make a socket (errno says why)
    };
    // A connected non-blocking, close-on-exec socket, or -1 with the reason in `outcome`.
    static int connect(const std::string& title, Outcome& outcome);

    enum class Write { Done, Full, PeerGone, Failed };
    // One packet, never waiting: Full when the socket buffer has no room, PeerGone when the peer
    // closed its end.
    static Write write(int fd, const std::string& packet);

    // The reply to a SEND, read without waiting: nothing when the peer closed without one.
    static std::optional<std::int64_t> readReply(int fd);

    static void log(const std::string& title, const std::string& text);
};

}  // namespace platform
