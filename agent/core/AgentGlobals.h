#pragma once
// Flags shared by the view and the agent's worker threads.

#include <atomic>
#include <cstdint>

// Busy bits: each periodic or settings thread kind runs at most once at a time.
constexpr std::uint8_t BUSY_SYSTEM_INFO = 0x01;    // Thread_getInfoFromWMI
constexpr std::uint8_t BUSY_OTHER_SETTING = 0x02;  // Thread_applyOtherSettingFromUI
constexpr std::uint8_t BUSY_IP_SETTING = 0x08;     // Thread_applyIpSetting
constexpr std::uint8_t BUSY_EWF_SETTING = 0x10;    // Thread_applyEWFSetting
constexpr std::uint8_t BUSY_CPU_USAGE = 0x20;      // Thread_getCPUUsage

extern std::atomic<std::uint8_t> g_ucThreadBusy;
extern std::atomic<int> g_bRerunOtherSetting;
extern std::atomic<int> g_bRerunIpSetting;
extern std::atomic<int> g_bRerunEWFSetting;
extern std::atomic<int> g_bIpSettingActive;
extern std::atomic<int> g_bFirstInfoPass;

inline bool threadBusy(std::uint8_t bit) { return (g_ucThreadBusy.load() & bit) != 0; }

// The starter of a thread kind claims its busy bit before the thread exists, in one step, so that
// two starters never both start it. true: claimed, the caller starts the thread.
bool claimThreadBusy(std::uint8_t bit);
void releaseThreadBusy(std::uint8_t bit);
// The same for a settings thread with its re-run flag: when the thread runs already, the flag is
// raised instead (false). The thread's end clears the bit and takes the flag in one step, so a
// request that arrives while it ends is never lost: true means "run one more settings pass".
bool claimSettingThread(std::uint8_t bit, std::atomic<int>& rerun);
bool releaseSettingThread(std::uint8_t bit, std::atomic<int>& rerun);

// The view window: the target of every message that worker threads send.
extern std::atomic<std::uint64_t> g_hViewWnd;
