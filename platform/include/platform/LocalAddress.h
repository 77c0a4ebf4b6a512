#pragma once
// This machine's IPv4 address, taken from its interfaces (not from a host-name look-up): the first
// interface that is up, is not the loopback and carries an IPv4 address.

#include <string>

struct ifaddrs;

namespace platform {

class LocalAddress {
public:
    // Dotted text ("192.168.0.10"); "127.0.0.1" when no such interface exists, as a machine
    // without a network answers for its own name.
    static std::string ipv4();
    // The same choice over a given interface list ("" when none qualifies).
    static std::string firstIpv4(const ifaddrs* interfaces);
};

}  // namespace platform
