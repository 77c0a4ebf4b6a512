/*
 * Fetches single text values from an SQLite database. Open() has to succeed before a getter can
 * return anything; the destructor then closes the connection. The getters each pass a fixed
 * statement to get(), which folds headings, missing rows and failures into one string and makes
 * the text fit to show.
 */
#include "PlayerDbReader.h"

#include "PlayerLog.h"

#include <platform/Config.h>

#include <glib.h>
#include <sqlite3.h>

#include <cstring>

namespace {

constexpr long kMaxValueChars = 4095;

std::string dataDir()
{
    const platform::Config& config = platform::Config::instance();
    if (!config.loaded()) {
        writeDebugLog(g_szLogPrefix, "[CHECK]\tRegOpenKeyEx  Error=%d. %s", 2,
                      "Data Directory(DuvevoVuded) is lost.\nPlease install again...");
        return config.dataDir();  // the default data folder
    }
    return config.get(platform::Config::kProductGroup, "Data_Dir", "");
}

}  // namespace

PlayerDbReader::~PlayerDbReader()
{
    if (m_db)
        sqlite3_close(m_db);
}

std::string PlayerDbReader::databasePath()
{
    return dataDir() + "/DB/Pavelo.db";
}

int PlayerDbReader::Open()
{
    // Worked out once, so all three attempts go to the same path.
    const std::string path = databasePath();
    std::string error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        sqlite3* db = nullptr;
        // Read-only and never created: the player only reads what the agent keeps.
        const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (rc == SQLITE_OK) {
            // The time-out belongs to the connection, so it is set before the handle is stored and
            // a getter can run a statement on it.
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            m_db = db;
            writeDebugLog(g_szLogPrefix, "ZN Player started ...");
            return 0;
        }
        // The message belongs to the handle and is copied before the close. A null handle means
        // SQLite could not allocate one, so the text comes from the code instead.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // A failed open usually still yields a handle, which has to be closed; closing null does
        // nothing.
        sqlite3_close(db);
    }
    const std::string text = "Can't open database: " + error + ".\nPlease install again...";
    writeDebugLog(g_szLogPrefix, "[ERROR]\tsqlite3 init_open error. %s", text.c_str());
    return kOpenFailed;
}

std::string PlayerDbReader::GetModelName()
{
    return get("SELECT model_name FROM player_ui;", false);
}

std::string PlayerDbReader::GetPlayerName()
{
    return get("SELECT player_name FROM player_ui;", false);
}

std::string PlayerDbReader::GetUUID()
{
    return get("SELECT UUID FROM player_qj;", true);
}

std::string PlayerDbReader::get(const char* sql, bool uuid)
{
    if (!m_db)
        return {};
    char** table = nullptr;
    int rows = 0, columns = 0;
    char* message = nullptr;
    const int rc = sqlite3_get_table(m_db, sql, &table, &rows, &columns, &message);
    if (rc != SQLITE_OK) {
        // Still locked after the busy time-out: said, so that an empty identity has a reason.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            writeDebugLog(g_szLogPrefix, "[ERROR]\tThe settings database stayed busy for %d ms: %s", kBusyTimeoutMs, sql);
        sqlite3_free(message);
        sqlite3_free_table(table);
        return {};
    }
    std::string result;
    if (rows == 0) {
        result = "NONE";
        if (uuid)
            writeDebugLog(g_szLogPrefix, "[STATUS]\tSince installation, it is the first execution. UUID will be detected...");
    }
    // The table is one flat array that starts with the column headings, so data begins at row 1.
    // With one column and one row, table[0] is the heading and table[1] the value.
    for (int row = 1; row <= rows && columns > 0; ++row) {
        const char* value = table[row * columns];
        if (value && *value && std::strcmp(value, "0") != 0) {
            result += value;
        } else {
            result = "NONE";
            if (uuid)
                writeDebugLog(g_szLogPrefix, "[STATUS]\tyour UUID is deleted. UUID will be detected...");
        }
    }
    sqlite3_free_table(table);
    sqlite3_free(message);
    // Shown and sent as text: valid UTF-8, at most 4,095 characters.
    if (!g_utf8_validate(result.data(), static_cast<gssize>(result.size()), nullptr)) {
        // Repaired before the count below, because GLib's character functions expect valid UTF-8.
        gchar* valid = g_utf8_make_valid(result.data(), static_cast<gssize>(result.size()));
        result = valid;
        g_free(valid);
    }
    // Counted in characters and cut at a character's start, so a multi-byte character is never
    // split.
    if (g_utf8_strlen(result.c_str(), -1) > kMaxValueChars)
        result.resize(static_cast<size_t>(g_utf8_offset_to_pointer(result.c_str(), kMaxValueChars) - result.c_str()));
    return result;
}
