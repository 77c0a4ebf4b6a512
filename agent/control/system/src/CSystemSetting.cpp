/*
 * Applies machine settings: IP mode, time zone, clock, screen orientation and the EWF write
 * filter. Wanted values come from CSystemInfo or from the caller, and are turned into a command
 * line for runAgentTool or into a call on the clock or screen object. Tools run one after another
 * in the calling thread, so a method returns only when its tool has ended or hit its limit. The
 * two IP methods call the disconnect callback before their first netsh run. createSystemObjects
 * builds the info object first, because the setting object keeps a pointer to it.
 */
#include "system/CSystemSetting.h"

#include "AgentLog.h"
#include "system/IpAddress.h"
#include "system/TimeZoneTable.h"
#include "system/ToolRun.h"

#include <platform/Config.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

// Null until createSystemObjects has run, so code that uses it has to come after that call.
CSystemSetting* g_pSystemSetting = nullptr;

namespace {

// Applies to the tools other than netsh, whose limit is the member m_netshLimit.
constexpr std::chrono::milliseconds kToolLimit{60000};

// Fills up to four %s fields; arguments the pattern doesn't use are ignored. The pattern has to be
// a literal from this code with no other conversions, since every argument is passed as a C
// string. The buffer holds 511 characters plus the terminator.
std::string format(const char* pattern, const std::string& a, const std::string& b = "", const std::string& c = "",
                   const std::string& d = "") {
    char text[512];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

// A connection name goes inside double quotes on the tool's command line.
bool quotable(const std::string& name) { return !name.empty() && name.find('"') == std::string::npos; }

// An optional address (gateway, name server): usable, absent, or a text that no tool may get.
enum class Optional { Use, None, Refused };
Optional optionalAddress(const std::string& value) {
    if (!isValidIP(value)) return Optional::None;
    return isIPv4Address(value) ? Optional::Use : Optional::Refused;
}

// Converts broken-down UTC to seconds since 1970. The result in utc is meaningful only when this
// returns true, because it is also written for a day that the month does not have.
bool validCalendarTime(const stSystemTime& t, std::time_t& utc) {
    if (t.wYear < 1970 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 ||
        t.wHour < 0 || t.wHour > 23 || t.wMinute < 0 || t.wMinute > 59 || t.wSecond < 0 || t.wSecond > 59)
        return false;
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    // timegm reads the fields as UTC, whatever the local zone, and normalises tm in place. For 31
    // April it turns tm_mon 3 and tm_mday 31 into 4 and 1, so the comparison below notices the
    // shift.
    utc = timegm(&tm);
    return tm.tm_mday == t.wDay && tm.tm_mon == t.wMonth - 1;  // 31 April does not exist
}

}  // namespace

// The methods use info without a null check, so it has to be valid for as long as they are called.
CSystemSetting::CSystemSetting(CSystemInfo* info)
    : m_pSystemInfo(info), m_clock(std::make_shared<CRealtimeClock>()) {}

// The callback is optional. Callers invoke it after their checks and before the first netsh run,
// so it hears of the change while the old address is still in place, and not at all when a change
// is refused or unnecessary.
void CSystemSetting::notifyDisconnected() {
    if (m_notifyDisconnected) m_notifyDisconnected();
}

std::string CSystemSetting::getSelectedNICName() { return m_pSystemInfo->getSelectedNICName(); }

// Returns true both when the card already has the DHCP values and when the two netsh runs
// succeeded. The disconnect callback fires only in the second case.
bool CSystemSetting::changeIpDhcp() {
    std::string selected = getSelectedNICName();
    if (selected.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpDhcp() - No selected NICs. Check your network card");
        return false;
    }
    std::optional<stNICInfo> nic = m_pSystemInfo->findNIC(selected);
    // The connection name is placed between double quotes in the command, so an empty name or one
    // that contains a quote cannot be passed on.
    if (!nic || !quotable(nic->strConnectionName)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpDhcp() - the selected card %s is not usable", selected.c_str());
        return false;
    }
    stIpInfo dhcp = m_pSystemInfo->dhcpIpInfo();
    // All four values must match to skip the work. If only the name server differs, both commands
    // still run.
    bool alreadyDhcp = nic->strDhcpIPAddress == dhcp.strIPAddress && nic->strDhcpSubnetMask == dhcp.strSubnetMask &&
                       nic->strDhcpDefaultGateway == dhcp.strGateway && nic->strDhcpNameServer == dhcp.strDNS;
    if (!alreadyDhcp) {
        notifyDisconnected();
        const std::string& name = nic->strConnectionName;
        // The address is switched before the name server. A failure in the first command leaves
        // the second unrun; a failure in the second leaves the address already on DHCP.
        for (const char* pattern : {"interface ip set address name=\"%s\" source=dhcp",
                                    "interface ip set dns name=\"%s\" source=dhcp"}) {
            ToolRun run = runAgentTool("netsh.exe", format(pattern, name), m_netshLimit);
            if (!run.ok()) {
                // The exit code is logged only for a process that started and came to its own end.
                // The other failures return false without a line from here.
                if (run.started && run.finished)
                    agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpDhcp() - netsh failed (%d)", run.exitCode);
                return false;
            }
        }
        // The end of netsh does not mean that the card has its lease yet, so success is reported
        // only after this pause. It blocks the calling thread and is skipped when nothing had to
        // change.
        std::this_thread::sleep_for(m_dhcpSettle);
    }
    agentLog(AgentTag::Perivox, "[STATUS]\tDHCP mode Set!");
    return true;
}

// Works on a copy of the wanted values taken at the start, so that the checks and both commands
// see the same address, mask, gateway and name server. Returns 1 when they were already in place
// or both commands succeeded, otherwise 0.
int CSystemSetting::changeIpStatic() {
    stUIInfo wanted = m_pSystemInfo->uiInfo();
    std::string selected = getSelectedNICName();
    if (selected.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpStatic() - No selected NICs. Check your network card");
        return 0;
    }
    std::optional<stNICInfo> nic = m_pSystemInfo->findNIC(selected);
    if (!nic || !quotable(nic->strConnectionName)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpStatic() - the selected card %s is not usable", selected.c_str());
        return 0;
    }
    // A plain text comparison, made before validation. Equal values end here without a disconnect
    // notice or a tool run.
    if (nic->strIPAddress == wanted.strStaticIp && nic->strSubnetMask == wanted.strStaticSubnet &&
        nic->strDefaultGateway == wanted.strStaticGateway && nic->strNameServer == wanted.strStaticDns) {
        agentLog(AgentTag::Perivox, "[STATUS]\tStatic IP Setting is already applied");
        return 1;
    }
    // Every value is checked before any tool runs: an address and mask that are not IPv4 texts,
    // or a gateway or name server that looks given but is not one, refuse the whole change.
    Optional gateway = optionalAddress(wanted.strStaticGateway);
    Optional dns = optionalAddress(wanted.strStaticDns);
    if (!isValidIP(wanted.strStaticIp) || !isIPv4Address(wanted.strStaticIp) ||
        prefixLengthOfMask(wanted.strStaticSubnet) < 0 || gateway == Optional::Refused || dns == Optional::Refused) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeIpStatic() - refused: address %s mask %s gateway %s dns %s",
                 wanted.strStaticIp.c_str(), wanted.strStaticSubnet.c_str(), wanted.strStaticGateway.c_str(),
                 wanted.strStaticDns.c_str());
        m_pSystemInfo->setErrorCode(1);
        return 0;
    }
    notifyDisconnected();
    const std::string& name = nic->strConnectionName;
    // An absent gateway or name server is written out as none instead of being left off, so the
    // command clears the setting explicitly. The address line comes first, and the name server
    // line runs only if that one succeeded.
    std::string lines[2] = {
        gateway == Optional::Use
            ? format("interface ip set address name=\"%s\" source=static addr=%s mask=%s gateway=%s gwmetric=1", name,
                     wanted.strStaticIp, wanted.strStaticSubnet, wanted.strStaticGateway)
            : format("interface ip set address name=\"%s\" source=static addr=%s mask=%s gateway=none", name,
                     wanted.strStaticIp, wanted.strStaticSubnet),
        dns == Optional::Use ? format("interface ip set dns name=\"%s\" source=static addr=%s", name, wanted.strStaticDns)
                             : format("interface ip set dns name=\"%s\" source=static addr=none", name)};
    int result = 1;
    for (const std::string& line : lines) {
        ToolRun run = runAgentTool("netsh.exe", line, m_netshLimit);
        // A tool that did not start returns at once and leaves the error code as it was; a started
        // one that fails sets it to 1.
        if (!run.started) return 0;
        if (!run.ok()) {
            // A netsh that failed or had to be ended leaves the card unchanged as far as we know.
            m_pSystemInfo->setErrorCode(1);
            result = 0;
            break;
        }
    }
    agentLog(AgentTag::Perivox, "[STATUS]\tStatic Mode Set!");
    return result;
}

// The index is checked first because keyName is called with it directly. The quotes around the
// name are needed since Windows zone names contain spaces, for example Pacific Standard Time.
int CSystemSetting::changeTimezone(int index) {
    if (!TimeZoneTable::validIndex(index)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeTimezone: the time-zone index %d is not 0 to 89", index);
        return 0;
    }
    ToolRun run = runAgentTool("tzutil.exe", format("/s \"%s\"", TimeZoneTable::keyName(index)), kToolLimit);
    return run.ok() ? 1 : 0;
}

// Takes UTC, not local time. The clock is touched only after the calendar check has passed.
int CSystemSetting::changeSystemTime(const stSystemTime& utc) {
    std::time_t when = 0;
    // Stays at this value when the calendar check fails, because the || then skips setUtc. The log
    // line thus shows 22 for an impossible date and otherwise the error that setUtc handed back.
    int error = 22;  // EINVAL
    if (!validCalendarTime(utc, when) || !m_clock->setUtc(when, error)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tSetSystemTime is failed. Error code is %d", error);
        return 0;
    }
    return 1;
}

int CSystemSetting::changeOrientationByWin() {
    std::shared_ptr<IScreenSource> screens = m_pSystemInfo->screenSource();
    // Serves as a probe only: the value is dropped, and no reading means there is no screen to
    // turn.
    if (!screens->orientation()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tDEVMODE EnumDisplaySetttings is failed. Error is %d", 0);
        return 0;
    }
    int wanted = m_pSystemInfo->uiInfo().nOrientation;
    // The wanted value is an absolute orientation, not a turn from the current one. Outside 0 to 3
    // the screen is not touched and the case is handled like an unsupported mode.
    int code = wanted >= 0 && wanted <= 3 ? screens->setOrientation(wanted) : DISP_CHANGE_BADMODE;
    switch (code) {
        case DISP_CHANGE_SUCCESSFUL:
            agentLog(AgentTag::Perivox, "[STATUS]\tchangeOrientationByWin is succeeded");
            return 1;
        case DISP_CHANGE_BADMODE:
            agentLog(AgentTag::Perivox, "[ERROR]\tchangeOrientationByWin is failed: Mode not supported");
            return 0;
        // A change that would need a restart counts as a failure for the caller, just like an
        // unsupported mode.
        case DISP_CHANGE_RESTART:
            agentLog(AgentTag::Perivox, "[ERROR]\tchangeOrientationByWin is failed: Restart required");
            return 0;
        default:
            agentLog(AgentTag::Perivox, "[ERROR]\tchangeOrientationByWin is failed: Error code = {%d}", code);
            return 0;
    }
}

// The graphics driver's rotation tool when it is installed, else the display settings.
void CSystemSetting::changeOrientationByNvidia() {
    // Only the presence of the tool selects the path. Once it is found, a failed rotation is
    // logged and the display settings are not tried.
    if (!agentToolPresent("RunDLL32.exe")) {
        changeOrientationByWin();
        return;
    }
    int wanted = m_pSystemInfo->uiInfo().nOrientation;
    // Quarter turns become degrees, so 3 gives 270. A value outside 0 to 3 gives 0 here, whereas
    // changeOrientationByWin rejects it.
    int degrees = wanted >= 0 && wanted <= 3 ? wanted * 90 : 0;
    ToolRun run = runAgentTool("RunDLL32.exe", "NvCpl.dll,dtcfg rotate 1 " + std::to_string(degrees), kToolLimit);
    if (!run.started)
        agentLog(AgentTag::Perivox, "[ERROR]\tNvCPl.dll is not installed. The file is for NVIDIA graphic driver");
    else if (!run.ok())
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeOrientationByNvidia: rotation failed (%d)", run.exitCode);
}

void CSystemSetting::changeEWFSetting(int mode) {
    agentLog(AgentTag::Perivox, "[STATE]\tchangeEWFSetting start");
    std::string drive = platform::Config::instance().systemDrive().substr(0, 1);
    if (drive.empty()) drive = "C";
    std::string parameters = drive + ":";
    // Mode 1 gives a line such as C: -enable, and mode 0 gives C: -commitanddisable -live.
    if (mode == 1) parameters += " -enable";
    if (mode == 0) parameters += " -commitanddisable -live";
    ToolRun run = runAgentTool("ewfmgr.exe", parameters, kToolLimit, false);
    if (!run.started) {
        agentLog(AgentTag::Perivox, "[ERROR]\t ewfmgr CreateProcess failed (%d)\n", run.exitCode);
        return;
    }
    if (!run.ok()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tewfmgr %s failed (%d)", parameters.c_str(), run.exitCode);
        return;
    }
    agentLog(AgentTag::Perivox, "EWF will be %s - Reboot system for change to take effect", mode == 1 ? "ENABLED" : "DISABLED");
}

// Runs ewfmgr with just the volume and reads the state from its output. The result is 1 for
// enabled and 0 for disabled, with 2 added when isWow64 is true, so enabled there gives 3. It is
// -1 when the tool fails or no known state is found.
int CSystemSetting::getEWFState() {
    agentLog(AgentTag::Perivox, "[STATE]\tgetEWFState start");
    // An invalid model is only logged; the query still goes ahead.
    if (m_pSystemInfo->askModelType() < 1) agentLog(AgentTag::Perivox, "[ERROR]\tMODEL_NOT_VALID");
    bool wide = m_pSystemInfo->isWow64();
    std::string drive = platform::Config::instance().systemDrive().substr(0, 1);
    ToolRun run = runAgentTool("ewfmgr.exe", (drive.empty() ? std::string("C") : drive) + ":", kToolLimit, false);
    if (!run.started) {
        agentLog(AgentTag::Perivox, "[ERROR]\tLoadLibrary(EWFAPI.dll) is failed");
        return -1;
    }
    if (!run.ok()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tEwfMgrGetProtectedVolumeConfig failed LE = %u",
                 static_cast<unsigned>(run.exitCode));
        return -1;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, value;
        // Takes the first two words of a line, so the width of the gap between them does not
        // matter. Blank lines, one-word lines and other keys are passed over, and a State line
        // with a different value lets the search go on.
        if (!(words >> key >> value) || key != "State") continue;
        if (value == "ENABLED") {
            int result = wide ? 3 : 1;
            agentLog(AgentTag::Perivox, "[CHECK]\tEWF_ENABLED, iResult=%d", result);
            return result;
        }
        if (value == "DISABLED") {
            int result = wide ? 2 : 0;
            agentLog(AgentTag::Perivox, "[CHECK]\tEWF_DISABLED, iResult=%d", result);
            return result;
        }
    }
    agentLog(AgentTag::Perivox, "[CHECK]\tUnknown Ewf state");
    return -1;
}

// May be called repeatedly and from several threads: the first call builds both objects, and
// concurrent callers wait until they exist.
void createSystemObjects() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_pSystemInfo = new CSystemInfo;
        g_pSystemSetting = new CSystemSetting(g_pSystemInfo);
    });
}
