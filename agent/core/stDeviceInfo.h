#pragma once
// The inventory row of table player_qj.

#include <string>

struct stDeviceInfo {
    std::string strUUID;
    std::string strProcessorId;
    int nCpuUsage = 0;
    int nStorageFree = 0;   // MB
    int nStorageSize = 0;   // MB
    int nResolutionHor = 0;
    int nResolutionVer = 0;
    int nTotalChannel = 1;
    int nConnectedChannel = 0;
    int nChannelHor[4] = {0, 0, 0, 0};
    int nChannelVer[4] = {0, 0, 0, 0};
    std::string strMacAddress;
    std::string strOnBoardMac;
    std::string strGraphicCard;
};
