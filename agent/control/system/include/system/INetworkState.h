#pragma once
// The IPv4 state of the machine's interfaces: their addresses and default gateways. The agent
// reads it from the kernel (CNetlinkNetworkState); tests hand in a table of their own.

#include <map>
#include <string>
#include <vector>

struct stLinkAddress {
    std::string interfaceName;
    std::string address;   // dotted quad
    std::string mask;      // dotted quad
    bool dynamic = false;  // given for a lifetime (by DHCP), not configured for good
};

class INetworkState {
public:
    virtual ~INetworkState() = default;
    // Every IPv4 address of every interface, in the kernel's order. Empty when unreadable.
    virtual std::vector<stLinkAddress> addresses() = 0;
    // Interface name -> the gateway of its default route.
    virtual std::map<std::string, std::string> defaultGateways() = 0;
};
