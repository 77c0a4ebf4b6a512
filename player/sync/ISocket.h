#pragma once
// The sockets of a sync peer. Readiness comes as WM_SOCKETEVENT to the window given at
// construction, on that window's thread: FD_ACCEPT on the listening socket, FD_READ and FD_CLOSE
// on each connection, FD_CONNECT when a connect has ended (its error in the high word).

#include <cstdint>
#include <string>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;

// The most one receive takes.
inline constexpr int kSyncRecvBytes = 1000;

class ISocket {
public:
    // Connect's results; a connect under way ends with FD_CONNECT.
    static constexpr int kConnected = 0, kUnreachable = 1, kFailed = 2, kConnectPending = 3;

    virtual ~ISocket() = default;
    // Listens on every local address at the port: 1, or 255 on failure. `localAddress` is this
    // PC's address.
    virtual char Listen(std::string& localAddress) = 0;
    // One receive of at most kSyncRecvBytes into `buffer` (which holds that many): its result,
    // also in `length` (0: the peer closed, -1: nothing to read or an error).
    virtual int Recv(SOCKET socket, uint8_t* buffer, int& length) = 0;
    // One send: its result (-1 on error).
    virtual int Send(SOCKET socket, const void* data, int length) = 0;
    // Takes a waiting connection: its socket (reported on the window from now on) and its address.
    virtual bool Accept(SOCKET& socket, std::string& peerAddress) = 0;
    // Starts a connect to the address at the port (an earlier connection is closed first):
    // kConnectPending, or kUnreachable / kFailed when it cannot even start.
    virtual int Connect(const std::string& address) = 0;
    virtual bool GetPeerName(SOCKET socket, std::string& address) = 0;
    // Closes this object's own socket (and its connect under way).
    virtual void Close() = 0;
    // Closes one connection that this object reported.
    virtual void CloseSocket(SOCKET socket) = 0;
    virtual int GetLastError() = 0;
    // This PC's address ("127.0.0.1" on a PC without a network); an address given stays as it is.
    virtual bool GetLocalIP(std::string& text) = 0;
    // This object's own socket: the listening one, or the connection.
    virtual SOCKET Socket() const = 0;
};
