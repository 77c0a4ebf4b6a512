#pragma once
// The agent's picture of the PC: identity (UUID, processor id, BIOS serial), model and graphics,
// CPU load, disk, screen layout, network cards and IP settings, time zone, host name; the
// player_ui row as last read; and the values last written (the caches). Read from Linux below
// Sys_Root (DMI, /proc, /sys/class/net, /sys/bus/pci), the kernel's address table and the X
// server. One lock guards the values: every member function takes it, and values leave only as
// copies, so the settings threads and the view may call it at any time. It is never held across
// a database statement (which may wait for the lock that the UI program shares): the database
// work and the network refresh take a second lock of their own, which the view's thread never
// needs.

#include "stDeviceInfo.h"
#include "stIpInfo.h"
#include "stNICInfo.h"
#include "stUIInfo.h"
#include "system/INetworkState.h"
#include "system/IScreenSource.h"
#include "system/stClockRequest.h"
#include "system/stTimeZone.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSystemInfo {
public:
    CSystemInfo();
    CSystemInfo(const CSystemInfo&) = delete;
    CSystemInfo& operator=(const CSystemInfo&) = delete;

    // Where addresses and screens come from (tests hand in their own).
    void setNetworkState(std::shared_ptr<INetworkState> state);
    void setScreenSource(std::shared_ptr<IScreenSource> screens);
    std::shared_ptr<IScreenSource> screenSource();

    // ---- network cards -------------------------------------------------------------------
    // The whole refresh in its order: host name, cards, their settings and details, MAC
    // addresses and activity, the list_nic rows, the selected card's settings.
    void refreshNetworkCards();
    void readNetworkCards();
    void readTcpipSettings();
    void readNicDetails();
    int getMacAddressInfo();
    void writeNicTable();
    void selectDefaultNIC();
    std::string getSelectedNICName();   // chooses the default card when none is selected
    int getNetworkInfo();               // 0, or -1 when no card's settings could be taken
    std::string getCurrentIP();         // the selected card's address, "NONE", or ""
    int isOwnAddress(const std::string& address);
    bool getHostName();
    std::vector<stNICInfo> nicList();
    std::optional<stNICInfo> findNIC(const std::string& serviceName);
    int resetNicTable();

    // ---- time zones and the clock request -------------------------------------------------
    void readTimeZones();
    std::vector<stTimeZone> timeZones();
    // The UI's index of the system's zone: the key of that zone, else the last key whose zone has
    // the same standard time and abbreviation; 0 when none has.
    int getTimeZoneIndex();
    void parseMTMessage(const std::string& line);   // stores the fields (the caller posts)
    stClockRequest clockRequest();

    // ---- inventory --------------------------------------------------------------------------
    int getSystemInfoFromWMI();          // identity and model on the first run, then screens and disk
    int getUUIDInfoFromWMI();
    int getCPUIDFromWMI();
    int getSerialNumberFromWMI();
    int getBIOSSerialFromWMI(std::string& serial);
    int getValidModelInfoFromWMI();
    int getModelInfoFromWMI();
    int getCPUInfoFromWMI();             // load since the last reading; < 0 when unreadable
    bool getCPUInfoFromSystemTimes();    // load over one second (sleeps, without the lock)
    void readScreenLayout();
    void readDisk();
    int askModelType();                  // 1 the maker's own player, 0 another PC, -1 unknown
    int GetOrientationInfoFromWin();
    int getOrientationInfoFromNvidia();
    std::string getDeviceUUID();
    // The BIOS serial number of the first reading (the inventory's or the first request's).
    std::string biosSerial();
    std::string getStoredUUID();         // "NONE" when missing, deleted or not the live one
    bool refineCaptureImage();           // re-encodes ScreenCapture.jpg as "<UUID>.jpg"

    // ---- change tests and writes ------------------------------------------------------------
    int compareDeviceInfo();             // 0 same, 1 never written, 2 screens, 3 disk/address
    int compareIpSetting();              // 0, 4 to DHCP, 8 static values, 12 to static
    int WriteAllToSQLite();
    int UpdateCPUInfoToSQLite();
    int readAllfromSQLite();             // the player_ui row and the selected card into the live record

    // ---- player_ui writes -----------------------------------------------------------------------
    // Each runs one statement on a short-lived CSQLiteDB and logs its own failure. A value that
    // is also an applied setting goes into the settings cache once written, so that the next
    // comparison does not take the value just written for a change to apply (or write again).
    int UpdateTimezoneToSQLite(int index);    // up to 50 attempts 800 ms apart; cache column 4; 1 always
    int UpdateIpModeToSQLite();               // the live ip mode; cache column 5
    int updateStaticIpInfoToSQLite();         // the live static values; cache columns 6 to 9
    int UpdateDispOrientationToSQLite(int orientation);  // cache column 3
    int UpdateEWFStateToSQLite(int mode);
    int UpdateModelNameToSQLite();            // the live model name
    int UpdateVersionInfoToSQLite(const std::string& version);
    int readVersionFromRegistry();            // the installed version (Version of the configuration), when there is one
    int UpdateErrorCodeToSQLite();            // the live network error code, into player_qj
    // The pause between the time-zone wrapper's attempts; false ends the attempts (the agent ends).
    void setRetryPause(std::function<bool(std::chrono::milliseconds)> pause);

    // ---- plain values ------------------------------------------------------------------------
    stDeviceInfo deviceInfo();
    stIpInfo dhcpIpInfo();
    stIpInfo staticIpInfo();
    int ipMode();
    int errorCode();
    void setErrorCode(int code);
    std::string hostName();
    std::string modelName();
    std::string validModel();
    bool isWow64();
    void setOnBoardMac(const std::string& mac);

    // The live player_ui row, and the values last applied (the settings cache).
    stUIInfo uiInfo();
    void updateUIInfo(const std::function<void(stUIInfo& live)>& change);
    stUIInfo uiInfoCache();
    void updateUIInfoCache(const std::function<void(stUIInfo& cache, const stUIInfo& live)>& change);
    // Marks the device and address caches as never written ("initial") and the settings cache
    // as never compared (column 16 = 999): the start-up sync.
    void markCachesInitial();
    stDeviceInfo deviceInfoCache();
    stIpInfo ipInfoCache();

    // The identity used when none can be read: "FAIL-" and the tick count.
    static std::string makeFailIdentifier();

private:
    // These three run with m_dbWork held (and m_lock not held).
    void selectDefaultNICLocked();
    std::string selectedNICLocked();
    int getNetworkInfoLocked();
    int isOwnAddressLocked(const std::string& address, const std::vector<stLinkAddress>& addresses);
    int askModelTypeLocked();
    int wirelessSignal(const std::string& interfaceName);
    std::string readStableIdentity(const char* dmiFile, bool asUuid);

    std::recursive_mutex m_lock;    // the values; held only briefly
    std::recursive_mutex m_dbWork;  // the object's database work and network refresh, one at a time; before m_lock
    std::shared_ptr<INetworkState> m_network;
    std::shared_ptr<IScreenSource> m_screens;

    int m_nIpMode = 0;
    stUIInfo m_stUIInfo;
    stIpInfo m_stDhcpIpInfo;
    stIpInfo m_stStaticIpInfo;
    stClockRequest m_clock;
    std::vector<stNICInfo> m_listNIC;
    std::string m_strModelName, m_strValidModel;
    std::string m_strBIOSSerial;
    stDeviceInfo m_stDeviceInfo;
    std::vector<stTimeZone> m_listTimeZone;
    int m_nErrorCode = 0;
    std::string m_strHostName;
    bool m_bIsWow64 = sizeof(void*) == 8;   // a 64-bit system: the wake-up tool and states 2/3

    // The values last written or applied.
    stDeviceInfo m_deviceCache;
    stIpInfo m_ipCache;
    stUIInfo m_uiCache;

    // The addresses of the last network-card refresh.
    std::vector<stLinkAddress> m_lastAddresses;

    std::function<bool(std::chrono::milliseconds)> m_retryPause;

    // The CPU times of the last load reading.
    std::uint64_t m_lastCpuTotal = 0;
    std::uint64_t m_lastCpuIdle = 0;
};

// The one object of the agent (made by the agent's start-up before anything uses it).
extern CSystemInfo* g_pSystemInfo;
