#pragma once
// CommUIServer: the local management UI's TCP server on 127.0.0.1:6951. One client at a time;
// a client whose first line shows another protocol (HTTP from a browser or a feed reader) is
// closed before anything it sent is carried out (CUIClientGate). A UI client's lines are cut by
// CUILineBuffer and carried out by CUICommandHandler on this thread, one after the other. Every
// line to the client goes out through sendToUI (SocketMsg.h).

#include "CUICommandHandler.h"
#include "CUILineBuffer.h"

#include <atomic>
#include <thread>

class CUIServer {
public:
    static constexpr int UI_SERVER_PORT = 6951;

    explicit CUIServer(IUICommandTarget& target, int port = UI_SERVER_PORT) : m_handler(target), m_port(port) {}
    ~CUIServer();
    CUIServer(const CUIServer&) = delete;
    CUIServer& operator=(const CUIServer&) = delete;

    // resetCommUIServer: empties the line buffer (the view does it just before the start).
    void resetCommUIServer() { m_lines.reset(); }
    // Starts the server thread once; a failed socket, bind or listen is logged and ends it.
    void start();
    // Ends the thread (tests and shut-down): closes the listening and client sockets, joins.
    void stop();
    // The bound port once the server listens (0 before; tests start it on port 0).
    int listeningPort() const { return m_boundPort; }

private:
    enum class Ending { Disconnected, Refused, Stopped };
    void run();
    Ending serveClient(int client);

    CUICommandHandler m_handler;
    CUILineBuffer m_lines;
    int m_port;
    std::atomic<int> m_listenSocket{-1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_boundPort{0};
    std::thread m_thread;
};
