#pragma once
// One player_ui row as the agent holds it: columns 0..15 by position, the selected network
// card's service name (no column), then column 16.

#include <string>

struct stUIInfo {
    std::string strCol0;          // 0
    std::string strCol1;          // 1
    int nCol2 = 0;                // 2
    int nOrientation = -1;        // 3 orientation
    int nTimezoneIdx = 0;         // 4 timezone_idx
    int nIpMode = -1;             // 5 ip_mode
    std::string strStaticIp;      // 6 static_ip_address
    std::string strStaticSubnet;  // 7 static_subnet
    std::string strStaticGateway; // 8 static_gateway
    std::string strStaticDns;     // 9 static_dns
    int nConnectionMode = 0;      // 10 0 any manager, 1 only the manager of column 11
    std::string strManagerIP;     // 11
    std::string strCol12;         // 12
    int nCol13 = 0;               // 13
    std::string strCol14;         // 14
    int nEwfMode = 1;             // 15 ewf_mode
    std::string strSelectedNIC;   // not a column: service name of the selected card
    int nCol16 = 0;               // 16
};
