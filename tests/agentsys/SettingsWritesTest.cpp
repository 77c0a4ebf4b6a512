// The player_ui writes of CSystemInfo: what each writes, the settings cache it keeps true, and
// the time-zone write that outlasts a database another process keeps locked.

#include "DatabaseHolder.h"
#include "SystemTestSupport.h"

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class SettingsWrites : public SystemFixture {};

}  // namespace

// The lock goes after the second attempt: the third writes the index, and the cache has it.
TEST_F(SettingsWrites, TimeZoneIndexOutlastsADatabaseLockedByAnotherProcess) {
    DatabaseHolder holder(install->dbPath);
    ASSERT_TRUE(holder.held);
    int pauses = 0;
    info->setRetryPause([&](std::chrono::milliseconds pause) {
        EXPECT_EQ(800, pause.count());
        if (++pauses == 2) holder.release();
        return true;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, info->UpdateTimezoneToSQLite(39));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2, pauses);
    EXPECT_EQ(std::vector<std::string>{"39"}, query("SELECT timezone_idx FROM player_ui;"));
    EXPECT_EQ(39, info->uiInfoCache().nTimezoneIdx);
    EXPECT_EQ(2u, occurrences(log, "[Perivox] [ERROR]\tUpdateTimezoneToSQLite() operation failed \n")) << log;
    EXPECT_EQ(10u, occurrences(log, "UpdateTimezoneToSQLite (")) << "five tries in each failed attempt";
}

// The agent's end stops the attempts; the index is not written and the cache keeps the applied one.
TEST_F(SettingsWrites, TimeZoneAttemptsEndWithTheAgent) {
    DatabaseHolder holder(install->dbPath);
    ASSERT_TRUE(holder.held);
    int pauses = 0;
    info->setRetryPause([&](std::chrono::milliseconds) {
        ++pauses;
        return false;
    });
    info->updateUIInfoCache([](stUIInfo& cache, const stUIInfo&) { cache.nTimezoneIdx = 4; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, info->UpdateTimezoneToSQLite(39));
    testing::internal::GetCapturedStderr();
    holder.release();
    EXPECT_EQ(1, pauses);
    EXPECT_EQ(4, info->uiInfoCache().nTimezoneIdx);
    EXPECT_NE(std::vector<std::string>{"39"}, query("SELECT timezone_idx FROM player_ui;"));
}

// Written values become the applied ones, so the next comparison finds nothing to write or
// apply; a write that fails leaves the cache, so the next pass tries again.
TEST_F(SettingsWrites, WrittenSettingsBecomeTheAppliedOnes) {
    addCard("eth0", 2, "aa:bb:cc:00:00:01", true);
    addAddress("eth0", "10.0.0.2", false);
    network->gateways["eth0"] = "10.0.0.1";
    writeFile(root + "/etc/resolv.conf", "nameserver 10.0.0.53\n");
    info->refreshNetworkCards();
    ASSERT_EQ(1, info->ipMode());
    ASSERT_EQ(12, info->compareIpSetting()) << "nothing applied yet";

    {
        DatabaseHolder holder(install->dbPath);
        ASSERT_TRUE(holder.held);
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, info->UpdateIpModeToSQLite());
        EXPECT_EQ(0, info->updateStaticIpInfoToSQLite());
        EXPECT_EQ(0, info->UpdateDispOrientationToSQLite(1));
        EXPECT_EQ(0, info->UpdateEWFStateToSQLite(0));
        std::string log = testing::internal::GetCapturedStderr();
        for (const char* line : {"[ERROR]\tFailed to write ip mode in player_ui table",
                                 "[ERROR]\tFailed to write Static ip info. in player_ui table",
                                 "[ERROR]\tFailed to write Display Orientation in player_ui table",
                                 "[ERROR]\tFailed to write EWF state in player_ui table"})
            EXPECT_EQ(1u, occurrences(log, line)) << line;
    }
    EXPECT_EQ(12, info->compareIpSetting());
    EXPECT_EQ(-1, info->uiInfoCache().nOrientation);

    EXPECT_EQ(1, info->updateStaticIpInfoToSQLite());
    EXPECT_EQ(1, info->UpdateIpModeToSQLite());
    EXPECT_EQ(1, info->UpdateDispOrientationToSQLite(1));
    EXPECT_EQ(0, info->compareIpSetting());
    stUIInfo cache = info->uiInfoCache();
    EXPECT_EQ(1, cache.nOrientation);
    EXPECT_EQ(1, cache.nIpMode);
    EXPECT_EQ("10.0.0.2 255.255.255.0 10.0.0.1 10.0.0.53",
              cache.strStaticIp + " " + cache.strStaticSubnet + " " + cache.strStaticGateway + " " + cache.strStaticDns);
    EXPECT_EQ(std::vector<std::string>{"1|1|10.0.0.2|255.255.255.0|10.0.0.1|10.0.0.53"},
              query("SELECT orientation||'|'||ip_mode||'|'||static_ip_address||'|'||static_subnet||'|'||"
                    "static_gateway||'|'||static_dns FROM player_ui;"));
}

// The installed version is written only when the configuration names one.
TEST_F(SettingsWrites, VersionOnlyWhenConfigured) {
    EXPECT_EQ(1, info->readVersionFromRegistry());
    EXPECT_EQ(std::vector<std::string>{"1.0.0"}, query("SELECT sw_version FROM player_ui;"));
    install->createDatabase("UPDATE player_ui SET sw_version = 'kept';");
    std::string config = readTextFile(install->configPath);
    config.erase(config.find("Version=1.0.0\n"), 14);
    std::ofstream(install->configPath) << config;
    install->activate();
    EXPECT_EQ(0, info->readVersionFromRegistry());
    EXPECT_EQ(std::vector<std::string>{"kept"}, query("SELECT sw_version FROM player_ui;"));
}
