#pragma once
// The data-service records the canvas shares with its data-service zones: one per zone number
// (0 .. 19, given by the canvas's preparation in region order), each with the content of the zone
// that used it last, the key it obtained from that server and the last value it showed. They
// outlive the canvases: the next canvas's zone of the same number reuses the key and starts with
// the value. Made when the channel window starts, freed when it ends; every access holds
// g_csDataService.

#include "ContentRecords.h"

#include <array>
#include <mutex>

inline constexpr int kDataServiceItems = 20;
using DataServiceItemTable = std::array<stDataServiceContent, kDataServiceItems>;

extern DataServiceItemTable* g_pDataServiceItems;
extern std::mutex g_csDataService;
// The next zone number of the canvas being prepared.
extern int g_nDataServiceCount;

// Makes and frees the table (the channel window's start and end).
void CreateDataServiceItems();
void FreeDataServiceItems();
