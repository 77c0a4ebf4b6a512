// Retry, lock and failure-logging helpers shared by the CSQLiteDB source files.
#pragma once

#include "AgentLog.h"
#include "CClientMutex.h"
#include "SqlRunner.h"

#include <sqlite3.h>
#include <strings.h>

#include <functional>
#include <string>
#include <vector>

namespace sqlitedb {


// The named lock was not taken in time (or the agent is ending): the statement fails unrun,
// and its failure is logged as any other.
inline SqlResult lockNotTaken(const std::function<void(int, const SqlResult&)>& onFailure) {
    SqlResult r;
    r.code = SQLITE_BUSY;
    r.error = "ClientMutex was not taken";
    if (onFailure) onFailure(0, r);
    return r;
}

// A statement run under the named lock, which is held through every try and pause.
inline SqlResult lockedRetry(int tries, int pauseMs, const SqlStatement& statement,
                      const std::function<void(int, const SqlResult&)>& onFailure) {
    CClientMutexGuard guard(CClientMutex::instance());
    if (!guard.held()) return lockNotTaken(onFailure);
    return sqlRetry(tries, pauseMs, [&] { return sqlExecOnce(statement); }, onFailure);
}

// A statement run without the lock; "logged" statements write their SQL text before each run.
inline SqlResult plainRetry(int tries, int pauseMs, const SqlStatement& statement,
                     const std::function<void(int, const SqlResult&)>& onFailure, bool logged) {
    return sqlRetry(tries, pauseMs,
                    [&] {
                        if (logged) agentLog(AgentTag::Bare, "%s", statement.sql.c_str());
                        return sqlExecOnce(statement);
                    },
                    onFailure);
}

// A DELETE+INSERT (or UPDATE+UPDATE) pair: one transaction under the lock, so that a failure
// never leaves the table without its row.
inline SqlResult lockedTransaction(int tries, int pauseMs, const std::vector<SqlStatement>& statements,
                            const std::function<void(int, const SqlResult&)>& onFailure) {
    CClientMutexGuard guard(CClientMutex::instance());
    if (!guard.held()) return lockNotTaken(onFailure);
    return sqlRetry(tries, pauseMs, [&] { return sqlExecTransaction(statements); }, onFailure);
}

inline auto perivoxFailure(const char* format) {
    return [format](int attempt, const SqlResult& r) {
        (void)attempt;
        agentLog(AgentTag::Perivox, format, r.error.c_str());
    };
}

inline auto perivoxFailureWithTry(const char* format) {
    return [format](int attempt, const SqlResult& r) { agentLog(AgentTag::Perivox, format, attempt, r.error.c_str()); };
}

inline auto bareFailure(const char* format) {
    return [format](int, const SqlResult& r) { agentLog(AgentTag::Bare, format, r.error.c_str()); };
}

inline int columnIndex(const SqlResult& r, const char* name) {
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (strcasecmp(r.columns[i].c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace sqlitedb
