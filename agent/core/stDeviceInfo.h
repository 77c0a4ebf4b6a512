#pragma once
// The inventory row of table player_qj.

#include <string>

// A monitor rectangle (left, top, right, bottom).
struct stMonitorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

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
