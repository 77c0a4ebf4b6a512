#pragma once
// The interfaces' IPv4 addresses and default routes, asked of the kernel over rtnetlink (in the
// network namespace of the calling thread). An address without the permanent flag has a lease
// lifetime: a DHCP client gave it.

#include "system/INetworkState.h"

class CNetlinkNetworkState : public INetworkState {
public:
    std::vector<stLinkAddress> addresses() override;
    std::map<std::string, std::string> defaultGateways() override;
};
