#pragma once
// The registrations of this player with data servers. A zone that needs a key asks here; while a
// registration with the same server (address and port) is under way, later zones wait for its key
// instead of registering again. A registration reads the player's identity beside the main loop,
// then tries up to 10 times, a short pause between tries, and hands its key (empty when every
// try failed) to every zone still waiting.

#include "ContentRecords.h"
#include "RestClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DataServiceKeys {
public:
    static constexpr int kTries = 10;
    static constexpr unsigned kPauseMs = 300;

    using Waiter = std::function<void(const std::string& key)>;

    static DataServiceKeys& instance();

    // A ticket for cancel(); the waiter runs later on the main loop, never inside request().
    uint64_t request(const stDataServiceContent& content, Waiter waiter);
    // The waiter of the ticket is never called (its zone is gone).
    void cancel(uint64_t ticket);
    // Registrations under way (for the tests).
    size_t running() const { return m_servers.size(); }

private:
    struct Registration;
    void attempt(const std::string& server);
    void finish(const std::string& server, const std::string& key);

    std::map<std::string, std::unique_ptr<Registration>> m_servers;
    uint64_t m_nextTicket = 1;
};
