/*
 * Runs SQL statements on the shared SQLite connection and copies the whole result into strings.
 * Single statements and transactions both take the connection's mutex and then go through one
 * runner, which hands back a failure as a result with SQLite's code and message. The retry loop is
 * separate from this: it repeats a callable that returns such a result and holds no lock of its
 * own while it sleeps.
 */
#include "SqlRunner.h"

#include "CSQLiteDB.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

// Holds the connection's own mutex so that a statement, its error text and a transaction are
// not mixed with another thread's use of the shared connection.
class ConnectionLock {
public:
    // SQLite has no connection mutex outside its serialized mode, and then nothing is locked. The
    // mutex is recursive, so the SQLite calls made under it can enter it again on the same thread.
    explicit ConnectionLock(sqlite3* db) : m_mutex(db ? sqlite3_db_mutex(db) : nullptr) {
        if (m_mutex) sqlite3_mutex_enter(m_mutex);
    }
    ~ConnectionLock() {
        if (m_mutex) sqlite3_mutex_leave(m_mutex);
    }

private:
    sqlite3_mutex* m_mutex;
};

SqlResult failure(sqlite3* db, int code) {
    SqlResult r;
    r.ok = false;
    r.code = code;
    r.error = db ? sqlite3_errmsg(db) : "database is not open";
    return r;
}

SqlResult runLocked(sqlite3* db, const SqlStatement& statement) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The error text is copied before finalize, while it still describes this failure.
        SqlResult r = failure(db, rc);
        sqlite3_finalize(stmt);
        return r;
    }
    // SQLite numbers parameters from 1, not 0.
    int index = 1;
    for (const SqlValue& v : statement.values) {
        if (v.kind == SqlValue::Kind::Integer)
            sqlite3_bind_int64(stmt, index++, v.number);
        else
            sqlite3_bind_text(stmt, index++, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
    }
    SqlResult result;
    int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        result.columns.push_back(name ? name : "");
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        SqlRow row;
        for (int c = 0; c < columns; ++c) {
            // Tested before the text is fetched, so that NULL stays distinct from an empty string.
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
            } else {
                // Text first, then bytes: the count then refers to the converted text, so the
                // integer 42 gives "42" and 2.
                const unsigned char* text = sqlite3_column_text(stmt, c);
                int bytes = sqlite3_column_bytes(stmt, c);
                row.emplace_back(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)));
            }
        }
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        SqlResult r = failure(db, rc);
        sqlite3_finalize(stmt);
        return r;
    }
    sqlite3_finalize(stmt);
    result.ok = true;
    return result;
}

}  // namespace

SqlResult sqlExecOnce(const SqlStatement& statement) {
    sqlite3* db = g_pSQLite;
    if (!db) return failure(nullptr, SQLITE_MISUSE);
    ConnectionLock lock(db);
    return runLocked(db, statement);
}

SqlResult sqlExecTransaction(const std::vector<SqlStatement>& statements) {
    sqlite3* db = g_pSQLite;
    if (!db) return failure(nullptr, SQLITE_MISUSE);
    ConnectionLock lock(db);
    // IMMEDIATE asks for the write lock at once, so a busy database fails here, before any of the
    // statements has run.
    SqlResult begin = runLocked(db, {"BEGIN IMMEDIATE;", {}});
    if (!begin.ok) return begin;
    SqlResult last;
    for (const SqlStatement& s : statements) {
        last = runLocked(db, s);
        if (!last.ok) {
            runLocked(db, {"ROLLBACK;", {}});
            return last;
        }
    }
    SqlResult commit = runLocked(db, {"COMMIT;", {}});
    // A COMMIT refused as busy leaves the transaction open; without the rollback the next BEGIN on
    // this connection would fail.
    if (!commit.ok) {
        runLocked(db, {"ROLLBACK;", {}});
        return commit;
    }
    return last;
}

SqlResult sqlRetry(int tries, int pauseMs, const std::function<SqlResult()>& run,
                   const std::function<void(int, const SqlResult&)>& onFailure) {
    SqlResult result;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = run();
        if (result.ok) return result;
        if (onFailure) onFailure(attempt, result);
        // With 3 tries and 100 ms, three failed runs sleep twice, 200 ms in all.
        if (attempt + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return result;
}
