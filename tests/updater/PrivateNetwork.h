#pragma once
// Runs the test binary in a network namespace of its own (with its loopback up) when allowed,
// so that the fixed manager port 6951 never meets another program of this machine. Where it is
// not allowed the tests use the machine's loopback and wait for the port when it is busy.

#include <gtest/gtest.h>

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace refitor_test {

class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        if (::unshare(CLONE_NEWNET) != 0) return;
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            ::ioctl(fd, SIOCSIFFLAGS, &request);
        }
        ::close(fd);
    }
};

}  // namespace refitor_test
