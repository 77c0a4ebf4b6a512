#pragma once
// Whether an IPv4 address lies on one of the networks this PC's own interfaces are on (the
// loopback network included): the members of a sync group are such neighbours.

#include <string>

struct ifaddrs;

class LocalNetwork {
public:
    static bool Contains(const std::string& address);
    // The same over a given interface list.
    static bool Contains(const std::string& address, const ifaddrs* interfaces);
};
