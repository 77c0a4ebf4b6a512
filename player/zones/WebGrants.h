#pragma once
// The origins the player has told its web views to show, while those views live, and the rules
// for a connection that a page's load opens (AddressRules, on the address actually connected to).
// A page's own origin is reachable whatever its address: a page served from this PC's loopback
// or own address loads its own files. A page that came from a private network may reach that
// network. Nothing else reaches loopback, link-local or unspecified addresses or the PC's own
// addresses. Views are granted on the main thread; the web guard's connection thread judges.

#include "AddressRules.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class WebGrants {
public:
    // The grants of the player's web views.
    static WebGrants& shared();

    // Grants the origin of `uri` (an http or https address) until remove(); 0 for any other.
    uint64_t add(const std::string& uri);
    void remove(uint64_t id);

    // A connection asked for `host` (as the client gave it: a name or an IP literal) and `port`,
    // going to `address` (an IP literal `host` resolved to). `own`: the PC's own addresses.
    AddressRules::Verdict judge(const std::string& host, int port, const std::string& address,
                                const std::vector<std::string>& own);

    // Every address of the PC's interfaces now, in AddressRules::normalHost form.
    static std::vector<std::string> ownAddresses();

private:
    struct Grant {
        std::string host;
        int port = 0;
        std::string privateAddress;  // where a granted host name was found on a private network
    };

    bool reachesGrantedNetwork(const std::string& address) const;

    std::mutex m_lock;
    std::map<uint64_t, Grant> m_grants;
    uint64_t m_next = 1;
};
