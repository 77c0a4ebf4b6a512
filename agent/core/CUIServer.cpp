#include "CUIServer.h"

#include "AgentLog.h"
#include "CUIClientGate.h"
#include "SocketMsg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {
constexpr size_t kChunkSize = 10240;
// How much of a refused connection's first line the log shows.
constexpr size_t kShownLineLength = 160;
}

CUIServer::~CUIServer() { stop(); }

void CUIServer::start() {
    if (m_thread.joinable()) return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void CUIServer::stop() {
    m_stopping = true;
    int listening = m_listenSocket.exchange(-1);
    if (listening >= 0) {
        ::shutdown(listening, SHUT_RDWR);
        ::close(listening);
    }
    int client = g_docUISocket.load();
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    replaceUISocket(-1);
}

void CUIServer::run() {
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        agentLog(AgentTag::Bare, "[ERROR] UI Server Winsock error %d", errno);
        agentLog(AgentTag::Bare, "winsock initialize error: CommUIServer Thread");
        return;
    }
    int one = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the UI runs on this PC: loopback only
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        agentLog(AgentTag::Bare, "[ERROR] UI Server Bind error %d", errno);
        agentLog(AgentTag::Bare, "bind error: CommUIServer Thread");
        ::close(listening);
        return;
    }
    if (::listen(listening, 1) < 0) {
        agentLog(AgentTag::Bare, "[ERROR] UI Server Listen error %d", errno);
        agentLog(AgentTag::Bare, "listen error: CommUIServer Thread");
        ::close(listening);
        return;
    }
    m_listenSocket = listening;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length) == 0) m_boundPort = ntohs(bound.sin_port);

    while (!m_stopping) {
        int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (m_stopping) break;
            agentLog(AgentTag::Bare, "[ERROR] UI Server accept error %d", errno);
            continue;
        }
        // A new client starts clean: nothing of the previous client's unfinished line.
        m_lines.reset();
        replaceUISocket(client);
        Ending ending = serveClient(client);
        replaceUISocket(-1);  // lines of other threads fail until the next client connects
        if (!m_stopping && ending == Ending::Disconnected) agentLog(AgentTag::Bare, "UI : disconnected sock / wait accept");
    }
    int stillListening = m_listenSocket.exchange(-1);
    if (stillListening >= 0) ::close(stillListening);
}

CUIServer::Ending CUIServer::serveClient(int client) {
    std::string chunk(kChunkSize, '\0');
    CUIClientGate gate;
    while (!m_stopping) {
        ssize_t n = ::recv(client, chunk.data(), kChunkSize - 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Ending::Disconnected;
        std::string text(chunk.data(), static_cast<size_t>(n));
        text = text.substr(0, text.find('\0'));
        if (gate.verdict() != CUIClientGate::Verdict::UIClient) {
            CUIClientGate::Verdict verdict = gate.take(text);
            if (verdict == CUIClientGate::Verdict::Undecided) continue;
            if (verdict == CUIClientGate::Verdict::Refused) {
                // Closed at once, so that the one client slot is free for the UI again.
                agentLog(AgentTag::Perivox, "[ERROR]\tUI Server closed a connection that does not speak the UI protocol: %s",
                         gate.firstLine().substr(0, kShownLineLength).c_str());
                return Ending::Refused;
            }
            text = gate.release();
        }
        agentLog(AgentTag::Perivox, "[STATUS]\tUI Server recv msg: %s", text.c_str());
        for (const std::string& line : m_lines.append(text)) {
            // The player's connection notice is not a command. Only its own line is dropped:
            // how TCP cuts the stream into chunks must not decide which commands are lost.
            if (line.find("LumoraConnected") != std::string::npos) continue;
            m_handler.handleMsginCommUI(line);
        }
    }
    return Ending::Stopped;
}
