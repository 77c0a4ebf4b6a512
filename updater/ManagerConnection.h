#pragma once
// The status connection to the manager PC's listener (port 6951): plain texts, best effort.
// The address must be an IPv4 address of a host (inet_pton); the connect has a time-out and the
// sends a send time-out, so a manager that is away or not listening never stalls the update.

#include <chrono>
#include <string>
#include <string_view>

namespace refitor {

class ManagerConnection {
public:
    static constexpr unsigned short kManagerPort = 6951;  // UI_SERVER_PORT
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{3000};
    static constexpr std::chrono::milliseconds kSendTimeout{3000};
    static constexpr size_t kStatusBufferSize = 1024;

    ManagerConnection() = default;
    ~ManagerConnection();
    ManagerConnection(const ManagerConnection&) = delete;
    ManagerConnection& operator=(const ManagerConnection&) = delete;

    void setManagerIP(std::string address) { m_strManagerIP = std::move(address); }
    const std::string& managerIP() const { return m_strManagerIP; }

    // Prints what went wrong; the road goes on either way.
    void connectToManager();
    bool connected() const { return m_sockManager >= 0; }

    // Sends the text as it is (no NUL, no line end); a failed send only loses the text.
    void sendStatus(std::string_view text);

private:
    bool connectWithTimeout(unsigned int address);
    void closeSocket();

    std::string m_strManagerIP;
    int m_sockManager = -1;
};

}  // namespace refitor
