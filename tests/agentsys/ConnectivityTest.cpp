// The connectivity check against loopback and against hosts in network namespaces that the test
// makes (two namespaces joined by a veth pair; nothing is added to the machine's own network).
// The namespace cases need root and are skipped without it.

#include "SystemTestSupport.h"

#include "system/CNetlinkNetworkState.h"
#include "system/Connectivity.h"

#include <platform/ChildProcess.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

bool run(const std::vector<std::string>& argv) {
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    options.errors = platform::ChildStream::Discard;
    return platform::ChildProcess::run(child, argv, options, std::chrono::seconds(10)) == std::optional<int>(0);
}

// Namespaces <prefix>a (10.77.0.1 on va, a second card with a leased 10.78.0.5, default route via
// b), <prefix>b (10.77.0.2 on vb) and <prefix>c (loopback only).
class Namespaces {
public:
    Namespaces() : m_prefix("agsys" + std::to_string(getpid())) {
        if (geteuid() != 0 || !run({"ip", "netns", "add", a()})) return;
        m_made = {a()};
        if (!run({"ip", "netns", "add", b()}) || !run({"ip", "netns", "add", c()})) return;
        m_made = {a(), b(), c()};
        m_ok = run({"ip", "-n", a(), "link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", b()}) &&
               run({"ip", "-n", a(), "addr", "add", "10.77.0.1/24", "dev", "va"}) &&
               run({"ip", "-n", b(), "addr", "add", "10.77.0.2/24", "dev", "vb"}) &&
               run({"ip", "-n", a(), "link", "add", "dm", "type", "veth", "peer", "name", "dmp"}) &&
               run({"ip", "-n", a(), "addr", "add", "10.78.0.5/24", "dev", "dm", "valid_lft", "300", "preferred_lft", "300"});
        for (const std::string& ns : m_made) m_ok = m_ok && run({"ip", "-n", ns, "link", "set", "lo", "up"});
        m_ok = m_ok && run({"ip", "-n", a(), "link", "set", "va", "up"}) && run({"ip", "-n", a(), "link", "set", "dm", "up"}) &&
               run({"ip", "-n", a(), "link", "set", "dmp", "up"}) &&
               run({"ip", "-n", b(), "link", "set", "vb", "up"}) &&
               run({"ip", "-n", a(), "route", "add", "default", "via", "10.77.0.2"});
    }
    ~Namespaces() {
        for (const std::string& ns : m_made) run({"ip", "netns", "del", ns});
    }
    bool ok() const { return m_ok; }
    std::string a() const { return m_prefix + "a"; }
    std::string b() const { return m_prefix + "b"; }
    std::string c() const { return m_prefix + "c"; }
    // Lets unprivileged ICMP sockets be used in the namespace (or not).
    bool allowPingSockets(const std::string& ns, bool allow) {
        return run({"ip", "netns", "exec", ns, "sysctl", "-q", "-w",
                    std::string("net.ipv4.ping_group_range=") + (allow ? "0 2147483647" : "1 0")});
    }

    // Runs f on a thread that has entered the namespace (its sockets and children live there).
    template <typename F>
    void inside(const std::string& ns, F f) {
        std::thread t([&] {
            int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, setns(fd, CLONE_NEWNET));
            close(fd);
            f();
        });
        t.join();
    }

private:
    std::string m_prefix;
    std::vector<std::string> m_made;
    bool m_ok = false;
};

TEST(Connectivity, LoopbackAnswersAndNamesAreRefused) {
    EXPECT_EQ(15, PintTester("127.0.0.1"));
    EXPECT_EQ(15, pingGateway("127.0.0.1"));
    EXPECT_EQ(15, pingOwnAddress("127.0.0.1"));
    for (const char* bad : {"localhost", "127.0.0.1; reboot", "", "-c 100 127.0.0.1", "1.2.3"})
        EXPECT_GT(0, PintTester(bad)) << bad;
    EXPECT_EQ(7, pingGateway("not an address"));
    EXPECT_EQ(8, pingOwnAddress("not an address"));
}

TEST(Connectivity, HostsInNamespacesBySocketAndByProgram) {
    Namespaces ns;
    if (!ns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        bool sockets;
        bool program;
        int answering, silent;
    } cases[] = {
        {false, true, 15, 99},   // the ping program
        {true, false, 15, 99},   // the ICMP socket alone
        {false, false, -2, -2},  // neither: no ping can be sent (-ENOENT)
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ns.allowPingSockets(ns.a(), c.sockets));
        setenv("PATH", c.program ? path.c_str() : "/nonexistent", 1);
        ns.inside(ns.a(), [&] {
            EXPECT_EQ(c.answering, PintTester("10.77.0.2"));
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(c.silent, PintTester("10.77.0.3"));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // a bounded wait
            EXPECT_EQ(15, checkNetworkAlive());
        });
        setenv("PATH", path.c_str(), 1);
    }
    ns.inside(ns.c(), [] { EXPECT_EQ(6, checkNetworkAlive()); });
}

class IpCheck : public SystemFixture {};

TEST_F(IpCheck, KernelAddressesAndTheCheckAfterAnIpChange) {
    Namespaces ns;
    if (!ns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
    addCard("va", 2, "02:00:00:00:00:01", true);
    addCard("dm", 3, "02:00:00:00:00:02", true);
    info->setNetworkState(std::make_shared<CNetlinkNetworkState>());
    ns.inside(ns.a(), [&] {
        // The kernel's table: a configured address, a leased one, the default route.
        CNetlinkNetworkState kernel;
        std::vector<stLinkAddress> list = kernel.addresses();
        auto find = [&](const std::string& card) {
            for (const stLinkAddress& a : list)
                if (a.interfaceName == card) return a;
            return stLinkAddress{};
        };
        EXPECT_EQ("10.77.0.1", find("va").address);
        EXPECT_EQ("255.255.255.0", find("va").mask);
        EXPECT_FALSE(find("va").dynamic);
        EXPECT_EQ("10.78.0.5", find("dm").address);
        EXPECT_TRUE(find("dm").dynamic);
        EXPECT_EQ("10.77.0.2", kernel.defaultGateways()["va"]);

        info->refreshNetworkCards();
        ASSERT_EQ("va", info->getSelectedNICName());
        EXPECT_EQ("10.77.0.1", info->getCurrentIP());
        EXPECT_EQ("10.78.0.5", info->findNIC("dm")->strDhcpIPAddress);

        struct Case {
            int mode;
            const char* address;
            const char* gateway;
            int code;
        } cases[] = {
            {1, "10.77.0.1", "10.77.0.2", 15},   // the gateway answers
            {1, "10.77.0.1", "10.77.0.9", 7},    // only the own address answers
            {1, "10.77.0.50", "10.77.0.2", 1},   // the static address did not take effect
            {0, "", "", 3},                      // no DHCP address on the selected card
            {5, "", "", 15},                     // no mode to check
        };
        for (const Case& c : cases) {
            info->updateUIInfo([&](stUIInfo& live) {
                live.nIpMode = c.mode;
                live.strStaticIp = c.address;
                live.strStaticGateway = c.gateway;
            });
            EXPECT_EQ(c.code, checkIpSettingError()) << c.address << " " << c.gateway;
            EXPECT_EQ(c.code, info->errorCode());
        }
    });
}

}  // namespace
