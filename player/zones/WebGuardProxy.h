#pragma once
// The web guard's check at connection. Every connection that WebKit's network process opens for
// the player's pages (the pages, their files, fetches, media, WebSockets, redirects, workers' loads)
// goes through this SOCKS5 server on 127.0.0.1. It resolves the host itself, judges each address
// (WebGrants) and connects only to an address that passed; so a host name that resolves to a
// loopback, private or own address of the PC reaches nothing there, however it resolves the next
// time. A refused connection gets one line in the log (RefusalLog) and the answer "not allowed".
//
// It runs on a thread of its own with its own main context: the player's main loop carries no
// page bytes and waits for no name.

#include <functional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSocket GSocket;
typedef struct _GSocketService GSocketService;
typedef struct _GSocketClient GSocketClient;
typedef struct _GSocketConnection GSocketConnection;

class WebGrants;

class WebGuardProxy {
public:
    // Seconds a client has to name where it goes, and the proxy to get connected there.
    static constexpr unsigned kHandshakeSeconds = 30;

    explicit WebGuardProxy(WebGrants& grants);
    // Ends every connection, then the thread.
    ~WebGuardProxy();
    WebGuardProxy(const WebGuardProxy&) = delete;
    WebGuardProxy& operator=(const WebGuardProxy&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choosing; false when it cannot.
    bool start();
    int port() const { return m_port; }
    // "socks5://127.0.0.1:<port>"
    std::string uri() const;

    // The PC's own addresses (tests give their own); by default WebGrants::ownAddresses.
    void setOwnAddresses(std::function<std::vector<std::string>()> own) { m_own = std::move(own); }

private:
    struct Session;
    friend struct Session;

    void run();
    void stopInThread();
    void ended(Session* session);

    WebGrants& m_grants;
    std::function<std::vector<std::string>()> m_own;
    GSocket* m_socket = nullptr;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GSocketService* m_service = nullptr;
    GSocketClient* m_client = nullptr;
    std::vector<Session*> m_sessions;  // touched on the proxy's thread only
    bool m_stopping = false;
    int m_port = 0;
    std::thread m_thread;
};
