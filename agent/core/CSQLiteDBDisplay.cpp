// CSQLiteDB: the display table (model, serial, IC data, set id, diagnosis).
#include "CSQLiteDB.h"

#include "CSQLiteDBSupport.h"

#include <string>
#include <vector>

using namespace sqlitedb;


namespace {
// The inner text ends in a line feed of its own before it goes into the tagged log line. The
// insert and the IC data update use this handler; the other writes use the shared ones.
auto displayWriteFailure() {
    return [](int, const SqlResult& r) {
        std::string inner = "SQL error: " + r.error + "\n";
        agentLog(AgentTag::Perivox, "[ERROR]\tsql error: %s", inner.c_str());
    };
}
}  // namespace

// Adds a row without looking for an existing one with the same serial; CheckDisplay answers that
// question. Fan '-1' and temperature '0' are start values that stay until updateDiagnosisToSQLite
// writes measured ones.
void CSQLiteDB::insertDisplayToSQLite(const std::string& model, const std::string& serial,
                                      const std::string& selfDiagnosis, const std::string& multiTemp, int panel,
                                      int power, const std::string& setId) {
    // Values are bound by position: the serial comes first here, although the model is the first
    // parameter.
    plainRetry(5, 170,
               {"INSERT INTO display (display_serial_no, display_name, model_name, fan, temperature, SelfDiagnosis, "
                "multiTemp, panel, power, setid, has_Read) VALUES (?, 'display', ?, '-1', '0', ?, ?, ?, ?, ?, 0);",
                {SqlValue::Text(serial), SqlValue::Text(model), SqlValue::Text(selfDiagnosis), SqlValue::Text(multiTemp),
                 SqlValue::IntAsText(panel), SqlValue::IntAsText(power), SqlValue::Text(setId)}},
               displayWriteFailure(), true);
}

// Changes rows that already carry the serial. With no such row the UPDATE succeeds and changes
// nothing, so the row has to be inserted first. The same holds for the three updates below.
void CSQLiteDB::updateDisplayICDataToSQLite(const std::string& model, const std::string& serial,
                                            const std::string& icData) {
    plainRetry(5, 170,
               {"UPDATE display SET model_name=?, cmdBody=?, has_Read='0' WHERE display_serial_no=?;",
                {SqlValue::Text(model), SqlValue::Text(icData), SqlValue::Text(serial)}},
               displayWriteFailure(), true);
}

// Serial and model come in the opposite order to updateDisplayICDataToSQLite. Both are strings, so
// the compiler accepts swapped arguments.
void CSQLiteDB::updateDisplaySetIDToSQLite(const std::string& serial, const std::string& model,
                                           const std::string& setId) {
    plainRetry(5, 150,
               {"UPDATE display SET model_name=?, setid=?, has_Read='0' WHERE display_serial_no=?;",
                {SqlValue::Text(model), SqlValue::Text(setId), SqlValue::Text(serial)}},
               bareFailure("SQL error: %s\n"), true);
}

void CSQLiteDB::updateDiagnosisToSQLite(const std::string& serial, int fan, int temperature,
                                        const std::string& selfDiagnosis, const std::string& multiTemp, int okTemp,
                                        int panel, int power, int blu, int crntBlu, int valueBlu,
                                        const std::string& setId) {
    // Twelve placeholders take twelve values in order. The serial, first among the parameters, is
    // bound last because it belongs to the WHERE clause; a new column needs its value at the
    // matching place before it.
    plainRetry(5, 150,
               {"UPDATE display SET fan=?, temperature=?, SelfDiagnosis=?, multiTemp=?, okTemp=?, panel=?, power=?, "
                "BLU=?, crntBLU=?, valueBLU=?, setid=?, has_Read='0' WHERE display_serial_no=?;",
                {SqlValue::IntAsText(fan), SqlValue::IntAsText(temperature), SqlValue::Text(selfDiagnosis),
                 SqlValue::Text(multiTemp), SqlValue::IntAsText(okTemp), SqlValue::IntAsText(panel),
                 SqlValue::IntAsText(power), SqlValue::IntAsText(blu), SqlValue::IntAsText(crntBlu),
                 SqlValue::IntAsText(valueBlu), SqlValue::Text(setId), SqlValue::Text(serial)}},
               bareFailure("SQL error: %s\n"), true);
}

// Unlike updateDisplayICDataToSQLite, this leaves model_name as stored.
void CSQLiteDB::updateDisplayCmdBodyToSQLite(const std::string& serial, const std::string& icData) {
    plainRetry(5, 150,
               {"UPDATE display SET cmdBody=?, has_Read='0' WHERE display_serial_no=?;",
                {SqlValue::Text(icData), SqlValue::Text(serial)}},
               bareFailure("SQL error: %s\n"), true);
}

int CSQLiteDB::CheckDisplay(const std::string& serial) {
    SqlResult r = plainRetry(5, 90,
                             {"SELECT display_serial_no FROM display WHERE display_serial_no=?;", {SqlValue::Text(serial)}},
                             perivoxFailure("[ERROR]\tCheckDisplay - SQL error: %s\n"), true);
    return r.rows.empty() ? 0 : 1;
}

// Compares the whole stored text, whichever display the row belongs to.
int CSQLiteDB::CheckDisplayICData(const std::string& icData) {
    SqlResult r = plainRetry(5, 90, {"SELECT cmdBody FROM display WHERE cmdBody=?;", {SqlValue::Text(icData)}},
                             perivoxFailure("[ERROR]\tCheckDisplayICData - SQL error: %s\n"), true);
    return r.rows.empty() ? 0 : 1;
}

// An empty serial means nothing to delete, and DeleteInvalidDisplay relies on that for displays it
// keeps. The word "Empty" therefore has to stand for rows without a serial.
void CSQLiteDB::deleteDisplayToSQLite(const std::string& serial) {
    if (serial.empty()) return;
    SqlStatement statement = serial == "Empty"
                                 ? SqlStatement{"DELETE FROM display WHERE display_serial_no ='';", {}}
                                 : SqlStatement{"DELETE FROM display WHERE display_serial_no =?;", {SqlValue::Text(serial)}};
    // Shows the text with its placeholder, so the serial itself does not appear in the log.
    agentLog(AgentTag::Bare, "SQL STMT: %s", statement.sql.c_str());
    // Thirty tries with 150 ms pauses can hold the caller for about 4.5 seconds, against well
    // under one second for the five-try writes.
    plainRetry(30, 150, statement, perivoxFailure("[ERROR]\tSQL error: %s\n"), true);
}

// Reads all serials first, then deletes one at a time, each delete with its own tries and no
// common transaction. With rows A, B and one empty serial, and B listed, A and "Empty" are passed
// on for deletion and B stays. An empty list removes every row that has a serial.
void CSQLiteDB::DeleteInvalidDisplay(const std::vector<std::string>& listedSerials) {
    const char* sql = "SELECT display_serial_no FROM display;";
    SqlResult r = sqlRetry(
        30, 100,
        [&] {
            agentLog(AgentTag::Bare, "%s:DeleteInvalidDisplay", sql);
            return sqlExecOnce({sql, {}});
        },
        [](int, const SqlResult& res) { agentLog(AgentTag::Bare, "SQL error: %s\ncal_InvalidDisplay", res.error.c_str()); });
    // A failed read gives no basis for deleting, so the table is left alone.
    if (!r.ok) return;
    int serialColumn = columnIndex(r, "display_serial_no");
    // Row callback cal_InvalidDisplay, once per row.
    for (const SqlRow& row : r.rows) {
        agentLog(AgentTag::Bare, "Enter cal_InvalidDisplay function");
        // A column index of -1, cast to size_t, would reach far outside the row.
        if (serialColumn < 0) continue;
        std::string value = row[static_cast<size_t>(serialColumn)].value_or("");
        // Stays empty for a listed serial, which turns the delete call below into a no-op.
        std::string toDelete;
        if (value.empty()) {
            agentLog(AgentTag::Bare, "[SQLite] insert Empty data");
            toDelete = "Empty";
        } else if (std::find(listedSerials.begin(), listedSerials.end(), value) == listedSerials.end()) {
            agentLog(AgentTag::Bare, "[SQLite] insert invalid MNT List");
            toDelete = value;
        }
        deleteDisplayToSQLite(toDelete);
    }
}

// Counts rows, not distinct displays: serials A, A, NULL and an empty one give 2.
int CSQLiteDB::CheckDisplayList() {
    const char* sql = "SELECT display_serial_no FROM display;";
    SqlResult r = sqlRetry(
        30, 100,
        [&] {
            agentLog(AgentTag::Bare, "%s:CheckDisplayList", sql);
            return sqlExecOnce({sql, {}});
        },
        [](int, const SqlResult& res) {
            agentLog(AgentTag::Bare, "SQL error: %s // Return : %d\n:CheckDisplayList", res.error.c_str(), res.code);
        });
    int counted = 0;
    int serialColumn = columnIndex(r, "display_serial_no");
    // Row callback DisplayCount, once per row.
    for (const SqlRow& row : r.rows) {
        agentLog(AgentTag::Bare, "[Halvex] Enter DisplayCount function");
        if (serialColumn < 0) continue;
        const std::optional<std::string>& v = row[static_cast<size_t>(serialColumn)];
        // The optional is tested first because a NULL column has no string to look into.
        if (v && !v->empty()) {
            ++counted;
            agentLog(AgentTag::Bare, "DisplayCount:%s", v->c_str());
        }
    }
    return counted;
}
