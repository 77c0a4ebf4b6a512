/*
 * Reads IPv4 addresses and default gateways from the kernel over a route netlink socket. Both
 * queries share one dump helper, which sends the request, walks the answer and passes its messages
 * to a callback that decodes the attributes. A socket lives for one query, so nothing is kept
 * between calls. A failed address dump gives an empty list, while a failed route dump gives the
 * gateways gathered up to then.
 */
#include "system/CNetlinkNetworkState.h"

#include "system/IpAddress.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

std::string ipv4Text(const void* data) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, data, text, sizeof text);
    return text;
}

std::string interfaceName(unsigned index) {
    char name[IF_NAMESIZE] = {};
    return if_indextoname(index, name) ? name : "";
}

// Sends one dump request and hands every answer message to `each`; false on any failure.
bool dump(std::uint16_t type, unsigned char family, const std::function<void(const nlmsghdr*)>& each) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval timeout{1, 0};  // the kernel answers at once; never hang a settings thread on it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    // The dump flag asks for the whole table, which arrives as many messages, possibly over
    // several receives, and ends with NLMSG_DONE.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(fd);
        return false;
    }
    // Headers are read in place, so the buffer needs their alignment.
    alignas(nlmsghdr) char buffer[32768];
    bool done = false, ok = true;
    while (!done && ok) {
        ssize_t length = recv(fd, buffer, sizeof buffer, 0);
        // The receive timeout ends here as well, with -1, so a silent kernel counts as a failure
        // after a second.
        if (length <= 0) {
            ok = false;
            break;
        }
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(length));
             h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            each(h);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::vector<stLinkAddress> CNetlinkNetworkState::addresses() {
    std::vector<stLinkAddress> list;
    bool ok = dump(RTM_GETADDR, AF_INET, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWADDR) return;
        auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        if (message->ifa_family != AF_INET) return;
        // The header has room for only eight flag bits; the IFA_FLAGS attribute carries all 32 and
        // replaces them when present.
        std::uint32_t flags = message->ifa_flags;
        std::string local, address, label;
        int length = static_cast<int>(IFA_PAYLOAD(h));
        for (auto* a = IFA_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            if (a->rta_type == IFA_LOCAL) local = ipv4Text(RTA_DATA(a));
            if (a->rta_type == IFA_ADDRESS) address = ipv4Text(RTA_DATA(a));
            if (a->rta_type == IFA_FLAGS) std::memcpy(&flags, RTA_DATA(a), sizeof flags);
        }
        stLinkAddress entry;
        entry.interfaceName = interfaceName(message->ifa_index);
        // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL the machine's
        // own, so the local one wins.
        entry.address = local.empty() ? address : local;
        entry.mask = maskOfPrefixLength(message->ifa_prefixlen);
        entry.dynamic = (flags & IFA_F_PERMANENT) == 0;
        if (!entry.interfaceName.empty() && !entry.address.empty()) list.push_back(entry);
    });
    if (!ok) list.clear();
    return list;
}

std::map<std::string, std::string> CNetlinkNetworkState::defaultGateways() {
    std::map<std::string, std::string> gateways;
    dump(RTM_GETROUTE, AF_INET, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE) return;
        auto* message = static_cast<const rtmsg*>(NLMSG_DATA(h));
        // A destination length of 0 marks a default route; other tables than the main one are
        // ignored.
        if (message->rtm_family != AF_INET || message->rtm_dst_len != 0 || message->rtm_table != RT_TABLE_MAIN) return;
        std::string gateway;
        unsigned outIndex = 0;
        int length = static_cast<int>(RTM_PAYLOAD(h));
        for (auto* a = RTM_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            if (a->rta_type == RTA_GATEWAY) gateway = ipv4Text(RTA_DATA(a));
            if (a->rta_type == RTA_OIF) std::memcpy(&outIndex, RTA_DATA(a), sizeof outIndex);
        }
        std::string name = interfaceName(outIndex);
        // The first gateway listed for an interface is kept, and default routes without a gateway
        // are left out.
        if (!gateway.empty() && !name.empty() && !gateways.count(name)) gateways[name] = gateway;
    });
    return gateways;
}
