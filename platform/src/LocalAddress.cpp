/*
 * Finds this machine's own addresses in the interface list of getifaddrs(). The overloads that
 * take a list do the matching; the others fetch the list, call them and free it.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

std::string LocalAddress::firstIpv4(const ifaddrs* interfaces) {
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    }
    return {};
}

bool LocalAddress::isOwn(const std::string& address, const ifaddrs* interfaces) {
    // Drops an IPv6 zone suffix such as %eth0, which inet_pton() does not accept. Without a
    // percent sign, find() gives npos and the whole text stays.
    const std::string bare = address.substr(0, address.find('%'));
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = ::inet_pton(AF_INET, bare.c_str(), &v4) == 1;
    if (!isV4 && ::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return false;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        if (isV4 && i->ifa_addr->sa_family == AF_INET) {
            // Both sides are in network byte order, so they compare without conversion.
            if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == v4.s_addr) return true;
        } else if (!isV4 && i->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& own = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            if (std::memcmp(&own, &v6, sizeof v6) == 0) return true;
        }
    }
    return false;
}

bool LocalAddress::isOwn(const std::string& address) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return false;
    const bool own = isOwn(address, interfaces);
    ::freeifaddrs(interfaces);
    return own;
}

std::string LocalAddress::ipv4() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return "127.0.0.1";
    // The result is a copy, so it outlives the list freed next. It is empty when no running,
    // non-loopback interface has an IPv4 address, and the loopback address then stands in.
    std::string address = firstIpv4(interfaces);
    ::freeifaddrs(interfaces);
    return address.empty() ? "127.0.0.1" : address;
}

}  // namespace platform
