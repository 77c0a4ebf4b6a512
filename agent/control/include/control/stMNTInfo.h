#pragma once
// One display set found on the serial line.

#include <string>

struct stMNTInfo {
    int nMNTCount = 0;               // running number in the scan that registered it
    std::string strModelName;        // model name
    std::string strSetID;            // set ID as decimal text
    std::string strSerialNo;         // "<UUID>|<set ID>": the key of its display row
    int nFan = -1;
    int nTemperature = 48;
    std::string strSelfDiagnosis = "-1";
    std::string strMultiTemp = "0";  // no reply changes it
    int nOkTemp = -1;                // value of the "07" self-diagnosis query
    int nPanel = -1;
    int nPower = -1;
    int nCrntBLU = -1;               // value of a "06" self-diagnosis reply
    int nBLU = -1;                   // value of the "05" self-diagnosis query
    int nValueBLU = -1;              // value of a 'u' reply
};
