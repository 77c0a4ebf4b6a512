/*
 * Reads and writes the agent's SQLite database: UI settings (player_ui), device data (player_qj),
 * the manager address (manager) and network cards (list_nic). OpenDB must succeed first; it sets
 * g_pSQLite, the one connection that the whole process shares, while each CSQLiteDB object holds
 * its own copies of the settings and device data. Most methods build one statement, pass it to a
 * retry helper and return its success as 1 or 0. Changes made of two statements go through
 * lockedTransaction. upgradeDBSchema adds the columns that older databases lack, which several
 * statements here name.
 */
#include "CSQLiteDB.h"

#include "AgentLog.h"
#include "CClientMutex.h"
#include "CSQLiteDBSupport.h"
#include "SocketMsg.h"
#include "SqlRunner.h"

#include <platform/Config.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Null while no database is open. OpenDB sets it and CloseDB clears it. It is opened with
// SQLITE_OPEN_FULLMUTEX, so SQLite itself serializes threads that use it at the same time.
sqlite3* g_pSQLite = nullptr;

using namespace sqlitedb;

// ---------------------------------------------------------------------------------------------
// Opening

std::string CSQLiteDB::databasePath(const std::string& dataDir) { return dataDir + "/DB/Pavelo.db"; }

// Returns 0 when the connection is open, also when it was open before, and 6 when three tries have
// failed.
int CSQLiteDB::OpenDB() {
    const platform::Config& config = platform::Config::instance();
    std::string dataDir;
    if (!config.loaded()) {
        agentLog(AgentTag::Perivox, "[CHECK]\tRegOpenKeyEx  Error=%d. %s", 2,
                 "Data Directory(DuvevoVuded) is lost.\nPlease install again...\n");
        agentLog(AgentTag::Perivox, "[CHECK]\tconfiguration file: %s", config.path().c_str());
        dataDir = config.dataDir();  // the default data folder
    } else {
        dataDir = config.get(platform::Config::kProductGroup, "Data_Dir", "");
    }
    // Set before the early return below, so every object learns the data folder even if another
    // one opened the connection.
    m_strDataDir = dataDir;
    if (g_pSQLite) return 0;  // the process's connection is open already
    std::string path = databasePath(dataDir);

    std::string lastError;
    // The tries follow each other without a pause.
    for (int attempt = 0; attempt < 3; ++attempt) {
        sqlite3* db = nullptr;
        // Read-write, never create: a missing file means a broken installation.
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            // A file that is no database opens fine and fails at its first read: check now.
            // A database that another program is writing at this moment is busy, not broken.
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
            // Busy or locked shows that another program holds the file, so the connection is kept
            // and later statements can be tried again.
            if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                g_pSQLite = db;
                agentLog(AgentTag::Perivox, "ZN Player started ...\r\n\r\n");
                return 0;
            }
        }
        // The message belongs to the handle and must be copied before the close. SQLite can hand
        // back a handle even when opening fails, so it needs closing too; it is null only when
        // there was no memory for it, and closing null does nothing.
        lastError = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
    }
    std::string text = "Can't open database: " + lastError + ".\nPlease install again...\n";
    agentLog(AgentTag::Perivox, "[ERROR]\tsqlite3 init_open error. %s", text.c_str());
    agentLog(AgentTag::Perivox, "[ERROR]\tdatabase file: %s (scripts/setup-halvex makes it)", path.c_str());
    return 6;
}

// Clearing the pointer makes a second call harmless and lets a later OpenDB open the file again.
void CSQLiteDB::CloseDB() {
    if (g_pSQLite) sqlite3_close(g_pSQLite);
    g_pSQLite = nullptr;
}

// ---------------------------------------------------------------------------------------------
// player_ui

int CSQLiteDB::getUIDBfromSQLite() {
    // Columns are read by position, so the result depends on the table's column order. Columns
    // added by upgradeDBSchema do not disturb this, because ALTER TABLE appends them at the end.
    // With several rows the last one wins; with none the result is still 1 and m_stUIInfo stays as
    // it was.
    SqlResult r = lockedRetry(5, 90, {"SELECT * FROM player_ui;", {}},
                              perivoxFailureWithTry("[ERROR]\tgetUIDBfromSQLite (%d) is failed. SQL error: %s"));
    if (!r.ok) return 0;
    for (const SqlRow& row : r.rows) {
        // A NULL column becomes "0", while a column missing from a shorter row leaves the field's
        // old value.
        auto text = [&](size_t i, std::string& out) {
            if (i < row.size()) out = row[i].value_or("0");
        };
        // atoi gives 0 for text that does not start with a number.
        auto number = [&](size_t i, int& out) {
            if (i < row.size()) out = std::atoi(row[i].value_or("0").c_str());
        };
        stUIInfo& u = m_stUIInfo;
        text(0, u.strCol0);
        text(1, u.strCol1);
        number(2, u.nCol2);
        number(3, u.nOrientation);
        number(4, u.nTimezoneIdx);
        number(5, u.nIpMode);
        text(6, u.strStaticIp);
        text(7, u.strStaticSubnet);
        text(8, u.strStaticGateway);
        text(9, u.strStaticDns);
        number(10, u.nConnectionMode);
        text(11, u.strManagerIP);
        text(12, u.strCol12);
        number(13, u.nCol13);
        text(14, u.strCol14);
        number(15, u.nEwfMode);
        number(16, u.nCol16);
    }
    return 1;
}

// Splits the text "first_last" of the first row: "3_12" gives 3 and 12. Both outputs stay -1
// unless the result is 1, so callers can tell "no range" from a range starting at 0.
int CSQLiteDB::getMNTScanFromSQLite(int& first, int& last) {
    first = -1;
    last = -1;
    SqlResult r = plainRetry(5, 140, {"SELECT mnt_scan FROM player_ui", {}}, bareFailure("SQL error: %s\n"), true);
    if (!r.ok || r.rows.empty() || r.rows.front().empty() || !r.rows.front()[0]) return 0;
    const std::string& t = *r.rows.front()[0];
    size_t p = t.find('_');
    // Text without "_" or with nothing before it, such as "_5", is no range.
    if (p == std::string::npos || p == 0) return 0;
    int a = std::atoi(t.substr(0, p).c_str());
    int b = std::atoi(t.substr(p + 1).c_str());
    // Also turns away "7_": the empty second part reads as 0, and 7 > 0.
    if (a > b) return 0;
    first = a;
    last = b;
    return 1;
}

// There is no WHERE, so the value goes into every row of player_ui, as in the other updates of
// this table. An UPDATE on an empty table is no error in SQLite, so success does not prove that a
// row was changed. The number can be joined into the statement because an int never contains a
// quote. Messages for perivoxFailureWithTry carry a %d before the %s, those for perivoxFailure
// only the %s; keep text and helper in step.
int CSQLiteDB::UpdateTimezoneToSQLite(int index) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET timezone_idx='" + std::to_string(index) + "';", {}},
                       perivoxFailureWithTry("[ERROR]\tUpdateTimezoneToSQLite (%d) - SQL error: %s\n"))
        .ok;
}

// The name is free text and therefore bound to the "?": a quote in it, as in O'Neil, stays part of
// the value and cannot end the SQL string.
int CSQLiteDB::UpdatePlayerNameToSQLite(const std::string& name) {
    SqlResult r = lockedRetry(5, 90, {"UPDATE player_ui SET player_name=?;", {SqlValue::Text(name)}},
                              perivoxFailure("[ERROR]\tUpdatePlayerNameToSQLite - SQL error: %s\n"));
    if (r.ok) agentLog(AgentTag::Perivox, "[STATUS]\tUpdatePlayerNameToSQLite Success");
    return r.ok;
}

int CSQLiteDB::UpdateModelNameToSQLite(const std::string& name) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET model_name=?;", {SqlValue::Text(name)}},
                       perivoxFailure("[ERROR]\tUpdateModelNameToSQLite - SQL error: %s\n"))
        .ok;
}

// Text is bound here as well, unlike the numeric settings below, which are joined into the
// statement.
int CSQLiteDB::UpdateVersionInfoToSQLite(const std::string& version) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET sw_version=?;", {SqlValue::Text(version)}},
                       perivoxFailure("[ERROR]\tUpdateVersionInfoToSQLite - SQL error: %s\n"))
        .ok;
}

int CSQLiteDB::UpdateEWFStateToSQLite(int mode) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET ewf_mode='" + std::to_string(mode) + "';", {}},
                       perivoxFailureWithTry("[ERROR]\tUpdateEWFStateToSQLite (%d) - SQL error: %s\n"))
        .ok;
}

int CSQLiteDB::UpdateDispOrientationToSQLite(int orientation) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET orientation='" + std::to_string(orientation) + "';", {}},
                       perivoxFailureWithTry("[ERROR]\tUpdateDispOrientationToSQLite (%d) - SQL error: %s\n"))
        .ok;
}

int CSQLiteDB::UpdateIpModeToSQLite(int mode) {
    return lockedRetry(5, 90, {"UPDATE player_ui SET ip_mode='" + std::to_string(mode) + "';", {}},
                       perivoxFailureWithTry("[ERROR]\tUpdateIpModeToSQLite (%d) - SQL error: %s\n"))
        .ok;
}

// Writes the address data held in m_stStaticIpInfo, so the caller fills that first. One statement
// carries all four columns, so they change together or not at all; the values must stay in the
// order of the "?" marks.
int CSQLiteDB::updateStaticIpInfoToSQLite() {
    const stIpInfo& s = m_stStaticIpInfo;
    return lockedRetry(5, 90,
                       {"UPDATE player_ui SET static_ip_address=?, static_subnet=?, static_gateway=?, static_dns=?;",
                        {SqlValue::Text(s.strIPAddress), SqlValue::Text(s.strSubnetMask), SqlValue::Text(s.strGateway),
                         SqlValue::Text(s.strDNS)}},
                       perivoxFailure("[ERROR]\tupdateStaticIpInfoToSQLite - SQL error: %s\n"))
        .ok;
}

// ---------------------------------------------------------------------------------------------
// player_qj

int CSQLiteDB::UpdateCPUInfoToSQLite(int percent) {
    // Changes this one column and leaves has_read alone, whereas UpdateAllToSQLite sets has_read
    // back to '0'.
    return lockedRetry(1, 0, {"UPDATE player_qj SET cpu_usage='" + std::to_string(percent) + "';", {}},
                       perivoxFailure("[ERROR]\tUpdateCPUInfoToSQLite - SQL error: %s\n"))
        .ok;
}

int CSQLiteDB::UpdateErrorCodeToSQLite(int code) {
    return lockedRetry(1, 0, {"UPDATE player_qj SET error_code='" + std::to_string(code) + "';", {}},
                       perivoxFailure("[ERROR]\tUpdateErrorCodeToSQLite - SQL error: %s\n"))
        .ok;
}

namespace {

// The 24 device columns in the order the agent writes them; the channel sizes as integers or
// as text, as the statement asks.
std::vector<SqlValue> deviceValues(const stDeviceInfo& d, const stIpInfo& dhcp, bool channelsAsText) {
    // Only the channel counts and resolutions follow channelsAsText; the other numbers are written
    // as text in both cases.
    auto channel = [&](int v) { return channelsAsText ? SqlValue::IntAsText(v) : SqlValue::Integer(v); };
    // These 16 values and the 8 from the loop below are bound by position. Their order must match
    // both kDeviceColumns and the SET list in UpdateAllToSQLite; a swap would raise no error but
    // store values in the wrong columns.
    std::vector<SqlValue> v = {
        SqlValue::Text(d.strUUID),          SqlValue::Text(d.strProcessorId),   SqlValue::IntAsText(d.nCpuUsage),
        SqlValue::IntAsText(d.nStorageSize), SqlValue::IntAsText(d.nStorageFree), SqlValue::IntAsText(d.nResolutionHor),
        SqlValue::IntAsText(d.nResolutionVer), SqlValue::Text(dhcp.strIPAddress), SqlValue::Text(dhcp.strSubnetMask),
        SqlValue::Text(dhcp.strGateway),    SqlValue::Text(dhcp.strDNS),        SqlValue::Text(d.strMacAddress),
        SqlValue::Text(d.strOnBoardMac),    SqlValue::Text(d.strGraphicCard),   channel(d.nTotalChannel),
        channel(d.nConnectedChannel)};
    // Gives ch01 hor, ch01 ver, ch02 hor and so on up to ch04 ver, for array indexes 0 to 3.
    for (int c = 0; c < 4; ++c) {
        v.push_back(channel(d.nChannelHor[c]));
        v.push_back(channel(d.nChannelVer[c]));
    }
    return v;
}

// Used by the INSERT only. A new device column needs an entry here, a value in deviceValues, one
// more "?" in the INSERT, a place in the UPDATE's SET list and, for databases that already exist,
// a line in upgradeDBSchema.
constexpr const char* kDeviceColumns =
    "uuid, ProcessorId, cpu_usage, storage_size, storage_free, resolution_hor, resolution_ver, "
    "dhcp_ip_address, dhcp_subnet, dhcp_gateway, dhcp_dns, mac_address, on_board_mac, graphic_card, "
    "total_channel, connected_channel, ch01_resolution_hor, ch01_resolution_ver, ch02_resolution_hor, "
    "ch02_resolution_ver, ch03_resolution_hor, ch03_resolution_ver, ch04_resolution_hor, ch04_resolution_ver";

}  // namespace

// Writes the current m_stDeviceInfo and m_stDhcpIpInfo over every row and sets has_read back to
// '0' in the same statement, so new data never stands beside an old read mark. It creates no row:
// on an empty table insertDeviceInfoToSQLite has to come first.
int CSQLiteDB::UpdateAllToSQLite() {
    std::string sql = "UPDATE player_qj SET uuid=?, ProcessorId=?, cpu_usage=?, storage_size=?, storage_free=?, "
                      "resolution_hor=?, resolution_ver=?, dhcp_ip_address=?, dhcp_subnet=?, dhcp_gateway=?, "
                      "dhcp_dns=?, mac_address=?, on_board_mac=?, graphic_card=?, total_channel=?, "
                      "connected_channel=?, ch01_resolution_hor=?, ch01_resolution_ver=?, ch02_resolution_hor=?, "
                      "ch02_resolution_ver=?, ch03_resolution_hor=?, ch03_resolution_ver=?, ch04_resolution_hor=?, "
                      "ch04_resolution_ver=?, has_read='0';";
    SqlResult r = lockedRetry(5, 90, {sql, deviceValues(m_stDeviceInfo, m_stDhcpIpInfo, false)},
                              perivoxFailureWithTry("[ERROR]\tUpdateAllToSQLite (%d) - SQL error: %s\n"));
    if (r.ok) agentLog(AgentTag::Perivox, "[INFO]\tUpdateAllToSQLite - QJ SQL Write Finish\n");
    return r.ok;
}

// Replaces the device row instead of changing it. The DELETE runs first, so rows that have a uuid
// do not pile up; a row whose uuid is NULL is not matched and stays.
int CSQLiteDB::insertDeviceInfoToSQLite() {
    std::string insert = std::string("INSERT INTO player_qj (") + kDeviceColumns +
                         ", has_read) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'0');";
    // Both statements are handed over as one transaction, so that a failed INSERT need not cost
    // the old row. The channel values go in as text here; columns declared INTEGER, as in
    // upgradeDBSchema, store "1920" as the number 1920 all the same.
    SqlResult r = lockedTransaction(5, 90,
                                    {{"DELETE FROM player_qj where uuid NOT NULL;", {}},
                                     {insert, deviceValues(m_stDeviceInfo, m_stDhcpIpInfo, true)}},
                                    perivoxFailure("[ERROR]\tinsertQJInfoToSQLite - SQL error: %s\n"));
    return r.ok;
}

// Has three kinds of result: an empty string when the query failed, "NONE" when no usable UUID is
// stored, otherwise the UUID. Callers must keep the first two apart, since an empty string says
// nothing about what the table holds.
std::string CSQLiteDB::getUUIDfromSQLite() {
    SqlResult r = lockedRetry(1, 0, {"SELECT uuid FROM player_qj;", {}}, nullptr);
    if (!r.ok) return {};
    if (r.rows.empty()) {
        agentLog(AgentTag::Perivox, "[STATUS]\tSince installation, it is the first execution. UUID will be detected...");
        return "NONE";
    }
    std::string uuid;
    for (const SqlRow& row : r.rows) {
        // The conditional yields a temporary optional, which the const reference keeps alive until
        // the end of the loop body.
        const std::optional<std::string>& v = row.empty() ? std::nullopt : row[0];
        // NULL, empty text and "0" all count as no UUID. With several rows the last one decides,
        // even if an earlier row held a UUID.
        if (v && !v->empty() && *v != "0") {
            uuid = *v;
        } else {
            agentLog(AgentTag::Perivox, "[STATUS]\tyour UUID is deleted. UUID will be detected...");
            uuid = "NONE";
        }
    }
    return uuid;
}

// ---------------------------------------------------------------------------------------------
// manager

void CSQLiteDB::insertManagerIPToSQLite(const std::string& ip) {
    // Deleting first makes this work whether or not row '1' exists, and leaves no second row with
    // that index. has_Read starts at 0 for the new address.
    lockedTransaction(5, 90,
                      {{"DELETE from manager WHERE manager_idx='1';", {}},
                       {"INSERT INTO manager (manager_idx, ip_address, has_Read) VALUES ('1', ?, 0);",
                        {SqlValue::Text(ip)}}},
                      perivoxFailure("[ERROR]\tManger IP insert DB - SQL error: %s\n"));
    std::string line = "ReadManagerIP\n";
    // The UI is told after the database call, so it does not read the table before the change was
    // tried.
    sendToUI(line);
    agentLog(AgentTag::Perivox, "[STATUS]\tSend msg. to UI: %s", line.c_str());
}

// Changes row '1' only if it exists; otherwise nothing is stored, and insertManagerIPToSQLite is
// the call that creates it. isEmptyManagerIdx tells the two cases apart.
void CSQLiteDB::updateManagerIPToSQLite(const std::string& ip) {
    SqlResult r = plainRetry(5, 140,
                             {"UPDATE manager SET ip_address=?, has_Read='0' WHERE manager_idx='1';", {SqlValue::Text(ip)}},
                             bareFailure("SQL error: %s\n"), true);
    // With no change stored there is nothing new for the UI to read, so no line is sent.
    if (!r.ok) return;
    std::string line = "ReadManagerIP\n";
    agentLog(AgentTag::Perivox, "[CHECK]\tSend Msg. to UI(ManagerUpdate): %s", line.c_str());
    sendToUI(line);
}

int CSQLiteDB::checkManagerIP(const std::string& ip) {
    SqlResult r = plainRetry(5, 80, {"SELECT ip_address FROM manager WHERE manager_idx ='1';", {}},
                             bareFailure("SQL error: %s\n"), true);
    int same = 0;
    for (const SqlRow& row : r.rows) same = (!row.empty() && row[0] && *row[0] == ip) ? 1 : 0;
    return same;
}

int CSQLiteDB::isEmptyManagerIdx() {
    SqlResult r = lockedRetry(5, 90, {"SELECT ip_address FROM manager WHERE manager_idx ='1';", {}},
                              perivoxFailure("[ERROR]\tisEmptyManagerIdx - SQL error: %s\n"));
    // Asks whether the row is there, not whether it has an address: a row with an empty ip_address
    // gives 0.
    return r.rows.empty() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// list_nic

int CSQLiteDB::updateNetworkSvcActive(const stNICInfo& nic) {
    // A card that is not active, with nActive 0 or below, only has its flag set to '0' and keeps
    // its stored connection name and description. An active card has all three refreshed. The
    // number of bound values differs between the two forms, so each statement carries its own
    // list.
    SqlStatement s = nic.nActive <= 0
                         ? SqlStatement{"UPDATE list_nic SET active='0' WHERE service_name=?;",
                                        {SqlValue::Text(nic.strServiceName)}}
                         : SqlStatement{"UPDATE list_nic SET connection_name=?, description=?, active=? WHERE service_name=?;",
                                        {SqlValue::Text(nic.strConnectionName), SqlValue::Text(nic.strDescription),
                                         SqlValue::IntAsText(nic.nActive), SqlValue::Text(nic.strServiceName)}};
    return lockedRetry(5, 90, s, perivoxFailureWithTry("[ERROR]\tupdateNetworkSvcActive (%d)- SQL error: %s\n")).ok;
}

// A new card starts with selected '0'; it becomes the chosen one only through setDefaultNICActive.
int CSQLiteDB::insertNetworkService(const stNICInfo& nic) {
    return lockedRetry(5, 90,
                       {"INSERT INTO list_nic (service_name, connection_name, description, active, selected) "
                        "VALUES (?, ?, ?, ?, '0');",
                        {SqlValue::Text(nic.strServiceName), SqlValue::Text(nic.strConnectionName),
                         SqlValue::Text(nic.strDescription), SqlValue::IntAsText(nic.nActive)}},
                       perivoxFailureWithTry("[ERROR]\tinsertNetworkService (%d) - SQL error: %s\n"))
        .ok;
}

// Brings one card up to date, with service_name as the key: a known card is updated, an unknown
// one inserted. Returns 1 also when nothing had to be written.
int CSQLiteDB::updateNicTable(const stNICInfo& nic) {
    SqlResult r = lockedRetry(5, 90,
                              {"SELECT active FROM list_nic WHERE service_name=?;", {SqlValue::Text(nic.strServiceName)}},
                              perivoxFailureWithTry("[ERROR]\tupdateNicTable Select stmt (%d). SQL error: %s\n"));
    if (!r.rows.empty()) {
        const SqlRow& row = r.rows.front();
        // A NULL in the active column counts as 0.
        int active = std::atoi(row.empty() ? "0" : row[0].value_or("0").c_str());
        // Saves a write when the state is unchanged. The stored connection name and description
        // are therefore refreshed only together with a change of the active value.
        if (active == nic.nActive) return 1;
        if (!updateNetworkSvcActive(nic)) {
            agentLog(AgentTag::Perivox, "[ERROR]\tupdateNetworkSvcActive ERROR. %s", r.error.c_str());
            return 0;
        }
        return 1;
    }
    if (!insertNetworkService(nic)) {
        agentLog(AgentTag::Perivox, "[ERORR]\tinsertNetworkService ERROR. %s", r.error.c_str());
        return 0;
    }
    return 1;
}

// The chosen card counts only while it is active, so an empty result means either that none is
// chosen or that the chosen one is down. If several rows match, the last one is taken.
std::string CSQLiteDB::getSelectedNIC() {
    SqlResult r = lockedRetry(5, 90, {"SELECT service_name FROM list_nic WHERE selected='1' and active>='1';", {}},
                              perivoxFailure("[ERROR]\tgetSelectedNIC - SQL error: %s\n"));
    std::string name;
    for (const SqlRow& row : r.rows) name = row.empty() ? "" : row[0].value_or("");
    return name;
}

int CSQLiteDB::setDefaultNICActive(const std::string& serviceName) {
    // The old choice is cleared before the new one is set, so at most the rows with this service
    // name end up selected. As one transaction the two steps do not show other readers a moment
    // without a choice. If no row has this service name, none is selected afterwards.
    lockedTransaction(5, 90,
                      {{"UPDATE list_nic SET selected='0' WHERE selected='1';", {}},
                       {"UPDATE list_nic SET selected='1' WHERE service_name=?;", {SqlValue::Text(serviceName)}}},
                      perivoxFailureWithTry("[ERROR]\tsetDefaultNICActive (%d) - SQL error: %s\n"));
    return 1;
}

// Removes the rows with their selected marks, so the choice must be made again once the cards have
// been inserted anew.
int CSQLiteDB::initNicTable() {
    return lockedRetry(5, 90, {"DELETE FROM list_nic WHERE service_name NOT NULL;", {}},
                       perivoxFailure("[ERROR]\tinitNicTable - SQL error: %s\n"))
        .ok;
}

// ---------------------------------------------------------------------------------------------
// Schema

int CSQLiteDB::addColumnToSQLite(const char* table, const char* column, const char* type) {
    // Table, column and type are program constants, never outside text.
    std::string sql = std::string("ALTER TABLE ") + table + " ADD " + column + " " + type + " NULL;";
    // The mutex is held over all tries, including the pauses, which add up to 4 x 100 ms at most.
    CClientMutexGuard guard(CClientMutex::instance());
    if (!guard.held()) return 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SqlResult r = sqlExecOnce({sql, {}});
        if (r.ok) return 1;
        // SQLite's message for an existing column begins with "duplicate column name". Trying
        // again could not help, so this ends at once. The result 0 therefore means "not added
        // now", which includes a column that was there before.
        if (r.error.rfind("duplicate", 0) == 0) return 0;
        // No pause follows the fifth try, since nothing comes after it.
        if (attempt + 1 < 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// Can run on any database, new or old: it tries every column and relies on addColumnToSQLite to
// turn away those that exist. Added columns hold NULL in the rows already there, so readers must
// expect that.
void upgradeDBSchema() {
    struct Column {
        const char* table;
        const char* column;
        const char* type;
    };
    // The device statements and getMNTScanFromSQLite name columns from this list, and on an older
    // database they fail until it has been applied.
    static const Column columns[] = {
        {"player_qj", "ProcessorId", "VARCHAR(20)"},      {"player_qj", "on_board_mac", "VARCHAR(20)"},
        {"player_qj", "graphic_card", "VARCHAR(50)"},     {"player_qj", "total_channel", "INTEGER"},
        {"player_qj", "connected_channel", "INTEGER"},    {"player_qj", "ch01_resolution_hor", "INTEGER"},
        {"player_qj", "ch01_resolution_ver", "INTEGER"},  {"player_qj", "ch02_resolution_hor", "INTEGER"},
        {"player_qj", "ch02_resolution_ver", "INTEGER"},  {"player_qj", "ch03_resolution_hor", "INTEGER"},
        {"player_qj", "ch03_resolution_ver", "INTEGER"},  {"player_qj", "ch04_resolution_hor", "INTEGER"},
        {"player_qj", "ch04_resolution_ver", "INTEGER"},  {"display", "power", "INTEGER"},
        {"display", "displayId", "INTEGER"},              {"display", "temperature", "integer"},
        {"display", "SelfDiagnosis", "VARCHAR(256)"},     {"display", "multiTemp", "VARCHAR(6)"},
        {"display", "okTemp", "VARCHAR(2)"},              {"display", "BLU", "integer"},
        {"display", "crntBLU", "integer"},                {"display", "valueBLU", "integer"},
        {"display", "cmdBody", "VARCHAR(1024)"},          {"player_ui", "workgroup_name", "VARCHAR(100)"},
        {"player_ui", "on_time", "VARCHAR(20)"},          {"player_ui", "off_time", "VARCHAR(20)"},
        {"player_ui", "last_distributed_schedule", "VARCHAR(256)"},
        {"player_ui", "mnt_scan", "VARCHAR(20)"},         {"playlog", "channel", "VARCHAR(10)"},
    };
    CSQLiteDB db;
    // Results are not looked at, because 0 is the normal answer for a column that exists; a
    // failure at one column does not keep the rest from being tried.
    for (const Column& c : columns) db.addColumnToSQLite(c.table, c.column, c.type);
}
