#pragma once
// One network card as the agent lists it: what the system reports of the card and its address
// settings (the database keeps service name, connection name, description and activity).

#include <string>

struct stNICInfo {
    std::string strServiceName;       // key of list_nic
    std::string strDescription;
    int nEnableDHCP = 0;
    int nMediaSubType = 0;            // 2: wireless
    std::string strIPAddress;         // static settings
    std::string strSubnetMask;
    std::string strDefaultGateway;
    std::string strNameServer;
    std::string strDhcpIPAddress;     // settings given by DHCP
    std::string strDhcpSubnetMask;
    std::string strDhcpDefaultGateway;
    std::string strDhcpNameServer;
    std::string strConnectionName;
    std::string strMacAddress;        // "%02X:%02X:%02X:%02X:%02X:%02X"
    int nActive = 0;                  // 0 inactive, 1 wired up, 1..3 wireless by signal
};
