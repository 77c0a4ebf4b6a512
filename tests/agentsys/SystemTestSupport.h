#pragma once
// Pieces of the system-side tests: a temporary installation with its settings database and a
// machine tree below Sys_Root, stand-ins for the address table, the screens and the clock.

#include "AgentTestSupport.h"
#include "CSQLiteDB.h"
#include "system/CSystemInfo.h"
#include "system/CSystemSetting.h"
#include "system/INetworkState.h"
#include "system/IScreenSource.h"
#include "system/ISystemClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A file below the test's root, with its folders.
inline void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

struct FakeNetworkState : INetworkState {
    std::vector<stLinkAddress> list;
    std::map<std::string, std::string> gateways;
    std::vector<stLinkAddress> addresses() override { return list; }
    std::map<std::string, std::string> defaultGateways() override { return gateways; }
};

struct FakeScreens : IScreenSource {
    std::optional<stScreenLayout> current;
    std::optional<int> turned = 0;
    int answer = DISP_CHANGE_SUCCESSFUL;
    std::vector<int> requests;
    std::optional<stScreenLayout> layout() override { return current; }
    std::optional<int> orientation() override { return turned; }
    int setOrientation(int o) override {
        requests.push_back(o);
        if (answer == DISP_CHANGE_SUCCESSFUL) turned = o;
        return answer;
    }
};

struct FakeClock : ISystemClock {
    std::vector<std::time_t> set;
    bool refuse = false;
    bool setUtc(std::time_t utc, int& error) override {
        if (refuse) {
            error = 1;  // EPERM
            return false;
        }
        set.push_back(utc);
        return true;
    }
};

// An installation with its database open, and a CSystemInfo on fake sources as g_pSystemInfo.
class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        install = std::make_unique<AgentTestInstall>(extraConfig());
        install->createDatabase();
        install->activate();
        ASSERT_EQ(0, CSQLiteDB().OpenDB());
        root = install->root;
        info = std::make_unique<CSystemInfo>();
        network = std::make_shared<FakeNetworkState>();
        screens = std::make_shared<FakeScreens>();
        info->setNetworkState(network);
        info->setScreenSource(screens);
        g_pSystemInfo = info.get();
    }
    void TearDown() override {
        g_pSystemInfo = nullptr;
        CSQLiteDB::CloseDB();
    }
    virtual std::string extraConfig() { return ""; }

    // A network card below Sys_Root: /sys/class/net/<name> with its index, MAC, carrier and the
    // device link of a physical card.
    void addCard(const std::string& name, int index, const std::string& mac, bool carrier, bool wireless = false,
                 bool physical = true) {
        std::string dir = root + "/sys/class/net/" + name;
        writeFile(dir + "/ifindex", std::to_string(index) + "\n");
        writeFile(dir + "/address", mac + "\n");
        writeFile(dir + "/carrier", carrier ? "1\n" : "0\n");
        if (physical) std::filesystem::create_directories(dir + "/device");
        if (wireless) std::filesystem::create_directories(dir + "/wireless");
    }
    void addAddress(const std::string& card, const std::string& address, bool dynamic,
                    const std::string& mask = "255.255.255.0") {
        network->list.push_back({card, address, mask, dynamic});
    }
    std::vector<std::string> query(const std::string& sql) { return install->query(sql); }

    std::unique_ptr<AgentTestInstall> install;
    std::string root;
    std::unique_ptr<CSystemInfo> info;
    std::shared_ptr<FakeNetworkState> network;
    std::shared_ptr<FakeScreens> screens;
};
