/*
 * Parses the address as dotted IPv4 and compares its network part with the IPv4 interfaces in turn
 * until one matches; unparsable text or a failed interface query counts as outside.
 */
#include "LocalNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

bool LocalNetwork::Contains(const std::string& address, const ifaddrs* interfaces) {
    in_addr peer{};
    if (inet_pton(AF_INET, address.c_str(), &peer) != 1) return false;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        uint32_t own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if ((own & mask) == (peer.s_addr & mask)) return true;
    }
    return false;
}

bool LocalNetwork::Contains(const std::string& address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool inside = Contains(address, list);
    freeifaddrs(list);
    return inside;
}
