/*
 * Gives the process-wide document settings their storage and their zero starting values.
 */
#include "DocumentGlobals.h"

stSyncInfo SyncInfo;
uint8_t g_bSync = 0;
uint8_t g_bMaster = 0;
uint8_t g_bPlstSync = 0;
uint8_t g_bPlstHost = 0;
std::atomic<int> g_nWindowMedia{0};
std::atomic<int> g_nMovieMedia{0};
