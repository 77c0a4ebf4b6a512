#pragma once
// The sockets of a sync peer on the calling thread's main loop: non-blocking TCP over IPv4, each
// readiness turned into WM_SOCKETEVENT for the window given at construction. Connects do not
// block: they end with FD_CONNECT, at the latest after kConnectLimitMs. A connection is read for
// at most kReadBudgetBytes in each kReadWindowMs: past that it rests until the window is over, so
// that a peer streaming without pause leaves the loop's lower priorities (the screen's redraws)
// their turn. Real peers send a few frames of at most 48 bytes a second.

#include "ISocket.h"

#include "platform/Message.h"

#include <glib.h>

#include <map>

class CWinSocket : public ISocket {
public:
    static constexpr unsigned kConnectLimitMs = 5000;
    // Keep-alive: first probe after one idle second, then one a second.
    static constexpr int kKeepAliveSeconds = 1;
    static constexpr size_t kReadBudgetBytes = 16000;
    static constexpr unsigned kReadWindowMs = 100;

    CWinSocket(int port, platform::WindowId window);
    ~CWinSocket() override;
    CWinSocket(const CWinSocket&) = delete;
    CWinSocket& operator=(const CWinSocket&) = delete;

    char Listen(std::string& localAddress) override;
    int Recv(SOCKET socket, uint8_t* buffer, int& length) override;
    int Send(SOCKET socket, const void* data, int length) override;
    bool Accept(SOCKET& socket, std::string& peerAddress) override;
    int Connect(const std::string& address) override;
    bool GetPeerName(SOCKET socket, std::string& address) override;
    void Close() override;
    void CloseSocket(SOCKET socket) override;
    int GetLastError() override { return m_lastError; }
    bool GetLocalIP(std::string& text) override;
    SOCKET Socket() const override { return m_socket; }

    int Port() const { return m_port; }

private:
    enum class WatchKind { Listening, Connecting, Connection, Resting };
    struct Watch;
    struct ReadBudget {
        int64_t windowEndUs = 0;
        size_t bytes = 0;
    };
    static gboolean OnReady(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnRested(gpointer data);
    static gboolean OnConnectLimit(gpointer data);
    void AddWatch(SOCKET socket, WatchKind kind);
    void RemoveWatch(SOCKET socket);
    // Counts a receive against the connection's budget; past it the connection rests.
    void Spend(SOCKET socket, size_t bytes);
    void StopConnectLimit();
    // The window learns of an event; nothing of this object is touched afterwards, since the
    // window's handler may delete it.
    static void Notify(platform::WindowId window, SOCKET socket, int64_t event, int error);
    void SetKeepAlive(SOCKET socket);

    SOCKET m_socket = INVALID_SOCKET;
    int m_port;
    platform::WindowId m_window;
    GMainContext* m_context;
    std::map<SOCKET, GSource*> m_watches;  // a descriptor watch, or the timer of a resting connection
    std::map<SOCKET, ReadBudget> m_budgets;
    GSource* m_connectLimit = nullptr;
    int m_lastError = 0;
};
