#pragma once
// Whether the network can be reached after an IP change. Results are small codes in which 15
// means success.

#include <string>

// One echo request to an IPv4 address, waiting at most a second for the answer: 15 answered,
// 99 no answer, negative when no ping could be sent (the address is not an IPv4 address, or
// neither an ICMP socket nor the ping program is usable). The echo goes through an unprivileged
// ICMP socket, else through the system's ping program.
int PintTester(const std::string& address);
int pingGateway(const std::string& address);       // 15, else 7
int pingOwnAddress(const std::string& address);    // 15, else 8
// 15 when an interface other than loopback is up with an IPv4 address; 6 when none is; 10 when
// the interfaces cannot be read.
int checkNetworkAlive();

// The check after an IP change (static: 1, DHCP: 3 when the address did not take effect; then
// 15 gateway answers, 7 only the own address answers, 8 the system says the network is alive,
// 6 nothing). Logged and stored as the inventory's error code.
int checkIpSettingError();
