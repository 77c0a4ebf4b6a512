// CSystemInfo: time zones, the clock request, the player_ui row, the change tests and the writes
// of the inventory row.

#include "system/CSystemInfo.h"

#include "AgentLog.h"
#include "CSQLiteDB.h"
#include "SysFiles.h"
#include "system/TimeZoneTable.h"

#include <cctype>
#include <charconv>
#include <filesystem>

namespace {

// The standard-time name and bias (minutes west of UTC) from the rule line that ends a tz
// database file, e.g. "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0545>-5:45".
void readZoneRule(const std::string& file, stTimeZone& out) {
    std::string text = sysfiles::whole(file);
    // The rule stands between the last two newlines, so a file that does not end in a newline has
    // none to offer and out stays untouched.
    if (text.size() < 2 || text.back() != '\n') return;
    // The search starts one character before the final newline, otherwise it would find that one
    // again.
    size_t start = text.rfind('\n', text.size() - 2);
    if (start == std::string::npos) return;
    std::string rule = text.substr(start + 1, text.size() - start - 2);
    size_t pos = 0;
    auto name = [&]() {
        std::string n;
        // Names with digits or signs are written in angle brackets: "<+0545>-5:45" gives the name
        // "+0545" and leaves pos at "-5:45". A plain name ends at the first character that is not
        // a letter.
        if (pos < rule.size() && rule[pos] == '<') {
            size_t end = rule.find('>', pos);
            if (end == std::string::npos) return n;
            n = rule.substr(pos + 1, end - pos - 1);
            pos = end + 1;
        } else {
            while (pos < rule.size() && std::isalpha(static_cast<unsigned char>(rule[pos]))) n += rule[pos++];
        }
        return n;
    };
    std::string standard = name();
    int sign = 1;
    // The sign is taken off first because from_chars does not accept a plus. In these rules
    // positive means west of Greenwich, which matches the direction of the bias.
    if (pos < rule.size() && (rule[pos] == '+' || rule[pos] == '-')) sign = rule[pos++] == '-' ? -1 : 1;
    int hours = 0, minutes = 0;
    auto [next, error] = std::from_chars(rule.data() + pos, rule.data() + rule.size(), hours);
    // Leaving here keeps strStd empty, which getTimeZoneIndex takes as "rule unknown".
    if (error != std::errc()) return;
    pos = static_cast<size_t>(next - rule.data());
    if (pos < rule.size() && rule[pos] == ':') {
        auto [after, e2] = std::from_chars(rule.data() + pos + 1, rule.data() + rule.size(), minutes);
        if (e2 == std::errc()) pos = static_cast<size_t>(after - rule.data());
    }
    out.strStd = standard;
    // Examples: "CET-1CEST" gives -60, "<+0545>-5:45" gives -(5 * 60 + 45) = -345, and "EST5EDT"
    // gives 300. The daylight-saving part of the rule is not read.
    out.nBias = sign * (hours * 60 + minutes);
}

std::string zoneFile(const std::string& zone) { return sysfiles::path("/usr/share/zoneinfo/" + zone); }

// The tz-database name of the system's zone.
std::string systemZone() {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(sysfiles::path("/etc/localtime"), error);
    if (!error) {
        std::string text = target.string();
        size_t at = text.find("zoneinfo/");
        // 9 is the length of "zoneinfo/", so "../usr/share/zoneinfo/Europe/Paris" yields
        // "Europe/Paris". If /etc/localtime is a plain copy and not a link, the name comes from
        // /etc/timezone instead.
        if (at != std::string::npos) return text.substr(at + 9);
    }
    return sysfiles::trimmed(sysfiles::firstLine(sysfiles::path("/etc/timezone")));
}

// Accepts only text that is a number from start to end: "12" passes, while "12x" and an empty
// string fail. On failure value is unchanged.
bool readNumber(const std::string& text, int& value) {
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

}  // namespace

// The system's list is the UI's list, each key with the zone that stands for it.
void CSystemInfo::readTimeZones() {
    std::vector<stTimeZone> zones;
    for (int i = 0; i < TimeZoneTable::kCount; ++i) {
        stTimeZone z;
        z.strKeyName = TimeZoneTable::keyName(i);
        z.strDisplay = TimeZoneTable::zoneName(i);
        readZoneRule(zoneFile(z.strDisplay), z);
        // A zone whose file gives no rule is still added, with an empty strStd, so the list keeps
        // one entry per key in the table's order. The files are read without the lock, and the
        // finished list is swapped in as a whole.
        zones.push_back(z);
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_listTimeZone = zones;
}

std::vector<stTimeZone> CSystemInfo::timeZones() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_listTimeZone;
}

// The list is refreshed first because the fallback loop compares against it. A zone listed by name
// is answered directly; 0 is returned when the rule cannot be read or no listed zone matches.
int CSystemInfo::getTimeZoneIndex() {
    readTimeZones();
    const std::string zone = systemZone();
    if (std::optional<int> listed = TimeZoneTable::indexOfZone(zone)) return *listed;
    // A zone the UI does not list (Europe/Rome, Africa/Kampala): the last key whose zone keeps the
    // same standard time under the same name stands for it.
    stTimeZone current;
    // The file in use is preferred to the one named by the zone, so the comparison works even when
    // systemZone finds no usable name.
    readZoneRule(sysfiles::exists(sysfiles::path("/etc/localtime")) ? sysfiles::path("/etc/localtime") : zoneFile(zone),
                 current);
    if (current.strStd.empty()) return 0;
    int index = 0;
    // There is no break, so later matches replace earlier ones. Both name and bias must agree:
    // zones with the same offset but different names do not stand for each other.
    for (const stTimeZone& z : timeZones())
        if (z.strStd == current.strStd && z.nBias == current.nBias)
            index = TimeZoneTable::indexOfKey(z.strKeyName).value_or(index);
    return index;
}

void CSystemInfo::parseMTMessage(const std::string& line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find('_', pos);
        if (end == std::string::npos) end = line.size();
        // Empty fields between adjacent underscores are dropped and do not count as positions, so
        // "MT__5" has two fields, not three.
        if (end > pos) fields.push_back(sysfiles::trimmed(line.substr(pos, end - pos)));
        pos = end + 1;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    stSystemTime& t = m_clock.utc;
    // The order of this array is the order of the message fields, starting at the third.
    // "MT_0_12_2024_3_9_8_30_0" sets zone index 12 and the time 2024-03-09 08:30:00. Fields that
    // are absent or not numeric leave the earlier value in m_clock.
    int* targets[] = {&m_clock.nTimeZone, &t.wYear, &t.wMonth, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond};
    for (size_t i = 0; i < 7; ++i)
        if (i + 2 < fields.size() && !readNumber(fields[i + 2], *targets[i]))
            agentLog(AgentTag::Perivox, "[ERROR]\tparseMTMessage: field %zu is not a number: %s", i + 2,
                     fields[i + 2].c_str());
}

stClockRequest CSystemInfo::clockRequest() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_clock;
}

int CSystemInfo::readAllfromSQLite() {
    CSQLiteDB db;
    if (!db.getUIDBfromSQLite()) {
        agentLog(AgentTag::Perivox, "[ERROR]\treadAllfromSQLite operation failed");
        return 0;
    }
    // The selected card is read separately and placed over the one in the row just read. Both
    // reads happen before m_lock is taken, and a failed row read leaves m_stUIInfo unchanged.
    std::string selected = db.getSelectedNIC();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_stUIInfo = db.m_stUIInfo;
    m_stUIInfo.strSelectedNIC = selected;
    return 1;
}

// Returns 0 for no change, 1 when the row has not been written yet, 2 for a change of resolution
// or channels, and 3 for storage, DHCP address or MAC address. The first difference found decides:
// a new resolution with new storage figures gives 2, but new storage with a new channel gives 3.
// CPU usage is not compared; it has its own write, UpdateCPUInfoToSQLite.
int CSystemInfo::compareDeviceInfo() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_deviceCache.strUUID == "initial" || m_ipCache.strIPAddress == "initial") return 1;
    const stDeviceInfo &d = m_stDeviceInfo, &c = m_deviceCache;
    if (d.nResolutionHor != c.nResolutionHor || d.nResolutionVer != c.nResolutionVer) return 2;
    if (d.nStorageFree != c.nStorageFree || d.nStorageSize != c.nStorageSize ||
        m_stDhcpIpInfo.strIPAddress != m_ipCache.strIPAddress || m_stDhcpIpInfo.strGateway != m_ipCache.strGateway ||
        m_stDhcpIpInfo.strDNS != m_ipCache.strDNS || m_stDhcpIpInfo.strSubnetMask != m_ipCache.strSubnetMask ||
        d.strMacAddress != c.strMacAddress)
        return 3;
    if (d.nConnectedChannel != c.nConnectedChannel) return 2;
    for (int i = 0; i < 4; ++i)
        if (d.nChannelHor[i] != c.nChannelHor[i] || d.nChannelVer[i] != c.nChannelVer[i]) return 2;
    return 0;
}

// Returns 4 for a change to DHCP, 12 for a change to static, 8 when the mode is still static but
// one of its four values differs, and 0 otherwise. Static values are ignored while the mode is
// DHCP, and a mode of -1 reports no change.
int CSystemInfo::compareIpSetting() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const stUIInfo& c = m_uiCache;
    if (m_nIpMode == c.nIpMode) {
        if (m_nIpMode != 1) return 0;
        bool same = m_stStaticIpInfo.strIPAddress == c.strStaticIp && m_stStaticIpInfo.strSubnetMask == c.strStaticSubnet &&
                    m_stStaticIpInfo.strGateway == c.strStaticGateway && m_stStaticIpInfo.strDNS == c.strStaticDns;
        return same ? 0 : 8;
    }
    if (m_nIpMode == 1) return 12;
    if (m_nIpMode == 0) return 4;
    return 0;
}

int CSystemInfo::WriteAllToSQLite() {
    // The values are taken as they stand; the caches get exactly what was written.
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    CSQLiteDB db;
    bool neverWritten;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        db.m_stDhcpIpInfo = m_stDhcpIpInfo;
        db.m_stDeviceInfo = m_stDeviceInfo;
        // Read under the same lock as the values, so the choice between insert and update belongs
        // to the state being written.
        neverWritten = m_deviceCache.strUUID == "initial" || m_ipCache.strIPAddress == "initial";
    }
    int ok = neverWritten ? db.insertDeviceInfoToSQLite() : db.UpdateAllToSQLite();
    // The caches are left alone on failure, so the next compareDeviceInfo still reports the
    // difference and the write can be repeated.
    if (!ok) return 0;
    UpdateErrorCodeToSQLite();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Filled from the database object, not from the live members, which may have changed since
    // they were copied. This also replaces the "initial" marks, so later calls update the row.
    m_ipCache = db.m_stDhcpIpInfo;
    m_deviceCache = db.m_stDeviceInfo;
    return 1;
}

int CSystemInfo::UpdateCPUInfoToSQLite() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    int percent;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        percent = m_stDeviceInfo.nCpuUsage;
    }
    CSQLiteDB db;
    if (!db.UpdateCPUInfoToSQLite(percent)) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only this one cached field changes, so other differences remain visible to
    // compareDeviceInfo.
    m_deviceCache.nCpuUsage = percent;
    return 1;
}

// Makes the next compareDeviceInfo return 1 and the next WriteAllToSQLite insert a row. Those two
// methods test only the UUID and the IP address for the mark.
void CSystemInfo::markCachesInitial() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_ipCache.strIPAddress = "initial";
    m_deviceCache.strUUID = "initial";
    m_deviceCache.strProcessorId = "initial";
    m_deviceCache.strMacAddress = "initial";
    m_uiCache.nCol16 = 999;
}

// ---- plain values -------------------------------------------------------------------------------

#define LOCKED_GETTER(type, name, member)                    \
    type CSystemInfo::name() {                               \
        std::lock_guard<std::recursive_mutex> lock(m_lock);  \
        return member;                                       \
    }

// Each getter returns a copy made under the lock, so the caller can use it freely. Two calls in a
// row may show different moments, for example a mode and an address that do not belong together.
LOCKED_GETTER(stDeviceInfo, deviceInfo, m_stDeviceInfo)
LOCKED_GETTER(stIpInfo, dhcpIpInfo, m_stDhcpIpInfo)
LOCKED_GETTER(stIpInfo, staticIpInfo, m_stStaticIpInfo)
LOCKED_GETTER(int, ipMode, m_nIpMode)
LOCKED_GETTER(int, errorCode, m_nErrorCode)
LOCKED_GETTER(std::string, hostName, m_strHostName)
LOCKED_GETTER(std::string, modelName, m_strModelName)
LOCKED_GETTER(std::string, validModel, m_strValidModel)
LOCKED_GETTER(bool, isWow64, m_bIsWow64)
LOCKED_GETTER(stUIInfo, uiInfo, m_stUIInfo)
LOCKED_GETTER(stUIInfo, uiInfoCache, m_uiCache)
LOCKED_GETTER(stDeviceInfo, deviceInfoCache, m_deviceCache)
LOCKED_GETTER(stIpInfo, ipInfoCache, m_ipCache)

#undef LOCKED_GETTER

void CSystemInfo::setErrorCode(int code) {
    // Changes only the value in memory; UpdateErrorCodeToSQLite stores it.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_nErrorCode = code;
}

void CSystemInfo::setOnBoardMac(const std::string& mac) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // compareDeviceInfo does not look at this field, so setting it does not by itself count as a
    // change.
    m_stDeviceInfo.strOnBoardMac = mac;
}

// The function runs with m_lock held, so it should be short and must not keep the reference. It
// may call the getters, since the lock is recursive, but not methods that take m_dbWork, as that
// would reverse the lock order.
void CSystemInfo::updateUIInfo(const std::function<void(stUIInfo&)>& change) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    change(m_stUIInfo);
}

// The cache comes first and may be changed; the live values come second and are read-only. One
// lock covers both, so fields can be copied across consistently. The limits given for updateUIInfo
// hold here too.
void CSystemInfo::updateUIInfoCache(const std::function<void(stUIInfo&, const stUIInfo&)>& change) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    change(m_uiCache, m_stUIInfo);
}
