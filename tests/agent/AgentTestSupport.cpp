/*
 * Builds a throwaway installation under /tmp and gives tests direct SQLite access to its database.
 * The constructor makes only folders and the config file: the process uses them after activate(),
 * and the database exists after createDatabase(), so both come before the agent opens it.
 * createDatabase() and query() each use a short-lived connection of their own. The destructor
 * removes the folder but leaves the process configuration pointing at it, so a later test has to
 * activate its own install.
 */
#include "AgentTestSupport.h"

#include "CClientMutex.h"

#include <platform/Config.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string schemaSql() {
    const char* source = std::getenv("VITREL_SOURCE_DIR");
    return readTextFile(std::string(source ? source : ".") + "/agent/core/schema.sql");
}

AgentTestInstall::AgentTestInstall(const std::string& extraPlatformKeys) {
    // g_mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/agenttest-XXXXXX";
    root = g_mkdtemp(tmpl);
    dataDir = root + "/data";
    runDir = root + "/run";
    workDir = root + "/work";
    toolsDir = root + "/tools";
    configPath = root + "/vitrel.conf";
    dbPath = dataDir + "/DB/Pavelo.db";
    g_mkdir_with_parents((dataDir + "/DB").c_str(), 0700);
    g_mkdir_with_parents(runDir.c_str(), 0700);
    g_mkdir_with_parents(workDir.c_str(), 0700);
    g_mkdir_with_parents(toolsDir.c_str(), 0700);
    std::ofstream conf(configPath);
    conf << "[Vitrel Player]\nData_Dir=" << dataDir << "\nInstall_Dir=" << root << "\nVersion=1.0.0\n"
         << "[Platform]\nRun_Dir=" << runDir << "\nTools_Dir=" << toolsDir << "\nWork_Dir=" << workDir
         << "\nSys_Root=" << root << "\nEC_Device=" << root << "/no-ec-device\n";
    // Never the machine's own serial port: a path that does not exist unless the test names one.
    if (extraPlatformKeys.find("Serial_Port=") == std::string::npos) conf << "Serial_Port=" << root << "/no-serial-port\n";
    // Added last, while [Platform] is still the open section, so the keys land there.
    conf << extraPlatformKeys;
}

AgentTestInstall::~AgentTestInstall() {
    std::string cmd = "rm -rf '" + root + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

void AgentTestInstall::createDatabase(const std::string& sql) const {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create test database");
    char* error = nullptr;
    std::string text = sql.empty() ? schemaSql() : sql;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because sqlite3_free releases the text.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("schema failed: " + message);
    }
    sqlite3_close(db);
}

std::vector<std::string> AgentTestInstall::query(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Read-only, so a missing database is not created by looking at it.
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 10000);  // the agent may be writing at this moment
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            // The byte count keeps embedded NULs. SQL that does not prepare gives an empty list.
            out.push_back(t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, 0)) : "<NULL>");
        }
    }
    // Has to come before the close, which refuses while a statement is open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

void AgentTestInstall::activate() const {
    // Set first, because the reloads below are what make the new path take effect.
    g_setenv("VITREL_CONFIG", configPath.c_str(), TRUE);
    platform::Config::reload();
    CClientMutex::reload();
}
