#pragma once
// The player's reads of the agent's settings database (<Data_Dir>/DB/Pavelo.db): its name, its
// model name and the PC's UUID. The file is opened read-only, one reader per read; a database that
// the agent is writing is waited for (busy time-out) rather than read as empty.

#include <string>

struct sqlite3;

class PlayerDbReader {
public:
    static constexpr int kOpenFailed = 6;
    static constexpr int kBusyTimeoutMs = 3000;

    PlayerDbReader() = default;
    ~PlayerDbReader();
    PlayerDbReader(const PlayerDbReader&) = delete;
    PlayerDbReader& operator=(const PlayerDbReader&) = delete;

    // 0 when the database is open, kOpenFailed when it cannot be opened.
    int Open();
    // The value of the table's one row: "NONE" without a row or for an empty value or "0"; empty
    // when the statement fails.
    std::string GetModelName();
    std::string GetPlayerName();
    std::string GetUUID();

    // <Data_Dir>/DB/Pavelo.db of the configuration.
    static std::string databasePath();

private:
    std::string get(const char* sql, bool uuid);

    sqlite3* m_db = nullptr;
};
