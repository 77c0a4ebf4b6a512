// CSystemInfo: the player_ui writes of the live values, with the settings cache kept true.

#include "system/CSystemInfo.h"

#include "AgentLog.h"
#include "CSQLiteDB.h"

#include <platform/Config.h>

#include <thread>

namespace {

// With the pause below, a database that stays busy is tried for 49 pauses of 800 ms, about 39
// seconds, plus the time of the attempts themselves.
constexpr int kTimezoneAttempts = 50;
constexpr std::chrono::milliseconds kTimezonePause{800};

}  // namespace

// The function replaces the sleep between time zone attempts. It gets the length of the pause and
// returns false to end the retries. A call already running keeps the function it copied at its
// start.
void CSystemInfo::setRetryPause(std::function<bool(std::chrono::milliseconds)> pause) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_retryPause = std::move(pause);
}

// An "MT" request arrives once: its index must not be lost to a database that another program
// keeps busy for a while. Each attempt holds the object's database work only for itself, so that
// the inventory's writes go on between attempts.
int CSystemInfo::UpdateTimezoneToSQLite(int index) {
    std::function<bool(std::chrono::milliseconds)> pause;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        pause = m_retryPause;
    }
    for (int attempt = 1;; ++attempt) {
        {
            std::lock_guard<std::recursive_mutex> work(m_dbWork);
            CSQLiteDB db;
            if (db.UpdateTimezoneToSQLite(index) == 1) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                // Set only after a successful write, so the cache keeps matching the stored row.
                m_uiCache.nTimezoneIdx = index;
                return 1;
            }
        }
        agentLog(AgentTag::Perivox, "[ERROR]\tUpdateTimezoneToSQLite() operation failed");
        // Checked before the pause, so the last attempt is not followed by a useless wait. Every
        // way out returns 1, so the log, not the result, tells whether the index was stored.
        if (attempt == kTimezoneAttempts) return 1;
        if (!pause) {
            // Both locks are released by now; waiting with m_dbWork held would stall the other
            // database work for the whole pause.
            std::this_thread::sleep_for(kTimezonePause);
        } else if (!pause(kTimezonePause)) {
            return 1;
        }
    }
}

int CSystemInfo::UpdateIpModeToSQLite() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    // Read once into a local, so that the cache receives exactly the value that was written even
    // if the live mode changes meanwhile.
    int mode = ipMode();
    CSQLiteDB db;
    if (db.UpdateIpModeToSQLite(mode) != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tFailed to write ip mode in player_ui table");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_uiCache.nIpMode = mode;
    return 1;
}

int CSystemInfo::updateStaticIpInfoToSQLite() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    CSQLiteDB db;
    // The values travel inside the database object: it writes its own m_stStaticIpInfo, and the
    // cache is then filled from that same copy. After this compareIpSetting finds no difference in
    // the static fields.
    db.m_stStaticIpInfo = staticIpInfo();
    if (db.updateStaticIpInfoToSQLite() != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tFailed to write Static ip info. in player_ui table");
        return 0;
    }
    const stIpInfo& written = db.m_stStaticIpInfo;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_uiCache.strStaticIp = written.strIPAddress;
    m_uiCache.strStaticSubnet = written.strSubnetMask;
    m_uiCache.strStaticGateway = written.strGateway;
    m_uiCache.strStaticDns = written.strDNS;
    return 1;
}

// Takes the value from the caller and updates only m_uiCache; the live m_stUIInfo is left alone.
int CSystemInfo::UpdateDispOrientationToSQLite(int orientation) {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    CSQLiteDB db;
    if (db.UpdateDispOrientationToSQLite(orientation) != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tFailed to write Display Orientation in player_ui table");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_uiCache.nOrientation = orientation;
    return 1;
}

// Unlike the writes above, this one and those that follow touch no cache and do not take m_dbWork.
int CSystemInfo::UpdateEWFStateToSQLite(int mode) {
    CSQLiteDB db;
    if (db.UpdateEWFStateToSQLite(mode) == 1) return 1;
    agentLog(AgentTag::Perivox, "[ERROR]\tFailed to write EWF state in player_ui table");
    return 0;
}

int CSystemInfo::UpdateModelNameToSQLite() {
    CSQLiteDB db;
    if (db.UpdateModelNameToSQLite(modelName()) == 1) return 1;
    agentLog(AgentTag::Perivox, "[ERROR]\tUpdateModelNameToSQLite() operation failed");
    return 0;
}

int CSystemInfo::UpdateVersionInfoToSQLite(const std::string& version) {
    CSQLiteDB db;
    if (db.UpdateVersionInfoToSQLite(version) == 1) return 1;
    agentLog(AgentTag::Perivox, "[ERROR]\tFailed to write sw_version in player_ui table");
    return 0;
}

int CSystemInfo::readVersionFromRegistry() {
    const platform::Config& config = platform::Config::instance();
    // Without a configured version nothing is written and the stored one stays. The result 0
    // therefore means either no version or a failed write.
    if (!config.has(platform::Config::kProductGroup, "Version")) return 0;
    return UpdateVersionInfoToSQLite(config.version());
}

// Also called by WriteAllToSQLite, which goes on whatever the result is.
int CSystemInfo::UpdateErrorCodeToSQLite() {
    CSQLiteDB db;
    if (db.UpdateErrorCodeToSQLite(errorCode()) == 1) return 1;
    agentLog(AgentTag::Perivox, "[ERROR]\tUpdateErrorCodeToSQLite() operation failed");
    return 0;
}
