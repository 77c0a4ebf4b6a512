#pragma once
// Carries out settings on the PC: network card (DHCP or static), time zone, clock, rotation and
// write filter. Each action runs its outside tool through the tools folder, judges the tool's
// exit code, logs the outcome and returns whether it worked. The values come from CSystemInfo.

#include "system/CSystemInfo.h"
#include "system/ISystemClock.h"
#include "system/stSystemTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CSystemSetting {
public:
    explicit CSystemSetting(CSystemInfo* info);

    // Called before an IP change touches the card: the agent drops its manager connection flag
    // and tells the player "Disconnected".
    void setDisconnectNotifier(std::function<void()> notify) { m_notifyDisconnected = std::move(notify); }
    void setClock(std::shared_ptr<ISystemClock> clock) { m_clock = std::move(clock); }
    // How long the card may settle after the switch to DHCP (10 s).
    void setDhcpSettleTime(std::chrono::milliseconds time) { m_dhcpSettle = time; }
    // How long one netsh run of the static change may take (175 s).
    void setNetshLimit(std::chrono::milliseconds limit) { m_netshLimit = limit; }

    std::string getSelectedNICName();
    bool changeIpDhcp();
    int changeIpStatic();
    int changeTimezone(int index);
    int changeSystemTime(const stSystemTime& utc);
    int changeOrientationByWin();
    void changeOrientationByNvidia();
    void changeEWFSetting(int mode);
    int getEWFState();

private:
    void notifyDisconnected();

    CSystemInfo* m_pSystemInfo;
    std::function<void()> m_notifyDisconnected;
    std::shared_ptr<ISystemClock> m_clock;
    std::chrono::milliseconds m_dhcpSettle{10000};
    std::chrono::milliseconds m_netshLimit{175000};
};

extern CSystemSetting* g_pSystemSetting;

// Makes g_pSystemInfo and g_pSystemSetting once. They live until the process ends: the agent's
// worker threads are never joined, so nothing may delete what they use.
void createSystemObjects();
