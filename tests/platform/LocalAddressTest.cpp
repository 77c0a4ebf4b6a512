/*
 * Checks how an address is chosen from, or looked up in, a list of network interfaces. Most cases
 * use a list built by hand in the form getifaddrs returns, so the result does not depend on the
 * machine; the last check of the second test and the whole third test ask the real one.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace {

// An interface list built by hand, in order.
class Interfaces {
public:
    // With `ipv6`, `ipv4` holds the IPv6 text (or null for an unspecified one).
    void add(const char* name, unsigned flags, const char* ipv4, bool ipv6 = false) {
        auto& entry = m_entries.emplace_back();
        auto& address = m_addresses.emplace_back();
        // Only the pointer is stored, so the name must outlive the list; the tests pass literals.
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        if (ipv6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            // Without a text the zeroed storage stays as it is, which is the address "::".
            if (ipv4) ::inet_pton(AF_INET6, ipv4, &in6.sin6_addr);
        } else if (ipv4) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            ::inet_pton(AF_INET, ipv4, &in.sin_addr);
        }
        // An interface without an address has a null pointer here, as getifaddrs may also report
        // it, so the code under test must check before reading the family.
        entry.ifa_addr = (ipv4 || ipv6) ? reinterpret_cast<sockaddr*>(&address) : nullptr;
        // Links the entry before to the new one. The newest keeps the null ifa_next it was created
        // with, which ends the list.
        if (m_entries.size() > 1) m_entries[m_entries.size() - 2].ifa_next = &entry;
    }
    const ifaddrs* list() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    // Deques, because adding at the end leaves existing elements where they are. The entries point
    // to each other and into m_addresses, and a growing vector would leave those pointers
    // dangling.
    std::deque<ifaddrs> m_entries;
    std::deque<sockaddr_storage> m_addresses;
};

TEST(LocalAddress, FirstUpNonLoopbackIpv4) {
    Interfaces interfaces;
    interfaces.add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    interfaces.add("eth0", 0, "10.0.0.5");                 // down
    interfaces.add("eth1", IFF_UP, nullptr, true);         // IPv6 only
    interfaces.add("eth2", IFF_UP, nullptr);               // no address
    interfaces.add("eth3", IFF_UP | IFF_RUNNING, "192.168.1.20");
    interfaces.add("eth4", IFF_UP, "172.16.0.1");
    // eth4 would do as well; the order of the list decides.
    EXPECT_EQ(platform::LocalAddress::firstIpv4(interfaces.list()), "192.168.1.20");

    Interfaces loopbackOnly;
    loopbackOnly.add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    EXPECT_EQ(platform::LocalAddress::firstIpv4(loopbackOnly.list()), "");
    EXPECT_EQ(platform::LocalAddress::firstIpv4(nullptr), "");
}

TEST(LocalAddress, OwnAddressesOfEveryInterface) {
    Interfaces interfaces;
    interfaces.add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    interfaces.add("eth0", 0, "10.0.0.5");  // down, still this machine's
    interfaces.add("eth0", IFF_UP, "fe80::1:2", true);
    interfaces.add("eth1", IFF_UP, nullptr);
    // Unlike the choice of a first address, ownership ignores the flags, so loopback and a down
    // interface count. A zone such as %eth0 is left out of the comparison. Text that is no address
    // gives false.
    struct Case {
        const char* address;
        bool own;
    } cases[] = {
        {"10.0.0.5", true},   {"127.0.0.1", true},       {"fe80::1:2", true}, {"fe80::1:2%eth0", true},
        {"10.0.0.6", false},  {"fe80::1:3", false},      {"::", false},       {"host.example", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::LocalAddress::isOwn(c.address, interfaces.list()), c.own) << c.address;
    EXPECT_TRUE(platform::LocalAddress::isOwn("127.0.0.1"));
}

TEST(LocalAddress, MachineAnswerIsAnIpv4Address) {
    in_addr parsed{};
    // inet_pton returns 1 only for a valid dotted address, so an empty answer fails here too.
    EXPECT_EQ(::inet_pton(AF_INET, platform::LocalAddress::ipv4().c_str(), &parsed), 1);
}

}  // namespace
