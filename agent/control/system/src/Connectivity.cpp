/*
 * Finds out whether IPv4 addresses answer and condenses that into one code for the IP settings.
 * PintTester sends an echo request through a socket, or runs the ping program when no such socket
 * can be made. pingGateway and pingOwnAddress reduce its result to 15 or a failure code of their
 * own. checkIpSettingError combines these with the wanted settings and stores the code in
 * g_pSystemInfo, which has to exist by then.
 */
#include "system/Connectivity.h"

#include "AgentLog.h"
#include "system/CSystemInfo.h"
#include "system/IpAddress.h"

#include <platform/ChildProcess.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Means success throughout, for a single ping as well as for the final code of
// checkIpSettingError.
constexpr int kReached = 15;
constexpr int kNoAnswer = 99;
constexpr int kNotAnIPv4Address = -EINVAL;
constexpr std::chrono::milliseconds kAnswerWait{1000};

// Through a datagram ICMP socket (allowed to the groups in net.ipv4.ping_group_range); nothing
// when such a socket cannot be made.
std::optional<int> pingBySocket(const in_addr& target) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    unsigned char packet[sizeof(icmphdr) + 32] = {};
    auto* header = reinterpret_cast<icmphdr*>(packet);
    header->type = ICMP_ECHO;
    header->un.echo.sequence = htons(1);  // the kernel sets the id and the checksum
    std::memset(packet + sizeof(icmphdr), 'a', 32);
    if (sendto(fd, packet, sizeof packet, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        close(fd);
        return kNoAnswer;  // e.g. no route to the address
    }
    // One deadline covers the whole loop, so unrelated packets cannot prolong the wait. If one
    // arrives after 400 ms, the next poll waits at most the remaining 600 ms.
    auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    int result = kNoAnswer;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout and a poll error both end the loop with kNoAnswer.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        unsigned char answer[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t length = recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Also catches a failed read, whose length is -1; the loop then goes on until the
        // deadline.
        if (length < static_cast<ssize_t>(sizeof(icmphdr))) continue;
        auto* reply = reinterpret_cast<icmphdr*>(answer);
        // An echo reply counts only if it comes from the address that was asked.
        if (reply->type == ICMP_ECHOREPLY && from.sin_addr.s_addr == target.s_addr) {
            result = kReached;
            break;
        }
    }
    close(fd);
    return result;
}

// The address has already passed inet_pton in PintTester, so it cannot be taken for an option. The
// 3000 ms limit lies above ping's own wait of one second and ends a program that hangs. A ping
// that cannot be started gives a negative value, not kNoAnswer.
int pingByProgram(const std::string& address) {
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    options.errors = platform::ChildStream::Discard;
    std::optional<int> exit = platform::ChildProcess::run(
        child, {"ping", "-n", "-q", "-c", "1", "-W", "1", address}, options, std::chrono::milliseconds(3000));
    if (!child.started()) return -ENOENT;
    if (!exit) return kNoAnswer;
    return *exit == 0 ? kReached : kNoAnswer;
}

}  // namespace

// Returns 15, 99 or a negative errno value. An unanswered socket ping is final; the program is
// used only when the socket itself was not available.
int PintTester(const std::string& address) {
    in_addr target{};
    if (inet_pton(AF_INET, address.c_str(), &target) != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tPintTester: not an IPv4 address: %s", address.c_str());
        return kNotAnIPv4Address;
    }
    if (std::optional<int> result = pingBySocket(target)) return *result;
    return pingByProgram(address);
}

// Everything except 15 becomes 7, including the negative result for an empty or malformed gateway.
// pingOwnAddress does the same with 8.
int pingGateway(const std::string& address) { return PintTester(address) == kReached ? kReached : 7; }
int pingOwnAddress(const std::string& address) { return PintTester(address) == kReached ? kReached : 8; }

// One interface that is up, running, not loopback and has an IPv4 address is enough for 15. No
// such interface gives 6, and a failed query gives 10.
int checkNetworkAlive() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 10;
    bool alive = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        unsigned flags = i->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        alive = true;
    }
    freeifaddrs(list);
    return alive ? kReached : 6;
}

int checkIpSettingError() {
    CSystemInfo& info = *g_pSystemInfo;
    stUIInfo live = info.uiInfo();
    // Stays 15 for modes other than 0 and 1, which are not tested. In static mode 1, and in DHCP
    // mode 3, remains the result when the card does not have the expected address.
    int code = 15;
    std::string target, gateway;
    if (live.nIpMode == 1) {
        code = 1;
        target = live.strStaticIp;
        gateway = live.strStaticGateway;
    } else if (live.nIpMode == 0) {
        code = 3;
        stIpInfo dhcp = info.dhcpIpInfo();
        target = dhcp.strIPAddress;
        gateway = dhcp.strGateway;
    }
    // Pings are sent only once the card holds the expected address. The checks go from far to near
    // and stop at the first success: if the gateway is silent but the own address answers, the
    // code is 7; if only an active interface is found, it is 8, and otherwise 6.
    if ((live.nIpMode == 0 || live.nIpMode == 1) && !target.empty() && info.getCurrentIP() == target) {
        if (pingGateway(gateway) == kReached)
            code = 15;
        else if (pingOwnAddress(target) == kReached)
            code = 7;
        else if (checkNetworkAlive() == kReached)
            code = 8;
        else
            code = 6;
    }
    agentLog(AgentTag::Perivox, "[CHECK]\tcheckIpSettingError(): Error code = %d", code);
    info.setErrorCode(code);
    return code;
}
