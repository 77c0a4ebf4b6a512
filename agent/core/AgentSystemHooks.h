#pragma once
// The agent's links to the system work that is still to be built: the settings sync and its
// threads, network cards and time zones, the inventory, the system actions, player and launcher
// messaging, RTC wake-up. Each step that the shell, the view or a UI command reaches is one
// function here, so that filling one in changes nothing else. Until then each does the least
// that keeps the agent consistent and says once in the log that it is not available.

#include <cstdint>
#include <string>

// Start-up settings sync (run once by the view's start-up). Now: resets the settings flags,
// adds the missing database columns and runs the first settings pass.
void InitialSettingQJ();

// Pieces of the settings pass (WM_PLAYERDB_UPLOAD).
int readAllfromSQLite();              // 1 when the player_ui row was read
std::uint8_t getUIChangeMask();       // the change bits of the row against the applied values
void cacheLiveEwfMode();              // the live ewf_mode becomes the applied one
void startThreadApplyEWFSetting();
void startThreadApplyIpSetting();
void startThreadApplyOtherSetting();
int resetSelectedNICCache();          // WM_NIC_CHANGED

// Periodic threads (timers 5, 8, 10).
void startThreadGetInfoFromWMI();
void startThreadGetCPUUsage();
void startThreadSendHeartbeat();

// Clock: the UI's "MT" line, and the clock change it posts (WM_CHANGE_TIME).
void parseMTMessage(const std::string& line);
void changeClockFromRequest();

// Updates and power (killPlayer, shutdownSystem: actions/PowerActions.h).
int startUpdater(const std::string& file, const std::string& managerIP, int option);  // 1 started
int updateBIOS(const std::string& file);   // 1 started
int setOSImage(const std::string& file);   // 1 started
int PowerOffPlayer();
int RebootPlayer();

// Player and channel manager.
void sendCaptureOverlay();   // "CaptureOverlay" to the channel-1 player
void sendRqAnySched();       // "RqAnySched" to the channel manager
int handleCopyDataMsg(const std::string& text);  // texts of the players to "Halvex"; 1 acted
void onTimeChange();         // the system clock or time zone changed

// Inventory.
int refineCaptureImage();        // ScreenCapture.jpg of the working directory re-encoded as "<UUID>.jpg": 1 done
std::string currentIPAddress();  // the selected card's address, "NONE" when there is none
std::string agentDeviceUUID();   // the device UUID (first half of every display serial)
std::string agentBIOSSerial();   // the BIOS serial number
int askModelType();              // 1 or more on the maker's own player models

// RTC wake-up ("SETRTCTIMER"): changeRTCsetting(time, enable) of the system library.
#include "system/RtcWakeup.h"

// The update folder "<Data_Dir>/Update/" (start-up sets it).
void setUpdateFolder(const std::string& folder);
std::string updateFolder();

// The write-filter change before an OS-image boot (0: commit and disable).
void changeEWFSettingForUpdate(int mode);
