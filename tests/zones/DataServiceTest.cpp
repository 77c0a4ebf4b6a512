// The data-service zone and its REST client against a data server inside the test, and the
// player's reads of the settings database: the exact registration, the key, the value request
// with its encoded query, failures and their fall-backs, the key shared between zones of one
// server, and the identity with its fall-back values.
#include "CDataService.h"
#include "DataServiceItems.h"
#include "DataServiceKeys.h"
#include "DocumentRecords.h"
#include "FakeHttpServer.h"
#include "PlayerDbReader.h"
#include "RawHttpServer.h"
#include "RestClient.h"
#include "VirtualClock.h"

#include <platform/Config.h>

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A data folder with its configuration and a settings database made from the agent's schema.
class SettingsDatabase {
public:
    SettingsDatabase()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/vitrel-ds-XXXXXX";
        m_root = mkdtemp(name);
        // The folder is made but not the database, so a test can also look at a player whose file
        // does not exist yet.
        std::filesystem::create_directories(m_root + "/data/DB");
        // The unnamed stream is closed at the end of this statement, so the configuration is on
        // disk before it is reloaded below.
        std::ofstream(m_root + "/vitrel.conf") << "[Vitrel Player]\nData_Dir=" << m_root << "/data\n";
        setenv("VITREL_CONFIG", (m_root + "/vitrel.conf").c_str(), 1);
        // Settings read by an earlier test would still name that test's folder, so they are read
        // again once the variable points here.
        platform::Config::reload();
    }
    ~SettingsDatabase()
    {
        std::filesystem::remove_all(m_root);
    }
    std::string path() const { return m_root + "/data/DB/Pavelo.db"; }
    // Runs SQL on the file (made from the schema on first use).
    void run(const std::string& sql)
    {
        sqlite3* db = nullptr;
        // sqlite3_open creates a missing file, so the database comes into being with the first
        // run(). A failed ASSERT leaves this method but not the calling test.
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        if (!m_made) {
            // The agent's own schema is used, so the player's reads are tested against the tables
            // the agent really makes. VITREL_SOURCE_DIR has to be set in the environment.
            std::ifstream in(std::string(std::getenv("VITREL_SOURCE_DIR")) + "/agent/core/schema.sql");
            std::stringstream schema;
            schema << in.rdbuf();
            ASSERT_EQ(sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            m_made = true;
        }
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

private:
    std::string m_root;
    // Keeps the schema to the first run() of this object; later calls find the tables in place.
    bool m_made = false;
};

// The steps build on one another in a single database: no file, no rows, blank values, a real
// UUID, and at last a dropped table. Their order cannot be changed.
TEST(PlayerDatabase, ValuesNoneAndFallBacks)
{
    SettingsDatabase settings;
    {
        // No file: the callers' fall-backs.
        testing::internal::CaptureStderr();
        PlayerDbReader reader;
        EXPECT_EQ(reader.Open(), PlayerDbReader::kOpenFailed);
        EXPECT_EQ(RestClient::GetPlayerName(), "NullPlayer");
        EXPECT_EQ(RestClient::GetModelName(), "NullModel");
        // The text after "FAIL-" is left out of the check; the prefix is what marks a serial
        // number that could not be read.
        EXPECT_EQ(RestClient::GetSerialNo().rfind("FAIL-", 0), 0u);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERROR]\tsqlite3 init_open error. Can't open database: "),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(settings.path())) << "the reader never creates the file";
    }
    // This call creates the file. The delete is needed because the schema puts a row into
    // player_ui, while player_qj starts without one.
    settings.run("DELETE FROM player_ui;");
    {
        // Tables without rows: NONE, and the first-execution line for the UUID.
        testing::internal::CaptureStderr();
        PlayerDbReader reader;
        ASSERT_EQ(reader.Open(), 0);
        EXPECT_EQ(reader.GetPlayerName(), "NONE");
        EXPECT_EQ(reader.GetModelName(), "NONE");
        EXPECT_EQ(reader.GetUUID(), "NONE");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("ZN Player started ..."), std::string::npos);
        EXPECT_NE(log.find("[STATUS]\tSince installation, it is the first execution. UUID will be detected..."),
                  std::string::npos);
        EXPECT_EQ(RestClient::GetSerialNo(), "NONE") << "four characters are kept";
    }
    // The model '0' and the empty UUID are stored values that still count as none, while the
    // quotes in the player name have to come back unchanged.
    settings.run("INSERT INTO player_ui (player_name, model_name) VALUES ('Lobby \"1\"', '0');"
                 "INSERT INTO player_qj (uuid) VALUES ('');");
    {
        testing::internal::CaptureStderr();
        PlayerDbReader reader;
        ASSERT_EQ(reader.Open(), 0);
        EXPECT_EQ(reader.GetPlayerName(), "Lobby \"1\"");
        EXPECT_EQ(reader.GetModelName(), "NONE");
        EXPECT_EQ(reader.GetUUID(), "NONE");
        // A row with a blank UUID logs another line than a table without rows, although both give
        // NONE.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[STATUS]\tyour UUID is deleted. UUID will be detected..."),
                  std::string::npos);
    }
    settings.run("UPDATE player_qj SET uuid = '4C4C4544-0042';");
    EXPECT_EQ(RestClient::GetSerialNo(), "4C4C4544-0042");
    // A statement that fails gives an empty value.
    settings.run("DROP TABLE player_ui;");
    // Open still succeeds, as the file is there. The query is what fails, and it gives an empty
    // text, not NONE.
    PlayerDbReader reader;
    ASSERT_EQ(reader.Open(), 0);
    EXPECT_EQ(reader.GetModelName(), "");
}

// The agent writes while the player reads: the reader waits for the write instead of giving up.
TEST(PlayerDatabase, ABusyDatabaseIsWaitedFor)
{
    SettingsDatabase settings;
    settings.run("UPDATE player_ui SET player_name = 'Old';");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(settings.path().c_str(), &writer), SQLITE_OK);
    // The exclusive transaction is open before the reader starts, so the reader is sure to meet
    // the lock and not to win a race.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE player_ui SET player_name = 'New';", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The writer's transaction lasts a moment, as an agent's write does.
    std::thread commit([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
    });
    PlayerDbReader reader;
    ASSERT_EQ(reader.Open(), 0);
    // "New" can only be read after the commit. "Old" would mean a read past the lock, and any
    // other text that the reader gave up.
    EXPECT_EQ(reader.GetPlayerName(), "New");
    // The thread uses the writer's connection, so it has to end before the connection is closed.
    commit.join();
    sqlite3_close(writer);
}

TEST(RestClientTexts, RegistrationBodyKeyQueryAndValue)
{
    // The quote, the backslash and the line feed each need an escape in JSON, so these values show
    // that the texts are escaped and not just pasted in.
    RestClient::Identity id{"Lobby \"A\"\\1", "SN-1", "10.0.0.5", "00:11:22:33:44:55", "Model\n2"};
    const std::string body = RestClient::registrationBody(id);
    // The body is compared byte for byte, uneven spaces included. It ends with a zero byte that
    // belongs to its length, added as a counted string because a literal would end there.
    EXPECT_EQ(body, std::string("{\"playerName\":\"Lobby \\\"A\\\"\\\\1\", \"serialNo\": \"SN-1\", \"playerIP\":\"10.0.0.5\", "
                                "\"playerMac\":\"00:11:22:33:44:55\", \"modelName\":\"Model\\n2\"}") +
                        std::string(1, '\0'));

    // A key is taken only when it is the first member and its closing quote is there. The row
    // 1234567" has a quote in the eighth place, just where {"key":" ends, and still gives nothing,
    // so the text before it is compared too.
    struct KeyCase {
        const char* reply;
        const char* key;
    } keys[] = {{"{\"key\":\"abc-123\"}", "abc-123"}, {"{\"key\":\"\"}", ""}, {"{\"k\":1}", ""},
                {"{\"key\":\"no end", ""},        {"1234567\"", ""},    {"{\"id\":\"x\",\"key\":\"y\"}", ""}};
    for (const KeyCase& c : keys)
        EXPECT_EQ(RestClient::keyFromReply(c.reply), c.key) << c.reply;

    // The ampersand and the equals sign must be encoded, or the table name t&x=y would be read as
    // a further parameter.
    EXPECT_EQ(RestClient::valueObject("k 1/+", "t&x=y", "a,b"),
              "zenthar/rest/dataValue?key=k%201%2F%2B&dataTable=t%26x%3Dy&dataColumns=a%2Cb");
    // The path up to "key=" has 27 characters, so with 500 for the key the limit is already
    // passed. The result is empty rather than a request cut short.
    EXPECT_EQ(RestClient::valueObject(std::string(500, 'k'), "t", "c"), "") << "longer than 511 bytes";
    // The accented letter is two bytes in UTF-8 and each is encoded by itself. The hyphen,
    // underscore, dot and tilde stay as they are.
    EXPECT_EQ(RestClient::percentEncode("\xC3\xA9-_.~"), "%C3%A9-_.~");

    // 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF BD, so the
    // text can be laid out.
    EXPECT_EQ(RestClient::valueText("ok\xFF"), "ok\xEF\xBF\xBD");
    // The limit counts characters, not bytes, which is why the length is taken with g_utf8_strlen.
    EXPECT_EQ(g_utf8_strlen(RestClient::valueText(std::string(5000, 'v')).c_str(), -1), RestClient::kMaxValueChars);
}

TEST(RestClientTexts, MacOfTheInterfaceWithExactlyThatAddress)
{
    struct Fake {
        ifaddrs entry{};
        sockaddr_storage address{};
    };
    // The entries point at one another and at their own address, so they must not move. Holding
    // them by pointer lets the vector grow without touching them.
    std::vector<std::unique_ptr<Fake>> list;
    auto add = [&](const char* name, int family, const char* value) {
        auto fake = std::make_unique<Fake>();
        fake->entry.ifa_name = const_cast<char*>(name);
        fake->entry.ifa_addr = reinterpret_cast<sockaddr*>(&fake->address);
        // Linux lists an interface once for its hardware address and again for its IP address. The
        // two entries have nothing but the name in common.
        if (family == AF_PACKET) {
            auto* link = reinterpret_cast<sockaddr_ll*>(&fake->address);
            link->sll_family = AF_PACKET;
            link->sll_halen = 6;
            for (int i = 0; i < 6; ++i)
                link->sll_addr[i] = static_cast<unsigned char>(value[i]);
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&fake->address);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, value, &in->sin_addr);
        }
        // Links the entry before to the new one. The last ifa_next stays null, which ends the
        // list.
        if (!list.empty())
            list.back()->entry.ifa_next = &fake->entry;
        list.push_back(std::move(fake));
    };
    add("eth0", AF_PACKET, "\x0a\x0b\x0c\x0d\x0e\x0f");
    add("eth1", AF_PACKET, "\xaa\xbb\xcc\xdd\xee\xff");
    add("eth0", AF_INET, "10.0.0.12");
    add("eth1", AF_INET, "10.0.0.1");
    EXPECT_EQ(RestClient::macForAddress(&list[0]->entry, "10.0.0.1"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(RestClient::macForAddress(&list[0]->entry, "10.0.0.12"), "0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(RestClient::macForAddress(&list[0]->entry, "10.0.0.2"), "");
}

// Two kinds of time meet here. The zones' timers follow the virtual clock and move with advance(),
// while the requests go over real sockets and need runUntil() to get on.
class DataServiceZone : public testing::Test {
protected:
    void SetUp() override
    {
        // UPDATE is enough for player_ui, which has a row from the schema; player_qj needs an
        // INSERT. The values must be there before a zone registers with them.
        settings.run("UPDATE player_ui SET player_name = 'Lobby', model_name = 'M-100';"
                     "INSERT INTO player_qj (uuid) VALUES ('UUID-0001');");
        CreateDataServiceItems();
    }
    void TearDown() override
    {
        // The zones use the shared service items, so they have to be gone before the items are
        // freed.
        viewers.clear();
        FreeDataServiceItems();
    }

    stDataServiceContent content(const std::string& service = "weather", const std::string& text = "Waiting")
    {
        stDataServiceContent c;
        c.serverIP = "127.0.0.1";
        c.serverPort = static_cast<uint32_t>(server.port());
        c.serviceName = service;
        // The ampersand here and the comma in the column list make the requests of these tests
        // depend on proper encoding.
        c.dataTable = "t&x";
        c.selectColumn = "a,b";
        c.text = text;
        c.duration = 600;
        // In seconds: the tests reach the next refresh by advancing the clock 30000 ms. The
        // duration of 600 keeps the content up through all of them.
        c.refreshTime = 30;
        c.effect = EFFECT_NONE;
        c.fontSize = 30;
        c.font = "DejaVu Sans";
        return c;
    }
    // Builds a zone with one content and starts it. The index picks the slot of the shared items,
    // so two calls with the same index stand for the same zone on successive canvases. The
    // reference is valid until viewers is cleared.
    CDataService& zone(int index, const stDataServiceContent& c)
    {
        auto region = std::make_unique<stRegion>();
        region->type = ZONE_DATASERVICE;
        region->ptrContent = ContentList::make(ContentKind::DataService, 1);
        region->ptrContent.records<stDataServiceContent>()[0] = c;
        region->nContent = 1;
        auto viewer = std::make_unique<CDataService>(host);
        EXPECT_TRUE(viewer->Create({0, 0, 600, 60}));
        // The index has to be set before Init, because a zone can show the last value of its slot
        // as soon as it is set up.
        viewer->SetServiceIndex(index);
        viewer->Init(region.get(), 1.0);
        // Init was given a bare pointer, so the region is kept for the rest of the test.
        regions.push_back(std::move(region));
        viewers.push_back(std::move(viewer));
        return *viewers.back();
    }
    // Tells a zone without lines from one whose line is empty, which the tests expect before a
    // value has come.
    static std::string line(const CDataService& z) { return z.lines().empty() ? "<none>" : z.lines()[0]; }
    static bool idle(const CDataService& z) { return !z.busy(); }

    SettingsDatabase settings;
    FakeHttpServer server;
    VirtualClock clock;
    // Members are destroyed in reverse order, so the zones go before the host and the host before
    // the clock it refers to. Keep the declarations in this order.
    VirtualZoneHost host{clock};
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CDataService>> viewers;
};

TEST_F(DataServiceZone, RegistersTakesTheKeyAndShowsTheValue)
{
    server.answer("/zenthar/rest/player", {200, "{\"key\":\"K 1\"}", "application/json"});
    // The literal is split because the C would otherwise be read as one more hex digit of the
    // escape.
    server.answer("/zenthar/rest/dataValue", {200, "21 \xC2\xB0" "C", "text/plain"});
    testing::internal::CaptureStderr();
    CDataService& z = zone(0, content());
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return z.opened(); }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line(z), "21 \xC2\xB0" "C");
    EXPECT_EQ(z.key(), "K 1");

    // Exactly two requests, the registration and then the value. The test stops on any other
    // number, as both are taken by index below.
    ASSERT_EQ(server.requests().size(), 2u);
    const FakeHttpServer::Request& post = server.requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/zenthar/rest/player");
    const RestClient::Identity identity = RestClient::ReadIdentity();
    EXPECT_EQ(identity.playerName, "Lobby");
    EXPECT_EQ(identity.modelName, "M-100");
    EXPECT_EQ(identity.serialNo, "UUID-0001");
    EXPECT_EQ(post.body, RestClient::registrationBody(identity));
    EXPECT_EQ(post.body.back(), '\0');
    // HTTP header names are case-insensitive, so they are compared that way. A missing header
    // gives a text of its own, so it cannot be taken for an empty one.
    auto header = [](const FakeHttpServer::Request& r, const std::string& name) {
        for (const auto& [n, v] : r.headers)
            if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0)
                return v;
        return std::string("<missing>");
    };
    EXPECT_EQ(header(post, "User-Agent"), "VitrelPlayer");
    EXPECT_EQ(header(post, "Accept"), "application/json");
    EXPECT_EQ(header(post, "ClientType"), "VitrelPlayer");
    EXPECT_EQ(header(post, "Content-Type"), "application/json");
    // The length counts the closing zero byte as well.
    EXPECT_EQ(header(post, "Content-Length"), std::to_string(post.body.size()));

    const FakeHttpServer::Request& get = server.requests()[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/zenthar/rest/dataValue");
    EXPECT_EQ(get.query, "key=K%201&dataTable=t%26x&dataColumns=a%2Cb");
    EXPECT_EQ(header(get, "ClientType"), "VitrelPlayer");
    EXPECT_EQ(header(get, "Content-Type"), "application/json");
    EXPECT_EQ(header(get, "Accept"), "<missing>");

    // The value has five characters but six bytes, as the degree sign takes two, so the logged
    // length is in characters.
    EXPECT_NE(log.find("Zenthar string length : 5, return:1, (cx,cy)=("), std::string::npos) << log;
    // The items are shared between zones and are read under their lock here too.
    std::lock_guard lock(g_csDataService);
    EXPECT_EQ((*g_pDataServiceItems)[0].serverKey, "K 1");
    EXPECT_EQ((*g_pDataServiceItems)[0].values[0], "21 \xC2\xB0" "C");
}

TEST_F(DataServiceZone, AServerThatFailsGivesTheTextAfterTenTries)
{
    // The error reply carries a well-formed key, so the test also shows that the status is checked
    // before the body is used.
    server.answer("/zenthar/rest/player", {500, "{\"key\":\"never\"}"});
    testing::internal::CaptureStderr();
    CDataService& z = zone(0, content("weather", "No data"));
    EXPECT_EQ(line(z), "");
    // The text appears when this check is due, while the tries are still going on; nobody has to
    // wait for the tenth failure to see it.
    clock.advance(CDataService::kOpenCheckMs);
    EXPECT_EQ(line(z), "No data");
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return idle(z); }, 15000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.count("/zenthar/rest/player"), DataServiceKeys::kTries);
    size_t failures = 0;
    // The search goes on one place after each match, so every failed try is counted, not just the
    // first.
    for (size_t at = log.find("Key return Failed!"); at != std::string::npos; at = log.find("Key return Failed!", at + 1))
        ++failures;
    EXPECT_EQ(failures, 10u);
    EXPECT_NE(log.find("[ERROR] cstrHeader.Find(_T(200 OK)) == -1"), std::string::npos);
    EXPECT_NE(log.find("tmID == m_tmIsOpened"), std::string::npos);
    EXPECT_EQ(line(z), "No data");
    EXPECT_TRUE(z.key().empty());
}

TEST_F(DataServiceZone, ZonesOfOneServerRegisterOnceAndTheNextCanvasReusesTheKey)
{
    server.answer("/zenthar/rest/player", {200, "{\"key\":\"shared\"}"});
    server.answer("/zenthar/rest/dataValue", {200, "7"});
    CDataService& a = zone(0, content("one"));
    CDataService& b = zone(1, content("two"));
    // Both zones are started before the network gets any time, so the second asks for the key
    // while the first one's registration is still pending.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return a.opened() && b.opened(); }));
    EXPECT_EQ(server.count("/zenthar/rest/player"), 1);
    EXPECT_EQ(a.key(), "shared");
    EXPECT_EQ(b.key(), "shared");

    // The next canvas: zone 0 of the same service starts with the last value and registers nothing.
    viewers.clear();
    // This answer is held back until release(). The "7" seen before that can therefore come only
    // from the shared items.
    server.answer("/zenthar/rest/dataValue", {200, "8", "text/plain", true});
    CDataService& next = zone(0, content("one"));
    EXPECT_EQ(line(next), "7") << "the last value at once";
    // Three value requests: one from each of the first two zones and one from the new zone.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/zenthar/rest/dataValue") == 3; }));
    server.release();
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return line(next) == "8"; }));
    EXPECT_EQ(server.count("/zenthar/rest/player"), 1);
    // Another service in that slot starts empty.
    CDataService& other = zone(0, content("three"));
    // The slot is the same but the service name is not, so the last value must not be carried
    // over.
    EXPECT_EQ(line(other), "");
}

TEST_F(DataServiceZone, ErrorPagesAreNeverShownAndUnchangedValuesChangeNothing)
{
    // The lambda below reads this variable at each request, so the test changes the server's
    // answer by assigning to it.
    std::string value = "Bad request: 400 Bad Request";
    server.answer("/zenthar/rest/player", {200, "{\"key\":\"k\"}"});
    server.answerWith("/zenthar/rest/dataValue", [&](const FakeHttpServer::Request&, int) {
        return FakeHttpServer::Answer{200, value};
    });
    CDataService& z = zone(0, content("weather", "Fallback"));
    // The line alone cannot show when the fetch is over, so the test waits for the request to be
    // counted and the zone to be idle.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/zenthar/rest/dataValue") == 1 && idle(z); }));
    EXPECT_EQ(line(z), "Fallback") << "an error page at the first fetch";
    ASSERT_TRUE(z.Play());

    value = "12";
    clock.advance(30000);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return line(z) == "12"; }));
    // The number of layouts is noted because an unchanged value looks the same on screen whether
    // it was laid out again or not.
    const int layouts = z.layouts();
    clock.advance(30000);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/zenthar/rest/dataValue") == 3 && idle(z); }));
    EXPECT_EQ(z.layouts(), layouts) << "the same value: nothing laid out";
    // This error page comes with status 200 as well, so it has to be known by its text. After a
    // good value the zone keeps that value and does not go back to its fall-back text.
    value = "400 Bad Request";
    clock.advance(30000);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/zenthar/rest/dataValue") == 4 && idle(z); }));
    EXPECT_EQ(line(z), "12");
    // A server that answers 500: ten tries, then the value stays.
    server.answerWith("/zenthar/rest/dataValue", nullptr);
    server.answer("/zenthar/rest/dataValue", {500, "oops"});
    clock.advance(30000);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return idle(z); }, 15000));
    // Four requests were made before the server began to fail, and the failing refresh adds its
    // full number of tries.
    EXPECT_EQ(server.count("/zenthar/rest/dataValue"), 4 + CDataService::kTries);
    EXPECT_EQ(line(z), "12");
}

// A value request redirected to a service of this PC reaches nothing, and a value that comes only
// in part (31 of 100 bytes, closed or stalled past the time limit, or a cut chunked body) is not
// shown: the zone shows its text.
TEST_F(DataServiceZone, RedirectsTowardsThisPCAndCutValuesShowTheText)
{
    RawHttpServer agent;
    const std::string part(31, '7');
    const std::string keyBody = "{\"key\":\"k\"}";
    // The chunked case announces 64 in hexadecimal, which is 100 bytes, and then sends 31, so it
    // falls short just as the cases with a Content-Length do.
    struct Case {
        const char* name;
        RawHttpServer::Answer value;
    } cases[] = {
        {"moved to this PC",
         {RawHttpServer::reply("Location: http://127.0.0.1:" + std::to_string(agent.port()) +
                                   "/RequestSerial\r\nContent-Length: 0\r\n",
                               "", "302 Found")}},
        {"closed before its length", {RawHttpServer::reply("Content-Length: 100\r\n", part)}},
        {"cut chunked", {RawHttpServer::reply("Transfer-Encoding: chunked\r\n", "64\r\n" + part)}},
        {"stalled", {RawHttpServer::reply("Content-Length: 100\r\n", part), RawHttpServer::Then::Stall}},
    };
    // Shortens the limit to one second, so the stalled case ends soon. It is set before the first
    // zone and taken back after the loop, so that later tests run with the usual limit.
    setenv("VITREL_TEST_HTTP_TIME_LIMIT_MS", "1000", 1);
    testing::internal::CaptureStderr();
    int index = 0;
    for (const Case& c : cases) {
        RawHttpServer raw;
        raw.answer("/zenthar/rest/player",
                   {RawHttpServer::reply("Content-Length: " + std::to_string(keyBody.size()) + "\r\n", keyBody)});
        raw.answer("/zenthar/rest/dataValue", c.value);
        stDataServiceContent settings = content("weather", "No value");
        settings.serverPort = static_cast<uint32_t>(raw.port());
        // Each case gets a slot of its own, so no value can be left over from the case before.
        CDataService& z = zone(index++, settings);
        // Two connections are the least, one for the key and one for the value; further tries may
        // add more.
        EXPECT_TRUE(FakeHttpServer::runUntil([&] { return raw.connections() >= 2 && idle(z); })) << c.name;
        EXPECT_EQ(z.key(), "k") << c.name;
        EXPECT_EQ(line(z), "No value") << c.name;
        EXPECT_FALSE(z.opened()) << c.name;
    }
    unsetenv("VITREL_TEST_HTTP_TIME_LIMIT_MS");
    const std::string log = testing::internal::GetCapturedStderr();
    // No connection reached the redirect's target, so the refusal came before the connect.
    EXPECT_EQ(agent.connections(), 0);
    EXPECT_NE(log.find("No whole reply from the data server 127.0.0.1:"), std::string::npos) << log;
    // The data server itself also has a loopback address here and is reached. The refusal concerns
    // the target of a redirect, not the address set in the content.
    EXPECT_NE(log.find("/RequestSerial is refused: a loopback address"), std::string::npos) << log;
    EXPECT_NE(log.find("Fail: text data have no length"), std::string::npos);
}

TEST_F(DataServiceZone, AZoneClosedMidRequestDropsTheAnswer)
{
    server.answer("/zenthar/rest/player", {200, "{\"key\":\"k\"}", "application/json", true});
    CDataService& z = zone(0, content());
    // The registration has reached the server but is held there, so the zone is closed with its
    // request under way.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/zenthar/rest/player") == 1; }));
    z.CloseZone();
    viewers.clear();
    server.release();
    // The condition is never true, so this just gives the released answer 300 ms to arrive and be
    // dealt with.
    FakeHttpServer::runUntil([] { return false; }, 300);
    // The registration is kept outside the zone, so it must also come to an end when no zone is
    // left to take the key. No value request may follow from it.
    EXPECT_EQ(DataServiceKeys::instance().running(), 0u);
    EXPECT_EQ(server.count("/zenthar/rest/dataValue"), 0);
}

}  // namespace
