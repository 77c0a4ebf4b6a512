/*
 * Keeps the host and port of the addresses being shown and decides whether a resolved address may
 * be connected to. add() hands out an id that remove() takes back; judge() lets a granted host and
 * port pass first, and puts other requests through the tests on the address. judge() also writes:
 * it notes where a granted name was found, which reachesGrantedNetwork() reads for later requests.
 * One lock covers the grants and the id counter.
 */
#include "WebGrants.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>

WebGrants& WebGrants::shared()
{
    static WebGrants grants;
    return grants;
}

uint64_t WebGrants::add(const std::string& uri)
{
    const auto origin = AddressRules::Origin::of(uri);
    if (!origin)
        return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const uint64_t id = m_next++;
    // Two views of one origin get an entry each, so removing one leaves the other's access. Ids
    // start at 1, which keeps 0 free for "no grant".
    m_grants[id] = Grant{origin->host, origin->port, {}};
    return id;
}

void WebGrants::remove(uint64_t id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_grants.erase(id);
}

// Takes no lock: judge() calls it with m_lock held, and locking that mutex again would deadlock.
bool WebGrants::reachesGrantedNetwork(const std::string& address) const
{
    for (const auto& [id, grant] : m_grants) {
        const auto kind = AddressRules::kindOf(grant.host);
        if ((kind == AddressRules::Kind::Private && AddressRules::samePrivateBlock(grant.host, address)) ||
            (!grant.privateAddress.empty() && AddressRules::samePrivateBlock(grant.privateAddress, address)))
            return true;
    }
    return false;
}

AddressRules::Verdict WebGrants::judge(const std::string& host, int port, const std::string& address,
                                       const std::vector<std::string>& own)
{
    const std::string asked = AddressRules::normalHost(host);
    const std::string at = AddressRules::normalHost(address);
    const auto kind = AddressRules::kindOf(at);
    if (!kind)
        return {false, "no address"};
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [id, grant] : m_grants) {
        if (grant.host == asked && grant.port == port) {
            // A page named by a host name on a private network may reach that network.
            if (*kind == AddressRules::Kind::Private)
                grant.privateAddress = at;
            return {};
        }
    }
    if (*kind != AddressRules::Kind::Public && *kind != AddressRules::Kind::Private)
        return {false, AddressRules::describe(*kind)};
    // Compared as text, so `own` must be in normalHost form like `at`. This comes before the
    // private test because the PC's own address may lie inside a granted network.
    if (std::find(own.begin(), own.end(), at) != own.end())
        return {false, "the PC's own address"};
    if (*kind == AddressRules::Kind::Private && !reachesGrantedNetwork(at))
        return {false, AddressRules::describe(*kind)};
    return {};
}

std::vector<std::string> WebGrants::ownAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!entry->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        else if (entry->ifa_addr->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof text);
        else
            continue;
        addresses.push_back(AddressRules::normalHost(text));
    }
    freeifaddrs(list);
    return addresses;
}
