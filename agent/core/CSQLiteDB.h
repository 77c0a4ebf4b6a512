#pragma once
// Access to the shared settings database <Data_Dir>/DB/Pavelo.db.
//
// One connection per process (opened by OpenDB, serialized threading mode) serves every
// instance and every thread. Every value that comes from outside the agent is a bound
// parameter; only program constants are ever part of a statement's text. Statements on
// player_ui, player_qj and list_nic (and the manager insert, isEmptyManagerIdx and the schema
// upgrade) hold the named lock "ClientMutex" through all their tries.

#include "stDeviceInfo.h"
#include "stIpInfo.h"
#include "stNICInfo.h"
#include "stUIInfo.h"

#include <string>
#include <vector>

struct sqlite3;
extern sqlite3* g_pSQLite;

class CSQLiteDB {
public:
    CSQLiteDB() = default;

    stUIInfo m_stUIInfo;          // the player_ui row of the last read
    stIpInfo m_stDhcpIpInfo;
    stIpInfo m_stStaticIpInfo;
    stDeviceInfo m_stDeviceInfo;
    std::string m_strDataDir;     // the data folder, set by OpenDB

    // 0 when the database is open, 6 when it cannot be opened. The file is never created:
    // the installer lays it down.
    int OpenDB();
    // Path of the database file for a data folder.
    static std::string databasePath(const std::string& dataDir);
    // Closes the process's connection (tests; the agent keeps it open for its whole life).
    static void CloseDB();

    // player_ui
    int getUIDBfromSQLite();
    int getMNTScanFromSQLite(int& first, int& last);
    int UpdateTimezoneToSQLite(int index);
    int UpdatePlayerNameToSQLite(const std::string& name);
    int UpdateModelNameToSQLite(const std::string& name);
    int UpdateVersionInfoToSQLite(const std::string& version);
    int UpdateEWFStateToSQLite(int mode);
    int UpdateDispOrientationToSQLite(int orientation);
    int UpdateIpModeToSQLite(int mode);
    int updateStaticIpInfoToSQLite();

    // player_qj
    int UpdateCPUInfoToSQLite(int percent);
    int UpdateErrorCodeToSQLite(int code);
    int UpdateAllToSQLite();
    int insertDeviceInfoToSQLite();
    std::string getUUIDfromSQLite();

    // manager (insert and update send "ReadManagerIP" to the UI client)
    void insertManagerIPToSQLite(const std::string& ip);
    void updateManagerIPToSQLite(const std::string& ip);
    int checkManagerIP(const std::string& ip);   // 1 when the stored address equals ip
    int isEmptyManagerIdx();                      // 1 when there is no manager row

    // display (no lock)
    void insertDisplayToSQLite(const std::string& model, const std::string& serial, const std::string& selfDiagnosis,
                               const std::string& multiTemp, int panel, int power, const std::string& setId);
    void updateDisplayICDataToSQLite(const std::string& model, const std::string& serial, const std::string& icData);
    void updateDisplaySetIDToSQLite(const std::string& serial, const std::string& model, const std::string& setId);
    void updateDiagnosisToSQLite(const std::string& serial, int fan, int temperature, const std::string& selfDiagnosis,
                                 const std::string& multiTemp, int okTemp, int panel, int power, int blu, int crntBlu,
                                 int valueBlu, const std::string& setId);
    void updateDisplayCmdBodyToSQLite(const std::string& serial, const std::string& icData);
    int CheckDisplay(const std::string& serial);          // 1 when a row of the serial exists
    int CheckDisplayICData(const std::string& icData);    // 1 when a row holds the IC data
    void deleteDisplayToSQLite(const std::string& serial);
    // Deletes the rows of displays that are not in the scanned list (and rows without serial).
    void DeleteInvalidDisplay(const std::vector<std::string>& listedSerials);
    // Logs every row with a non-empty serial; returns their number.
    int CheckDisplayList();

    // list_nic
    int updateNetworkSvcActive(const stNICInfo& nic);
    int insertNetworkService(const stNICInfo& nic);
    int updateNicTable(const stNICInfo& nic);
    std::string getSelectedNIC();
    int setDefaultNICActive(const std::string& serviceName);
    int initNicTable();

    // schema: 1 added, 0 exists already ("duplicate") or every try failed
    int addColumnToSQLite(const char* table, const char* column, const char* type);
};

// Adds the columns that older database files lack (run at start-up before they are written).
void upgradeDBSchema();
