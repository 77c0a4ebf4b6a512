#pragma once
// Runs statements on the process's connection: values bound, whole result collected as texts,
// retried a fixed number of times with a pause between runs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SqlValue {
    enum class Kind { Text, Integer };
    Kind kind = Kind::Text;
    std::string text;
    long long number = 0;

    static SqlValue Text(std::string t) { return {Kind::Text, std::move(t), 0}; }
    static SqlValue Integer(long long n) { return {Kind::Integer, {}, n}; }
    // An integer that the statement stores as its decimal text.
    static SqlValue IntAsText(long long n) { return {Kind::Text, std::to_string(n), 0}; }
};

using SqlRow = std::vector<std::optional<std::string>>;  // a NULL cell is nullopt

struct SqlResult {
    bool ok = false;
    int code = 0;                       // SQLite result code of the failure
    std::string error;                  // SQLite's error text of the failure
    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
};

struct SqlStatement {
    std::string sql;
    std::vector<SqlValue> values;
};

// One run of one statement.
SqlResult sqlExecOnce(const SqlStatement& statement);
// One run of several statements in one transaction (all or nothing).
SqlResult sqlExecTransaction(const std::vector<SqlStatement>& statements);

// Runs `run` up to `tries` times; after each failed run calls onFailure(tryIndex, result) and
// pauses `pauseMs` (not after the last). Returns the last result.
SqlResult sqlRetry(int tries, int pauseMs, const std::function<SqlResult()>& run,
                   const std::function<void(int, const SqlResult&)>& onFailure);
