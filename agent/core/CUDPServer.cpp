#include "CUDPServer.h"

#include "AgentLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

CUDPServer::~CUDPServer() { stop(); }

std::optional<std::string> CUDPServer::parseAnnouncement(std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t keyword = text.find(kKeyword);
    if (keyword == std::string_view::npos) return std::nullopt;
    std::string address(text.substr(keyword + std::strlen(kKeyword)));
    while (!address.empty() && (address.back() == '\r' || address.back() == '\n' || address.back() == ' ' ||
                                address.back() == '\t'))
        address.pop_back();
    in_addr parsed{};
    if (address.size() > INET_ADDRSTRLEN || inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::string();
    return address;
}

bool CUDPServer::UDPServer(std::string_view text) const {
    std::optional<std::string> address = parseAnnouncement(text);
    if (!address) return false;  // not an announcement: nothing, not even a log line
    if (address->empty()) {
        // At most 64 bytes of the datagram, control bytes shown as "?", so it stays one log line.
        std::string shown(text.substr(0, std::min<size_t>(text.size(), 64)));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        agentLog(AgentTag::UDPServer, "[ERROR] Broadcast Message without a valid IPv4 address is ignored: %s",
                 shown.c_str());
        return false;
    }
    agentLog(AgentTag::UDPServer, "[STATUS] Receive Broadcast Message_%s", address->c_str());
    if (m_onAddress) m_onAddress(*address);
    return true;
}

void CUDPServer::start() {
    if (m_thread.joinable()) return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void CUDPServer::stop() {
    m_stopping = true;
    int s = m_socket.exchange(-1);
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (s >= 0) ::close(s);
}

void CUDPServer::run() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        agentLog(AgentTag::Bare, "소켓 생성 실패");
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        agentLog(AgentTag::Bare, "bind  error");
        ::close(s);
        return;
    }
    m_socket = s;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0) m_boundPort = ntohs(bound.sin_port);
    std::vector<char> buffer(4192);
    while (!m_stopping) {
        ssize_t n = ::recvfrom(s, buffer.data(), buffer.size() - 1, 0, nullptr, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (m_stopping) break;
        if (n <= 0) continue;
        UDPServer(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
}

void CUDPServer::broadcastSearch(int port) const {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        agentLog(AgentTag::Bare, "[ERROR] m_UDPSock creation is failed");
        return;
    }
    int one = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
        agentLog(AgentTag::Perivox, "[ERROR] setsockopt %d", errno);
        ::close(s);
        return;
    }
    agentLog(AgentTag::Bare, "Start Broadcast..");
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (::sendto(s, kKeyword, std::strlen(kKeyword), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0) {
        ::close(s);
        agentLog(AgentTag::Bare, "Send Error");
        return;
    }
    timeval timeout{1, 500000};
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0) {
        agentLog(AgentTag::Bare, "[ERROR] setsockopt %d", errno);
        ::close(s);
        return;
    }
    std::vector<char> buffer(1024);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        ssize_t n = ::recvfrom(s, buffer.data(), buffer.size() - 1, 0, nullptr, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        std::string reply(buffer.data(), static_cast<size_t>(n));
        agentLog(AgentTag::Bare, "%s", reply.c_str());
        UDPServer(reply);
    }
    ::close(s);
}
