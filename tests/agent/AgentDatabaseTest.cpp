// The settings database access of the agent on a real database file.

#include "AgentTestSupport.h"
#include "DatabaseHolder.h"

#include "CClientMutex.h"
#include "CSQLiteDB.h"
#include "SocketMsg.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Each test starts on a fresh installation with the schema loaded and the agent's connection open.
// Calls on db go through the agent's own methods, exec() uses the same global connection directly,
// and install.query() opens a separate read-only connection, so it sees only what has been
// committed.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: activate() points the configuration at this install, and the database
        // file has to exist before OpenDB(), which does not create a missing one.
        install.activate();
        install.createDatabase();
        ASSERT_EQ(0, db.OpenDB());
    }
    // Runs before the members are destroyed, so the connection is closed while its folder still
    // exists.
    void TearDown() override { CSQLiteDB::CloseDB(); }

    // Prepares or changes rows without the agent's methods. The text may hold several statements
    // separated by semicolons. A failed ASSERT here ends only this helper; the test that called it
    // runs on.
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(g_pSQLite, sql.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
    }

    // Declared before db and so destroyed after it: the folder goes last.
    AgentTestInstall install;
    CSQLiteDB db;
};

// Reads byte by byte, so nothing behind the newline is consumed and the next call starts at the
// next line. The newline stays in the result. It blocks until a line is complete or the other end
// closes, which gives the partial or empty text read so far.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

}  // namespace

TEST(DatabaseOpen, MissingDatabaseIsNotCreated) {
    AgentTestInstall install;
    install.activate();
    CSQLiteDB db;
    testing::internal::CaptureStderr();
    // 6 is the result both for a missing file and, in a later test, for a file that is no
    // database.
    EXPECT_EQ(6, db.OpenDB());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[ERROR]\tsqlite3 init_open error. Can't open database"));
    EXPECT_FALSE(g_file_test(install.dbPath.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(nullptr, g_pSQLite);
}

// A database that another program is writing when the agent starts is busy, not broken: the
// agent opens it and goes on.
TEST(DatabaseOpen, DatabaseBeingWrittenOpens) {
    AgentTestInstall install;
    install.activate();
    install.createDatabase();
    sqlite3* writer = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(install.dbPath.c_str(), &writer));
    // EXCLUSIVE takes the write lock at once, without waiting for a first write, so the database
    // is already busy when OpenDB() runs.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr));
    CSQLiteDB db;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, db.OpenDB());
    testing::internal::GetCapturedStderr();
    // The writer has to let go before the update below, which then shows that a connection opened
    // during the lock is fully usable.
    sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(1, db.UpdateModelNameToSQLite("after"));
    CSQLiteDB::CloseDB();
}

TEST(DatabaseOpen, FileThatIsNoDatabaseFails) {
    AgentTestInstall install;
    install.activate();
    // Opening alone would not notice this text, since SQLite reads a file's header only when it
    // first needs it. The 6 below therefore also shows that OpenDB() reads from the file.
    g_file_set_contents(install.dbPath.c_str(), "this is not a database at all, just some text......", -1, nullptr);
    CSQLiteDB db;
    testing::internal::CaptureStderr();
    EXPECT_EQ(6, db.OpenDB());
    testing::internal::GetCapturedStderr();
}

TEST_F(DatabaseTest, ScanRangeIsReadFromMntScan) {
    // A range is written first_last: "1_16" gives 1 and 16 with result 1, and equal ends such as
    // "5_5" are accepted. A reversed range, a missing start, a missing underscore, NULL or a part
    // that is no number gives -1, -1 and result 0.
    struct Case {
        const char* value;  // nullptr: NULL
        int first, last, result;
    } cases[] = {{"1_16", 1, 16, 1}, {"5_5", 5, 5, 1},    {"16_1", -1, -1, 0}, {"_16", -1, -1, 0},
                 {"116", -1, -1, 0}, {nullptr, -1, -1, 0}, {"3_x", -1, -1, 0}};
    for (const Case& c : cases) {
        exec(c.value ? std::string("UPDATE player_ui SET mnt_scan='") + c.value + "';" : "UPDATE player_ui SET mnt_scan=NULL;");
        // 99 is neither an expected bound nor the failure value -1, so a call that left its
        // outputs untouched would be noticed.
        int first = 99, last = 99;
        testing::internal::CaptureStderr();
        int result = db.getMNTScanFromSQLite(first, last);
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.value ? c.value : "NULL");
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
    }
    // A table without any row has to behave like an unusable value, again writing -1 to both
    // outputs.
    exec("DELETE FROM player_ui;");
    int first = 0, last = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, db.getMNTScanFromSQLite(first, last));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, first);
    EXPECT_EQ(-1, last);
}

TEST_F(DatabaseTest, PlayerUiNullCellsReadAsZero) {
    // NULL goes into text and number columns alike; the three filled columns show that real values
    // in the same row still come through.
    exec("UPDATE player_ui SET player_id=NULL, orientation=NULL, static_ip_address=NULL, ewf_mode=NULL, "
         "manager_ip='10.1.2.3', connection_mode=1, rtc_enable=7;");
    ASSERT_EQ(1, db.getUIDBfromSQLite());
    EXPECT_EQ("0", db.m_stUIInfo.strCol0);
    EXPECT_EQ(0, db.m_stUIInfo.nOrientation);
    EXPECT_EQ("0", db.m_stUIInfo.strStaticIp);
    EXPECT_EQ(0, db.m_stUIInfo.nEwfMode);
    EXPECT_EQ("10.1.2.3", db.m_stUIInfo.strManagerIP);
    EXPECT_EQ(1, db.m_stUIInfo.nConnectionMode);
    // No other column is set to 7 here, so this value can only have come from rtc_enable.
    EXPECT_EQ(7, db.m_stUIInfo.nCol16);
}

TEST_F(DatabaseTest, StoredUuidDecidesFirstRun) {
    testing::internal::CaptureStderr();
    // Both "no row yet" and "row with a deleted uuid" give "NONE"; only the log line tells them
    // apart, which is why the log is checked each time.
    EXPECT_EQ("NONE", db.getUUIDfromSQLite());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("it is the first execution"));
    for (const char* deleted : {"'0'", "''", "NULL"}) {
        // Clearing the table first leaves exactly one row, so an earlier round's row cannot decide
        // the answer.
        exec("DELETE FROM player_qj; INSERT INTO player_qj (uuid) VALUES (" + std::string(deleted) + ");");
        testing::internal::CaptureStderr();
        EXPECT_EQ("NONE", db.getUUIDfromSQLite()) << deleted;
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("your UUID is deleted"));
    }
    exec("DELETE FROM player_qj; INSERT INTO player_qj (uuid) VALUES ('4C4C4544-0042');");
    EXPECT_EQ("4C4C4544-0042", db.getUUIDfromSQLite());
}

// Outside texts (manager address, display serials and IC data, names) reach SQLite only as bound
// values: they are stored byte for byte and never change what a statement does.
TEST_F(DatabaseTest, HostileTextsAreStoredUnchanged) {
    // The texts cover quotes that would end an SQL literal, printf directives, multi-byte UTF-8,
    // control characters and an embedded NUL. The last one needs its explicit length (3 + 1 + 6 =
    // 10), because construction from the pointer alone would stop after "nul".
    const std::string texts[] = {
        "'; DROP TABLE display; --", "a'b\"c", "1'); DELETE FROM manager; --", "%s%n%x", "x' OR '1'='1",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "line\nbreak\r", std::string("nul\0inside", 10)};
    testing::internal::CaptureStderr();
    for (const std::string& t : texts) {
        // Leaves display and manager empty, so after the inserts each holds one row and the join
        // below yields 1 x 1 x 1 rows.
        exec("DELETE FROM display; DELETE FROM manager;");
        db.insertDisplayToSQLite(t, t, t, t, -1, -1, t);
        db.updateDisplayICDataToSQLite(t, t, t);
        EXPECT_EQ(1, db.CheckDisplay(t));
        EXPECT_EQ(1, db.CheckDisplayICData(t));
        // The lookup has to compare the whole serial: one more character must not match.
        EXPECT_EQ(0, db.CheckDisplay(t + "x"));
        db.insertManagerIPToSQLite(t);
        EXPECT_EQ(1, db.checkManagerIP(t));
        ASSERT_EQ(1, db.UpdatePlayerNameToSQLite(t));

        sqlite3_stmt* stmt = nullptr;
        // Read back by a plain prepared statement on the same connection, so the check does not
        // depend on the agent's own reading methods.
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(g_pSQLite,
                                                "SELECT d.display_serial_no, d.model_name, d.cmdBody, d.setid, m.ip_address, "
                                                "p.player_name FROM display d, manager m, player_ui p;",
                                                -1, &stmt, nullptr));
        ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
        for (int c = 0; c < 6; ++c) {
            // The length comes from sqlite3_column_bytes; a search for the terminator would cut
            // the text with the embedded NUL.
            std::string stored(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
            EXPECT_EQ(t, stored) << "column " << c;
        }
        // No second row: none of the three tables gained one.
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt));
        sqlite3_finalize(stmt);
    }
    testing::internal::GetCapturedStderr();
    // The single player_ui row is still there after all the texts, so none of them ran as SQL
    // against it.
    EXPECT_EQ(std::vector<std::string>{"1"}, install.query("SELECT count(*) FROM player_ui;"));
}

TEST_F(DatabaseTest, DisplayRowsAreCountedAndCleanedUp) {
    // Five rows, of which three have a usable serial. The empty and the NULL serial are not
    // counted, hence the 3 below.
    exec("INSERT INTO display (display_serial_no) VALUES ('U|1'), ('U|2'), (''), (NULL), ('U|3');");
    testing::internal::CaptureStderr();
    EXPECT_EQ(3, db.CheckDisplayList());

    db.deleteDisplayToSQLite("");  // deletes nothing
    EXPECT_EQ(std::vector<std::string>{"5"}, install.query("SELECT count(*) FROM display;"));
    db.deleteDisplayToSQLite("Empty");  // the rows with an empty serial
    EXPECT_EQ(std::vector<std::string>{"4"}, install.query("SELECT count(*) FROM display;"));

    // The argument is the list of serials to keep: U|1 and U|3 go, U|2 stays, and the row with the
    // NULL serial is left alone.
    db.DeleteInvalidDisplay({"U|2"});
    // SQLite sorts NULL before any text, so that row comes first.
    EXPECT_EQ((std::vector<std::string>{"<NULL>", "U|2"}),
              install.query("SELECT display_serial_no FROM display ORDER BY display_serial_no;"));
    // An empty keep list removes the remaining U|2, but still not the NULL row.
    db.DeleteInvalidDisplay({});
    EXPECT_EQ((std::vector<std::string>{"<NULL>"}), install.query("SELECT display_serial_no FROM display;"));
    testing::internal::GetCapturedStderr();
}

TEST_F(DatabaseTest, DiagnosisAndSetIdUpdatesTouchOnlyTheirRow) {
    testing::internal::CaptureStderr();
    db.insertDisplayToSQLite("M1", "U|1", "0", "0", -1, -1, "1");
    db.insertDisplayToSQLite("M2", "U|2", "0", "0", -1, -1, "2");
    // Sets the flag on both rows, so that the 0 expected below proves that each update cleared it
    // on its own row.
    exec("UPDATE display SET has_Read='1';");
    db.updateDiagnosisToSQLite("U|2", 1, 47, "OK", "0", 3, 4, 5, 6, 7, 8, "2");
    db.updateDisplaySetIDToSQLite("U|1", "NEWMODEL", "1");
    testing::internal::GetCapturedStderr();
    // U|1 has only its model changed and keeps its fan value of -1, while U|2 gets fan 1 and
    // temperature 47 and keeps model M2. Joining with || gives NULL if any part is NULL, so a
    // missing value would show up as "<NULL>".
    EXPECT_EQ((std::vector<std::string>{"U|1 NEWMODEL -1 0 0", "U|2 M2 1 47 0"}),
              install.query("SELECT display_serial_no||' '||model_name||' '||fan||' '||temperature||' '||has_Read "
                            "FROM display ORDER BY display_serial_no;"));
    // The values 3 to 8 are all different, so two swapped columns would break the expected order.
    EXPECT_EQ(std::vector<std::string>{"OK 3 4 5 6 7 8 display"},
              install.query("SELECT SelfDiagnosis||' '||okTemp||' '||panel||' '||power||' '||BLU||' '||crntBLU||' '||"
                            "valueBLU||' '||display_name FROM display WHERE display_serial_no='U|2';"));
}

TEST_F(DatabaseTest, ManagerRowAndReadManagerIpLines) {
    int pair[2];
    // Stands in for the connection to the UI: the agent writes to pair[0] and the test reads what
    // arrives at pair[1].
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    replaceUISocket(pair[0]);

    testing::internal::CaptureStderr();
    EXPECT_EQ(1, db.isEmptyManagerIdx());
    db.insertManagerIPToSQLite("192.168.0.10");
    // The line has to be sent by the insert itself. Reading it here also empties the socket, so
    // the next read can only find the line of the next change.
    EXPECT_EQ("ReadManagerIP\n", readLine(pair[1]));
    EXPECT_EQ(0, db.isEmptyManagerIdx());
    EXPECT_EQ(1, db.checkManagerIP("192.168.0.10"));
    // This address is a prefix of the stored one, so the check fails if only the beginning is
    // compared.
    EXPECT_EQ(0, db.checkManagerIP("192.168.0.1"));

    // With the flag at 1 beforehand, the 0 below shows that the update reset it while manager_idx
    // stayed 1.
    exec("UPDATE manager SET has_Read='1';");
    db.updateManagerIPToSQLite("192.168.0.10");
    EXPECT_EQ("ReadManagerIP\n", readLine(pair[1]));
    EXPECT_EQ(std::vector<std::string>{"1 192.168.0.10 0"},
              install.query("SELECT manager_idx||' '||ip_address||' '||has_Read FROM manager;"));

    // A failing insert pair leaves the old row in place and still tells the UI.
    exec("CREATE TRIGGER no_insert BEFORE INSERT ON manager BEGIN SELECT RAISE(FAIL, 'refused'); END;");
    // The insert is refused only after the old row's delete, and RAISE(FAIL) undoes no earlier
    // statement. The old address can therefore survive only if both run as one transaction that is
    // rolled back.
    db.insertManagerIPToSQLite("10.0.0.5");
    EXPECT_EQ("ReadManagerIP\n", readLine(pair[1]));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[ERROR]\tManger IP insert DB - SQL error: refused"));
    EXPECT_EQ(std::vector<std::string>{"192.168.0.10"}, install.query("SELECT ip_address FROM manager;"));

    // Detaches the socket from the agent, so that later tests do not write to this pair.
    replaceUISocket(-1);
    ::close(pair[1]);
}

TEST_F(DatabaseTest, DeviceRowReplaceIsAllOrNothing) {
    // One row with a uuid, which the insert has to replace, and one with NULL, which it has to
    // leave in place.
    exec("INSERT INTO player_qj (uuid, cpu_usage) VALUES ('OLD', 1), (NULL, 2);");
    db.m_stDeviceInfo.strUUID = "NEW";
    // The array counts from 0 and the columns from 1, so index 3 ends up in ch04_resolution_hor.
    db.m_stDeviceInfo.nChannelHor[3] = 1920;
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, db.insertDeviceInfoToSQLite());
    EXPECT_EQ((std::vector<std::string>{"<NULL>", "NEW"}), install.query("SELECT uuid FROM player_qj ORDER BY uuid;"));
    EXPECT_EQ(std::vector<std::string>{"1920 0"},
              install.query("SELECT ch04_resolution_hor||' '||has_read FROM player_qj WHERE uuid='NEW';"));

    exec("CREATE TRIGGER no_insert BEFORE INSERT ON player_qj BEGIN SELECT RAISE(FAIL, 'refused'); END;");
    // With inserts now refused, the replacement fails and returns 0. The row NEW has to be still
    // there afterwards, so its delete must have been undone.
    db.m_stDeviceInfo.strUUID = "NEWER";
    EXPECT_EQ(0, db.insertDeviceInfoToSQLite());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<std::string>{"<NULL>", "NEW"}), install.query("SELECT uuid FROM player_qj ORDER BY uuid;"));
}

TEST_F(DatabaseTest, NicRowsFollowTheCardList) {
    // The service name identifies a card: the calls below with the same name change one row and
    // add no second one. The quotes in the connection name have to be stored as they are.
    stNICInfo nic;
    nic.strServiceName = "{GUID-1}";
    nic.strConnectionName = "Wired 'one'";
    nic.strDescription = "Intel";
    nic.nActive = 1;
    EXPECT_EQ(1, db.updateNicTable(nic));  // inserted
    EXPECT_EQ(std::vector<std::string>{"{GUID-1} Wired 'one' 1 0"},
              install.query("SELECT service_name||' '||connection_name||' '||active||' '||selected FROM list_nic;"));
    nic.nActive = 0;
    EXPECT_EQ(1, db.updateNicTable(nic));  // changed: active 0
    EXPECT_EQ(std::vector<std::string>{"0"}, install.query("SELECT active FROM list_nic;"));
    // No card has been selected yet, which reads as an empty string.
    EXPECT_EQ("", db.getSelectedNIC());
    nic.nActive = 2;
    db.updateNicTable(nic);
    // Selects the card by its service name; from here on getSelectedNIC() returns it.
    EXPECT_EQ(1, db.setDefaultNICActive("{GUID-1}"));
    EXPECT_EQ("{GUID-1}", db.getSelectedNIC());
    // Empties the whole table, the selected card included.
    EXPECT_EQ(1, db.initNicTable());
    EXPECT_EQ(std::vector<std::string>{"0"}, install.query("SELECT count(*) FROM list_nic;"));
}

TEST_F(DatabaseTest, SchemaUpgradeAddsMissingColumnsOnce) {
    // The fixture's database is already complete, so it is closed and deleted first. In the
    // existing file the CREATE TABLE statements below would fail and createDatabase() would throw.
    CSQLiteDB::CloseDB();
    ::unlink(install.dbPath.c_str());
    // An older layout with fewer columns and mostly without types. The order of the columns
    // counts, because the checks below look at positions.
    install.createDatabase(
        "CREATE TABLE player_ui (a, b, c, orientation, timezone_idx, ip_mode, static_ip_address, static_subnet, "
        "static_gateway, static_dns, k, l, m, n, o, ewf_mode, q, player_name, model_name, sw_version);"
        "CREATE TABLE player_qj (uuid, cpu_usage, storage_size, storage_free, resolution_hor, resolution_ver, "
        "dhcp_ip_address, dhcp_subnet, dhcp_gateway, dhcp_dns, mac_address, has_read, error_code);"
        "CREATE TABLE display (display_serial_no, display_name, model_name, fan, panel, setid, has_Read);"
        "CREATE TABLE manager (manager_idx, ip_address, has_Read);"
        "CREATE TABLE list_nic (service_name, connection_name, description, active, selected);"
        "CREATE TABLE playlog (log_idx INTEGER PRIMARY KEY);"
        "INSERT INTO player_ui (a) VALUES ('x');");
    ASSERT_EQ(0, db.OpenDB());
    // Lists the columns in table order as "name type". ALTER TABLE appends, so back() is the
    // column added last.
    auto columns = [&](const char* table) {
        return install.query(std::string("SELECT name||' '||type FROM pragma_table_info('") + table + "');");
    };
    upgradeDBSchema();
    std::vector<std::string> display = columns("display");
    // 7 columns before and 10 added make 17. The old ones fill positions 0 to 6, so temperature at
    // 9 is the third one added.
    EXPECT_EQ(17u, display.size());
    EXPECT_EQ("temperature", display[9].substr(0, 11));
    EXPECT_EQ("cmdBody VARCHAR(1024)", display.back());
    EXPECT_EQ("mnt_scan VARCHAR(20)", columns("player_ui").back());
    // 13 old columns and 13 added ones.
    EXPECT_EQ(26u, columns("player_qj").size());
    EXPECT_EQ("channel VARCHAR(10)", columns("playlog").back());
    // Existing columns keep their place; only the name is compared, "orientation" being 11
    // characters long.
    EXPECT_EQ("orientation", columns("player_ui")[3].substr(0, 11));

    // A snapshot of four tables: a second upgrade has to find nothing missing and leave them
    // exactly as they are.
    auto before = std::make_tuple(columns("player_ui"), columns("player_qj"), columns("display"), columns("playlog"));
    upgradeDBSchema();
    EXPECT_EQ(before, std::make_tuple(columns("player_ui"), columns("player_qj"), columns("display"), columns("playlog")));
    // Adding a column that exists, or one to a table that does not, reports 0.
    EXPECT_EQ(0, db.addColumnToSQLite("display", "cmdBody", "VARCHAR(1024)"));
    EXPECT_EQ(0, db.addColumnToSQLite("no_such_table", "x", "INTEGER"));
}

// Another process that holds the database write-locked: every try fails, the failure is logged
// after each try, and the statement reports 0 without waiting for ever.
TEST_F(DatabaseTest, DatabaseLockedByAnotherProcessFailsAfterRetries) {
    DatabaseHolder holder(install.dbPath);
    ASSERT_TRUE(holder.held);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, db.UpdateModelNameToSQLite("blocked"));
    EXPECT_EQ(0, db.UpdateEWFStateToSQLite(1));
    std::string log = testing::internal::GetCapturedStderr();
    size_t count = 0;
    // Counts the occurrences, each search starting one character behind the last find. Five log
    // lines mean five tries.
    for (size_t p = log.find("UpdateModelNameToSQLite - SQL error: database is locked"); p != std::string::npos;
         p = log.find("UpdateModelNameToSQLite - SQL error: database is locked", p + 1))
        ++count;
    EXPECT_EQ(5u, count);
    EXPECT_NE(std::string::npos, log.find("[ERROR]\tUpdateEWFStateToSQLite (4) - SQL error: database is locked"));
    holder.release();
    // The failed tries leave the connection usable: once the lock is gone the same statement
    // succeeds.
    EXPECT_EQ(1, db.UpdateModelNameToSQLite("free"));
    EXPECT_EQ(std::vector<std::string>{"free"}, install.query("SELECT model_name FROM player_ui;"));
}

// The named lock is shared with other processes: a locked statement waits until the other
// holder lets go, so the other's write comes first.
TEST_F(DatabaseTest, ClientMutexHeldByAnotherProcessMakesStatementsWait) {
    std::string lockPath = CClientMutex::instance().path();
    // Two pipes fix the order: through ready the child tells that it holds the lock, through go
    // the test lets it write and release.
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    pid_t child = fork();
    if (child == 0) {
        // The child opens the file itself, because a flock belongs to the open file: a descriptor
        // inherited over fork would share the agent's lock.
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(go[0], &c, 1) != 1) _exit(1);
        // A connection of its own, since an SQLite connection must not be used across a fork.
        sqlite3* other = nullptr;
        sqlite3_open(install.dbPath.c_str(), &other);
        sqlite3_exec(other, "UPDATE player_ui SET model_name='other';", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        flock(fd, LOCK_UN);
        // _exit leaves at once, so the child neither returns into the test program nor runs its
        // exit handlers.
        _exit(0);
    }
    char c;
    // Without this wait the agent could take the lock before the child does.
    ASSERT_EQ(1, read(ready[0], &c, 1));
    // On a thread of its own, because the call blocks until the child lets go, and the child needs
    // the go byte from this thread.
    std::thread agent([&] { db.UpdateModelNameToSQLite("agent"); });
    c = 'g';
    ASSERT_EQ(1, write(go[1], &c, 1));
    agent.join();
    int status = 0;
    waitpid(child, &status, 0);
    // The child wrote 'other' while holding the lock, so the agent's value is the last one only if
    // its statement waited.
    EXPECT_EQ(std::vector<std::string>{"agent"}, install.query("SELECT model_name FROM player_ui;"));
}

namespace {

// Another holder of the lock file: an open file of its own, which flock keeps apart from the
// agent's exactly as it keeps another process apart.
class OtherHolder {
public:
    // O_CREAT lets it work before the agent has made the file. LOCK_EX without LOCK_NB waits until
    // the lock is free.
    explicit OtherHolder(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(0, flock(m_fd, LOCK_EX));
    }
    // Closing the only descriptor of this open file also drops its flock.
    ~OtherHolder() { ::close(m_fd); }

private:
    int m_fd;
};

}  // namespace

// A holder that keeps the lock: the wait ends at its deadline (logged) and reports failure.
// Cancelled waits (the agent's end) fail at once without that line. A lock file that cannot be
// opened at first is opened at a later wait, and from then on other holders count again.
TEST(ClientMutex, WaitsEndAtTheDeadlineOrWhenCancelled) {
    using namespace std::chrono_literals;
    AgentTestInstall install;
    install.activate();
    std::string path = CClientMutex::defaultPath();
    {
        CClientMutex lock(path, 200ms);
        OtherHolder other(path);
        testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lock.lock());
        // Only the lower bound is checked: a busy machine may take longer, but the wait must not
        // end early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_NE(std::string::npos,
                  testing::internal::GetCapturedStderr().find("[ERROR]\tClientMutex is not free after 200 ms"));
    }
    {
        CClientMutex lock(path, CClientMutex::kWaitLimit);
        OtherHolder other(path);
        testing::internal::CaptureStderr();
        // Starts as true, so the check below also fails if the thread never stored a result.
        bool taken = true;
        std::thread waiter([&] { taken = lock.lock(); });
        // May come before or after the thread has begun to wait; lock() has to fail in both cases.
        lock.cancelWaits();
        waiter.join();
        EXPECT_FALSE(taken);
        // The cancellation lasts: a later wait fails too, and the log check shows that neither ran
        // to its deadline.
        EXPECT_FALSE(lock.lock());
        EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("is not free"));
    }
    {
        // The folder does not exist yet, so the lock file cannot be opened.
        std::string folder = install.root + "/late";
        testing::internal::CaptureStderr();
        CClientMutex lock(folder + "/ClientMutex", 200ms);
        ASSERT_TRUE(lock.lock());  // this program's threads are still kept apart
        lock.unlock();
        ASSERT_EQ(0, g_mkdir(folder.c_str(), 0700));
        {
            // Creates the lock file in the new folder and holds it. The lock() below can fail only
            // if it has opened the file by then.
            OtherHolder other(folder + "/ClientMutex");
            EXPECT_FALSE(lock.lock());
        }
        EXPECT_TRUE(lock.lock());
        lock.unlock();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, log.find("ClientMutex: cannot open"));
        EXPECT_NE(std::string::npos, log.find("is usable again"));
    }
}

// A statement whose lock is not taken in time fails unrun, with its own failure log; nothing of
// it reaches the database.
TEST(ClientMutex, StatementsFailUnrunAtTheDeadline) {
    AgentTestInstall install;
    // The short limit has to be set before activate(), which reloads the mutex, and is removed
    // right after it so that later installs get the usual one.
    g_setenv("VITREL_TEST_CLIENT_MUTEX_WAIT_MS", "100", TRUE);
    install.activate();
    g_unsetenv("VITREL_TEST_CLIENT_MUTEX_WAIT_MS");
    install.createDatabase();
    CSQLiteDB db;
    ASSERT_EQ(0, db.OpenDB());
    // Taken only after OpenDB(), so opening is not held up and just the statements below run into
    // the deadline.
    OtherHolder other(CClientMutex::instance().path());
    struct Case {
        const char* name;
        std::function<int()> run;   // the operation's result
        const char* failureLog;
        const char* check;          // SQL whose first column must read "unchanged"
    };
    // The checks have no ELSE, so a changed database reads as "<NULL>" instead of "unchanged". The
    // second case returns a fixed 0, so there the log and the check decide.
    const Case cases[] = {
        {"update", [&] { return db.UpdateModelNameToSQLite("changed"); },
         "[ERROR]\tUpdateModelNameToSQLite - SQL error: ClientMutex was not taken",
         "SELECT CASE WHEN model_name = '' THEN 'unchanged' END FROM player_ui;"},
        {"delete and insert",
         [&] {
             db.insertManagerIPToSQLite("10.1.2.3");
             return 0;
         },
         "[ERROR]\tManger IP insert DB - SQL error: ClientMutex was not taken",
         "SELECT CASE WHEN count(*) = 0 THEN 'unchanged' END FROM manager;"},
        {"schema", [&] { return db.addColumnToSQLite("playlog", "late_column", "INTEGER"); }, "is not free",
         "SELECT CASE WHEN count(*) = 0 THEN 'unchanged' END FROM pragma_table_info('playlog') "
         "WHERE name = 'late_column';"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, c.run());
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(c.failureLog));
        // query() does not take the named lock, so it can read while the other holder still has
        // it.
        EXPECT_EQ(std::vector<std::string>{"unchanged"}, install.query(c.check));
    }
    CSQLiteDB::CloseDB();
}
