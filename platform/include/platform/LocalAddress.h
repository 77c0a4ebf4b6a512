#pragma once
// This machine's IPv4 address, taken from its interfaces (not from a host-name look-up): the first
// interface that is up, is not the loopback and carries an IPv4 address. And whether an address
// is one of this machine's own.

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
    // Whether `address` (IPv4 or IPv6 text, an IPv6 zone ignored) is held by one of this
    // machine's interfaces, whatever their state.
    static bool isOwn(const std::string& address);
    static bool isOwn(const std::string& address, const ifaddrs* interfaces);
};

}  // namespace platform
