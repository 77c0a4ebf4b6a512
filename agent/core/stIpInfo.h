#pragma once
// An IPv4 address quadruple of one network card.

#include <string>

struct stIpInfo {
    std::string strIPAddress;
    std::string strSubnetMask;
    std::string strGateway;
    std::string strDNS;
};
