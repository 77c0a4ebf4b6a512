#pragma once
// One network card as the agent lists it (the fields the database keeps).

#include <string>

struct stNICInfo {
    int nIndex = 0;
    std::string strCardNo;
    std::string strServiceName;     // key of list_nic
    std::string strConnectionName;
    std::string strDescription;
    int nActive = 0;                // 0 inactive, 1 wired up, 1..3 wireless by signal
};
