#pragma once
// Manager discovery. The manager announces itself with the datagram "SEARCHQKMNT" followed by
// its IPv4 address in dotted text; Thread_UDPServer listens for it on UDP 6950 (any address:
// the announcement is a broadcast on the local network). The address is taken relative to the
// keyword and only a valid IPv4 address is handed on; the announcer gets no answer.
// broadcastSearch sends the keyword to 255.255.255.255:9761 and treats each reply like an
// announcement (the hidden frame's "Broadcast" command).

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class CUDPServer {
public:
    static constexpr int DISCOVERY_PORT = 6950;
    static constexpr int BROADCAST_PORT = 9761;
    static constexpr const char* kKeyword = "SEARCHQKMNT";

    using AddressHandler = std::function<void(const std::string& ip)>;

    explicit CUDPServer(AddressHandler onAddress, int port = DISCOVERY_PORT)
        : m_onAddress(std::move(onAddress)), m_port(port) {}
    ~CUDPServer();
    CUDPServer(const CUDPServer&) = delete;
    CUDPServer& operator=(const CUDPServer&) = delete;

    // Thread_UDPServer: started once; socket or bind failures are logged and end it.
    void start();
    void stop();
    int listeningPort() const { return m_boundPort; }

    // UDPServer: a text with the keyword and a valid IPv4 address after it calls the handler.
    // Returns true when it did.
    bool UDPServer(std::string_view text) const;
    // The address of an announcement, or nothing (no keyword, or no valid IPv4 address after it).
    static std::optional<std::string> parseAnnouncement(std::string_view text);

    // OnBroadcast's work: blocks for the replies' 1.5 s time-out, so run it off the main loop.
    void broadcastSearch(int port = BROADCAST_PORT) const;

private:
    void run();

    AddressHandler m_onAddress;
    int m_port;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_boundPort{0};
    std::thread m_thread;
};
