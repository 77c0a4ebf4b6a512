// The inventory read from a machine tree below Sys_Root (DMI, /proc/stat, /sys/class/net, the PCI
// bus, the wireless table, the resolver) with a fake address table and fake screens, written
// as the player_qj row; network-card choice, change codes, identity fall-back, time zones and
// the clock request.

#include "SystemTestSupport.h"

#include "system/IpAddress.h"
#include "system/TimeZoneTable.h"

#include <unistd.h>

#include <algorithm>
#include <regex>

namespace {

// Each test builds a small machine below a private root, lets CSystemInfo read it, and checks the
// parsed fields, the stored rows and the returned codes. Files stand for the kernel and firmware,
// while the fixture's network and screens objects supply addresses, gateways and monitor
// rectangles. Changing one of these inputs has no effect until the matching read method runs
// again, so the tests alternate between editing an input, refreshing and comparing. Tests that use
// the fixture's info object carry its caches from step to step; those that need an unbiased
// reading construct a new CSystemInfo. The time-zone table and the address helpers are checked
// directly, without a machine tree.
class Inventory : public SystemFixture {
protected:
    // The EC device is set to a path that does not exist, so the results do not depend on a device
    // of the machine running the tests.
    std::string extraConfig() override { return "EC_Device=/nonexistent/vitrel-test-ec\n"; }

    // Builds the complete machine used by the row test. Several inputs are deliberately not in
    // their stored form: the UUID and the MAC addresses are lower case, and the product name has
    // trailing blanks, so the test also covers upper-casing and trimming.
    void writeMachine() {
        std::string dmi = root + "/sys/class/dmi/id/";
        writeFile(dmi + "product_uuid", "4c4c4544-0042-3510-8051-b2c04f4e4d32\n");
        writeFile(dmi + "product_serial", "5QNMN42\n");
        writeFile(dmi + "board_name", "hv 3000\n");
        writeFile(dmi + "sys_vendor", "Vitrel\n");
        writeFile(dmi + "product_name", "QK-55A  \n");
        // The first reading has no predecessor, so the load comes from the totals: 100 + 100 busy
        // out of 1000 ticks gives the 20 expected in cpu_usage.
        writeFile(root + "/proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
        std::string gpu = root + "/sys/bus/pci/devices/0000:00:02.0/";
        writeFile(gpu + "class", "0x030000\n");
        writeFile(gpu + "vendor", "0x1002\n");
        writeFile(gpu + "device", "0x6740\n");
        writeFile(gpu + "label", "AMD Radeon E6760\n");
        // A second PCI device of another class, without vendor or label. The graphics card has to
        // be picked by its class, not by being a device on the bus.
        writeFile(root + "/sys/bus/pci/devices/0000:00:1f.0/class", "0x060100\n");
        writeFile(root + "/etc/resolv.conf", "# resolver\nnameserver 192.168.0.53\nnameserver 8.8.8.8\n");
        addCard("eth0", 2, "aa:bb:cc:00:00:01", true);
        addCard("eth1", 3, "aa:bb:cc:00:00:02", false);
        addCard("wlan0", 4, "aa:bb:cc:00:00:03", true, true);
        // The loopback card is up and has an address, yet it must stay out of list_nic. It is
        // added last among the cards but its address goes first into the table, which makes eth0's
        // address entry number 1.
        addCard("lo", 1, "00:00:00:00:00:00", true, false, false);
        addAddress("lo", "127.0.0.1", false, "255.0.0.0");
        addAddress("eth0", "192.168.0.10", true);
        addAddress("wlan0", "172.16.0.9", false);
        network->gateways["eth0"] = "192.168.0.1";
        writeFile(root + "/proc/net/wireless",
                  "Inter-| sta-|   Quality        |   Discarded packets\n"
                  " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
                  " wlan0: 0000   50.  -60.  -256        0      0      0      0      0        0\n");
        // Rectangles are left, top, right, bottom, so a size is a difference: {1280, 0, 3200,
        // 1080} is 1920 x 1080. The right-hand monitor is listed first to show that channels
        // follow position, not listing order.
        screens->current = stScreenLayout{1920, 1080, {{1280, 0, 3200, 1080}, {0, 0, 1280, 1024}}};
    }
};

// Follows one machine from the first reading to the database, then changes one input at a time.
// The steps depend on each other, because each compare code is relative to the values last
// written.
TEST_F(Inventory, MachineTreeBecomesThePlayerQjRowAndTheCardList) {
    writeMachine();
    // Capturing has to start before the cards are refreshed, since the default selection is logged
    // during that call. Every capture must be ended by GetCapturedStderr before another one
    // starts.
    testing::internal::CaptureStderr();
    info->refreshNetworkCards();
    EXPECT_EQ(0, info->getSystemInfoFromWMI());
    EXPECT_EQ(0, info->getCPUInfoFromWMI());
    // The card list must already be filled here, as front() on an empty list is undefined. The
    // list is in index order, so the first entry is eth0, and its address appears twice in the
    // expected row.
    info->setOnBoardMac(info->nicList().front().strMacAddress);
    // The success values differ: the database writers give 1, while the reading methods above give
    // 0.
    EXPECT_EQ(1, info->WriteAllToSQLite());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tWired Ethernet is selected by default")) << log;

    // Channel 1 is the left monitor (1280 x 1024) although the system listed it second.
    std::vector<std::string> row = query(
        "SELECT uuid||'|'||cpu_usage||'|'||resolution_hor||'x'||resolution_ver||'|'||dhcp_ip_address||'|'||"
        "dhcp_subnet||'|'||dhcp_gateway||'|'||dhcp_dns||'|'||mac_address||'|'||on_board_mac||'|'||graphic_card||'|'||"
        "total_channel||'|'||connected_channel||'|'||ch01_resolution_hor||'x'||ch01_resolution_ver||'|'||"
        "ch02_resolution_hor||'x'||ch02_resolution_ver||'|'||ch03_resolution_hor||'|'||has_read||'|'||error_code "
        "FROM player_qj;");
    ASSERT_EQ(1u, row.size());
    // The fields follow the order of the SELECT. 4|2 means four possible channels with two
    // connected; channel 3 has no monitor and is stored with width 0.
    EXPECT_EQ("4C4C4544-0042-3510-8051-B2C04F4E4D32|20|1920x1080|192.168.0.10|255.255.255.0|192.168.0.1|"
              "192.168.0.53|AA:BB:CC:00:00:01|AA:BB:CC:00:00:01|AMD Radeon E6760|4|2|1280x1024|1920x1080|0|0|0",
              row[0]);
    // writeMachine sets neither a processor id nor a disk size, so only the form of the one and
    // the sign of the other can be checked.
    EXPECT_TRUE(std::regex_match(query("SELECT ProcessorId FROM player_qj;")[0], std::regex("[0-9A-F]{16}")));
    EXPECT_GT(std::stoi(query("SELECT storage_size FROM player_qj;")[0]), 0);

    // Physical cards only, in index order; the unplugged card is inactive, the wireless one by
    // its signal (-60 dBm: 2).
    EXPECT_EQ((std::vector<std::string>{"eth0 1 1", "eth1 0 0", "wlan0 2 0"}),
              query("SELECT service_name||' '||active||' '||selected FROM list_nic ORDER BY service_name;"));
    EXPECT_EQ("192.168.0.10", info->getCurrentIP());
    EXPECT_EQ(0, info->ipMode());
    EXPECT_EQ(1, info->askModelType());
    EXPECT_EQ("QK-55A", info->modelName());
    EXPECT_EQ("5QNMN42", info->biosSerial());
    EXPECT_EQ("4C4C4544-0042-3510-8051-B2C04F4E4D32", info->getStoredUUID());

    // Change codes after the write: nothing, then the disk side, then the screens.
    EXPECT_EQ(0, info->compareDeviceInfo());
    // Entry 1 is eth0, the selected card. The new address is seen by compareDeviceInfo only after
    // refreshNetworkCards has read the table again.
    network->list[1].address = "192.168.0.11";
    info->refreshNetworkCards();
    EXPECT_EQ(3, info->compareDeviceInfo());
    // Writing makes the new address the known state. Without this step the address change would
    // still be pending when the screens are changed, and code 2 below would not stand for the
    // screens alone.
    EXPECT_EQ(1, info->WriteAllToSQLite());
    screens->current->monitors.push_back({0, 1080, 1920, 2160});
    info->readScreenLayout();
    EXPECT_EQ(2, info->compareDeviceInfo());
    // Marking the caches as initial gives code 1 although the screen change has not been written,
    // so the initial state takes precedence over a particular difference.
    info->markCachesInitial();
    EXPECT_EQ(1, info->compareDeviceInfo());

    // The CPU load of the next reading covers the time since the last one.
    writeFile(root + "/proc/stat", "cpu  250 0 150 900 0 0 0 0 0 0\n");
    EXPECT_EQ(0, info->getCPUInfoFromWMI());
    // Only the growth counts: the total goes from 1000 to 1300 and idle from 800 to 900, so 200 of
    // 300 ticks were busy. 66.7 is cut to 66, not rounded. Taken from the totals alone it would be
    // 400 of 1300, about 30.
    EXPECT_EQ(66, info->deviceInfo().nCpuUsage);
    EXPECT_EQ(1, info->UpdateCPUInfoToSQLite());
    EXPECT_EQ(std::vector<std::string>{"66"}, query("SELECT cpu_usage FROM player_qj;"));
}

// The name sources are tried in order: the device's label, then the vendor and device names of the
// id list, then the bare numbers. The channel count goes with the name found: the same ids give 4
// channels with the E6760 label and 1 without it.
TEST_F(Inventory, GraphicsNameFromLabelIdListOrIds) {
    struct Case {
        const char* label;
        bool idList;
        const char* name;
        int channels;
    } cases[] = {
        {"AMD Radeon E6760", false, "AMD Radeon E6760", 4},
        {nullptr, true, "Advanced Micro Devices, Inc. [AMD/ATI] Whistler XT [Radeon HD 6770M]", 1},
        {nullptr, false, "PCI 1002:6740", 1},
    };
    for (const Case& c : cases) {
        // Both trees are removed because a label or an id list left from the case before would be
        // found first and hide the fall-back.
        std::filesystem::remove_all(root + "/sys/bus");
        std::filesystem::remove_all(root + "/usr");
        std::string gpu = root + "/sys/bus/pci/devices/0000:01:00.0/";
        writeFile(gpu + "class", "0x030000\n");
        writeFile(gpu + "vendor", "0x1002\n");
        writeFile(gpu + "device", "0x6740\n");
        if (c.label) writeFile(gpu + "label", std::string(c.label) + "\n");
        // Device 6740 also stands under vendor 1000 as "Other", so the search has to stay within
        // the block of vendor 1002. The line with two tabs is a subsystem entry and must not be
        // taken for a device.
        if (c.idList)
            writeFile(root + "/usr/share/misc/pci.ids",
                      "# list\n1000  Broadcom\n\t6740  Other\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                      "\t6739  Barts\n\t6740  Whistler XT [Radeon HD 6770M]\n\t\t1019 0001  Subsystem\n1003  ULSI\n");
        CSystemInfo fresh;
        fresh.getValidModelInfoFromWMI();
        EXPECT_EQ(c.name, fresh.deviceInfo().strGraphicCard);
        EXPECT_EQ(c.channels, fresh.deviceInfo().nTotalChannel) << c.name;
    }
}

// The 32 digits of the machine id are upper-cased and split 8-4-4-4-12 to form a UUID; the serial
// is the same digits without dashes.
TEST_F(Inventory, IdentityFallsBackToTheMachineIdAndStaysTheSame) {
    writeFile(root + "/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    // No firmware identity (a user without root cannot read it), or a placeholder one.
    for (const char* firmware : {"", "00000000-0000-0000-0000-000000000000"}) {
        if (*firmware) writeFile(root + "/sys/class/dmi/id/product_uuid", std::string(firmware) + "\n");
        // Two separate objects must arrive at the same UUID, which shows that it is derived from
        // the machine and not generated for each object.
        CSystemInfo first, second;
        first.getUUIDInfoFromWMI();
        second.getUUIDInfoFromWMI();
        EXPECT_EQ("01234567-89AB-CDEF-0123-456789ABCDEF", first.getDeviceUUID());
        EXPECT_EQ(first.getDeviceUUID(), second.getDeviceUUID());
        std::string serial;
        EXPECT_EQ(0, first.getBIOSSerialFromWMI(serial));
        EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF", serial);
    }
    // With the last source gone the call returns a negative value, but getDeviceUUID still yields
    // a text, marked by the prefix FAIL-.
    std::filesystem::remove(root + "/etc/machine-id");
    CSystemInfo none;
    testing::internal::CaptureStderr();
    EXPECT_GT(0, none.getUUIDInfoFromWMI());
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("[ERROR] Failed to get UUID from Win32_ComputerSystemProduct"));
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(0u, none.getDeviceUUID().rfind("FAIL-", 0));
}

// Board names match regardless of case, and "hv 3000" and "HV3000" count as the same board. A name
// that matches no known board, such as X570 AORUS, gives 0.
TEST_F(Inventory, ModelTypeFromTheBoardProduct) {
    struct Case {
        const char* board;
        int type;
    } cases[] = {{"hv 3000", 1}, {"HV3000", 1}, {"Qk Vitrel", 1}, {"TQ 800R", 1}, {"", -1}, {"X570 AORUS", 0}};
    writeFile(root + "/sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
    writeFile(root + "/sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
    for (const Case& c : cases) {
        writeFile(root + "/sys/class/dmi/id/board_name", std::string(c.board) + "\n");
        CSystemInfo fresh;
        fresh.getValidModelInfoFromWMI();
        EXPECT_EQ(c.type, fresh.askModelType()) << c.board;
    }
}

// A connected wired card is chosen even if it is not the first one; a wireless card is chosen when
// no wired card is up, and the log names its signal class: -45 dBm is 1, -60 is 2 and -75 is 3. If
// nothing is connected the selection stays empty and nothing is logged.
TEST_F(Inventory, DefaultCardFollowsTheRules) {
    struct Case {
        const char* name;
        int wirelessLevel;   // 0: no wireless card
        bool firstWiredUp, secondWiredUp;
        const char* selected;
        const char* log;
    } cases[] = {
        {"second wired connected", 0, false, true, "eth1", "[STATUS]\tWired Ethernet is selected by default"},
        {"weak wireless only", -75, false, false, "wlan0", "[STATUS]\tActive 3 Nic is selected by default"},
        {"medium wireless only", -60, false, false, "wlan0", "[STATUS]\tActive 2 Nic is selected by default"},
        {"strong wireless only", -45, false, false, "wlan0", "[STATUS]\tActive 1 Nic is selected by default"},
        {"nothing connected", 0, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one info object and one database, so the card tree, the address list and
        // the stored card table are reset together. A leftover from any of them could influence
        // the next selection.
        std::filesystem::remove_all(root + "/sys/class/net");
        network->list.clear();
        CSQLiteDB().initNicTable();
        addCard("eth0", 2, "aa:bb:cc:00:00:01", c.firstWiredUp);
        addCard("eth1", 3, "aa:bb:cc:00:00:02", c.secondWiredUp);
        addAddress("eth0", "10.0.0.2", false);
        addAddress("eth1", "10.0.1.2", true);
        if (c.wirelessLevel) {
            addCard("wlan0", 4, "aa:bb:cc:00:00:03", true, true);
            addAddress("wlan0", "10.0.2.2", true);
            // This table is not removed between cases. In the last case it still names wlan0,
            // whose card is gone, and that line alone must not lead to a selection.
            writeFile(root + "/proc/net/wireless",
                      " wlan0: 0000   50.  " + std::to_string(c.wirelessLevel) + ".  -256  0 0 0 0 0 0\n");
        }
        testing::internal::CaptureStderr();
        info->refreshNetworkCards();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.selected, info->getSelectedNICName());
        if (*c.log)
            EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        else
            EXPECT_EQ(std::string::npos, log.find("selected by default")) << log;
    }
}

// In the wall case the top row is sorted by left edge, giving widths 1280 and 1920. The bottom
// monitors share the top edge 1080 and keep their listed order, so the right one (2560) becomes
// channel 3 and the left one (1600) channel 4.
TEST_F(Inventory, ScreensBecomeChannelsTopRowLeftToRight) {
    // Each monitor has a size of its own, so the channel sizes tell which monitor became which
    // channel.
    struct Case {
        const char* name;
        std::vector<stMonitorRect> listed;
        std::vector<int> widths, heights;
    } cases[] = {
        {"side by side", {{1280, 0, 3200, 1080}, {0, 0, 1280, 1024}}, {1280, 1920, 0, 0}, {1024, 1080, 0, 0}},
        // The bottom row keeps the order by top edge (here: as listed).
        {"2 x 2 wall",
         {{1600, 1080, 4160, 2520}, {0, 1080, 1600, 2280}, {1280, 0, 3200, 1080}, {0, 0, 1280, 1024}},
         {1280, 1920, 2560, 1600},
         {1024, 1080, 1440, 1200}},
    };
    for (const Case& c : cases) {
        screens->current = stScreenLayout{1920, 1080, c.listed};
        info->readScreenLayout();
        stDeviceInfo d = info->deviceInfo();
        EXPECT_EQ(static_cast<int>(c.listed.size()), d.nConnectedChannel) << c.name;
        // All four channels are checked, because those without a monitor must be 0 and not keep a
        // size from the previous case.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.widths[i], d.nChannelHor[i]) << c.name << " channel " << i + 1;
            EXPECT_EQ(c.heights[i], d.nChannelVer[i]) << c.name << " channel " << i + 1;
        }
    }
}

// The result tells what differs between the cached setting and the live one: 0 nothing, 8 an
// address under the same static mode, 12 a live static mode that the cache does not have, 4 a live
// DHCP mode where the cache says static.
TEST_F(Inventory, IpSettingComparedWithTheAppliedValues) {
    addCard("eth0", 2, "aa:bb:cc:00:00:01", true);
    addAddress("eth0", "10.0.0.2", false);
    network->gateways["eth0"] = "10.0.0.1";
    writeFile(root + "/etc/resolv.conf", "nameserver 10.0.0.53\n");
    info->refreshNetworkCards();
    ASSERT_EQ(1, info->ipMode());
    EXPECT_EQ("10.0.0.2", info->staticIpInfo().strIPAddress);
    EXPECT_EQ("10.0.0.2", info->getCurrentIP());
    struct Case {
        int cachedMode;
        const char* cachedAddress;
        int code;
    } cases[] = {{1, "10.0.0.2", 0}, {1, "10.0.0.3", 8}, {0, "10.0.0.2", 12}, {-1, "", 12}};
    // Mask, gateway and DNS are always set to the live values, so only the mode and the address
    // can cause a difference. The case with mode 0 and the right address still gives 12: the mode
    // is decided before the address.
    for (const Case& c : cases) {
        info->updateUIInfoCache([&](stUIInfo& cache, const stUIInfo&) {
            cache.nIpMode = c.cachedMode;
            cache.strStaticIp = c.cachedAddress;
            cache.strStaticSubnet = "255.255.255.0";
            cache.strStaticGateway = "10.0.0.1";
            cache.strStaticDns = "10.0.0.53";
        });
        EXPECT_EQ(c.code, info->compareIpSetting()) << c.cachedMode << " " << c.cachedAddress;
    }
    // The card goes to DHCP.
    network->list[0].dynamic = true;
    info->refreshNetworkCards();
    // The last case left the cached mode at -1, so it is put back to static; otherwise the change
    // from static to DHCP would not be what is compared.
    info->updateUIInfoCache([](stUIInfo& cache, const stUIInfo&) { cache.nIpMode = 1; });
    EXPECT_EQ(4, info->compareIpSetting());
}

// The index is what the UI sends and the database stores, so the position of a key is part of the
// interface. Indexes outside 0 to 89 give an empty name, and lookups are exact: a trailing blank
// is enough for a key not to be found.
TEST(TimeZones, ReviewedTableOfKeysAndZones) {
    EXPECT_EQ("Dateline Standard Time", TimeZoneTable::keyName(0));
    EXPECT_EQ("Samoa Standard Time", TimeZoneTable::keyName(1));
    EXPECT_EQ("GMT Standard Time", TimeZoneTable::keyName(32));
    EXPECT_EQ("Korea Standard Time", TimeZoneTable::keyName(76));
    EXPECT_EQ("Tonga Standard Time", TimeZoneTable::keyName(89));
    EXPECT_EQ("", TimeZoneTable::keyName(90));
    EXPECT_EQ("", TimeZoneTable::keyName(-1));
    for (int i = 0; i < TimeZoneTable::kCount; ++i) {
        // Every key names itself back, and its zone is one the system's tz database knows.
        EXPECT_EQ(std::optional<int>(i), TimeZoneTable::indexOfKey(TimeZoneTable::keyName(i)));
        EXPECT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + TimeZoneTable::zoneName(i)))
            << TimeZoneTable::zoneName(i);
        // Keys may share a zone, so the index found need not be i. Only the zone has to be the
        // same.
        std::optional<int> back = TimeZoneTable::indexOfZone(TimeZoneTable::zoneName(i));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(TimeZoneTable::zoneName(i), TimeZoneTable::zoneName(*back));
    }
    // Older or alternative zone names are found as well: Asia/Calcutta leads to the entry for
    // India, 64.
    EXPECT_EQ(std::optional<int>(64), TimeZoneTable::indexOfZone("Asia/Calcutta"));
    EXPECT_EQ(std::optional<int>(33), TimeZoneTable::indexOfZone("Etc/UTC"));
    EXPECT_EQ(std::optional<int>(8), TimeZoneTable::indexOfZone("America/Mazatlan"));
    EXPECT_EQ(std::nullopt, TimeZoneTable::indexOfZone("Mars/Olympus_Mons"));
    EXPECT_EQ(std::nullopt, TimeZoneTable::indexOfKey("GMT Standard Time "));
}

// The sources have an order: /etc/timezone is used while there is no /etc/localtime, and once the
// link exists it wins although the text file still says Berlin.
TEST_F(Inventory, SystemZoneGivesTheUiIndex) {
    std::filesystem::create_directories(root + "/usr/share");
    // The real zone database is linked into the private root, so that zones can be read below it.
    std::filesystem::create_directory_symlink("/usr/share/zoneinfo", root + "/usr/share/zoneinfo");
    EXPECT_EQ(0, info->getTimeZoneIndex());  // nothing to read
    writeFile(root + "/etc/timezone", "Europe/Berlin\n");
    EXPECT_EQ(39, info->getTimeZoneIndex());
    std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Seoul", root + "/etc/localtime");
    EXPECT_EQ(76, info->getTimeZoneIndex());

    std::vector<stTimeZone> zones = info->timeZones();
    ASSERT_EQ(90u, zones.size());
    // The bias is in minutes and is what must be added to local standard time to get UTC, so zones
    // east of Greenwich are negative: UTC+5:30 gives -(5 * 60 + 30) = -330.
    EXPECT_EQ(-330, zones[64].nBias);   // India, UTC+5:30
    EXPECT_EQ(210, zones[23].nBias);    // Newfoundland, UTC-3:30
    EXPECT_EQ(-540, zones[78].nBias);   // Tokyo
    EXPECT_EQ("KST", zones[76].strStd);
}

// A zone the UI's list does not name stands for the last key whose zone keeps the same standard
// time under the same name. The zone files are a private tree: only their last line (the rule)
// is read.
TEST_F(Inventory, UnlistedZoneTakesTheKeyOfItsStandardTime) {
    const std::string zones = root + "/usr/share/zoneinfo/";
    auto zoneFile = [&](const std::string& zone, const std::string& rule) { writeFile(zones + zone, "TZif\n" + rule + "\n"); };
    // In these rules the offset also has the reversed sign: CET-1 is one hour ahead of UTC, a bias
    // of -60. Africa/Lagos has the same bias under another name, which makes the comparison of
    // names matter.
    zoneFile("Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3");
    zoneFile("Europe/Budapest", "CET-1CEST,M3.5.0,M10.5.0/3");
    zoneFile("Africa/Lagos", "WAT-1");
    zoneFile("Africa/Nairobi", "EAT-3");
    zoneFile("Europe/Andorra", "CET-1CEST,M3.5.0,M10.5.0/3");
    zoneFile("Africa/Kampala", "EAT-3");
    // A name that is not made of letters is written in angle brackets, so this zone is called +14
    // and lies 14 hours ahead of UTC.
    zoneFile("Pacific/Kiritimati", "<+14>-14");
    // Two listed zones fit CET and the last one wins. The expected index is taken from the table,
    // so it follows if the entries move.
    const int lastCet = std::max(*TimeZoneTable::indexOfZone("Europe/Berlin"), *TimeZoneTable::indexOfZone("Europe/Budapest"));
    const int nairobi = *TimeZoneTable::indexOfZone("Africa/Nairobi");
    // The fall-back is reached only by zones the table does not know. If one of these were listed,
    // its case would pass through the direct lookup and prove nothing.
    ASSERT_FALSE(TimeZoneTable::indexOfZone("Europe/Andorra"));
    ASSERT_FALSE(TimeZoneTable::indexOfZone("Africa/Kampala"));

    struct Case {
        const char* name;
        const char* localtimeLink;  // the zone /etc/localtime links to, or nullptr
        const char* localtimeRule;  // or the rule of a plain /etc/localtime file
        const char* timezone;       // the text of /etc/timezone, or nullptr
        int index;
    } cases[] = {
        {"link to an unlisted zone", "Europe/Andorra", nullptr, nullptr, lastCet},
        {"/etc/timezone only", nullptr, nullptr, "Africa/Kampala", nairobi},
        {"a copied zone file", nullptr, "EAT-3", nullptr, nairobi},
        {"same bias, other name", nullptr, "XYZ-1", nullptr, 0},
        {"no key with that standard time", "Pacific/Kiritimati", nullptr, nullptr, 0},
    };
    std::filesystem::create_directories(root + "/etc");
    for (const Case& c : cases) {
        // Removing a link leaves its target alone. A link left in place would take precedence over
        // /etc/timezone, and writing a plain file to this path would go through it and overwrite
        // the zone file.
        std::filesystem::remove(root + "/etc/localtime");
        std::filesystem::remove(root + "/etc/timezone");
        if (c.localtimeLink) std::filesystem::create_symlink(zones + c.localtimeLink, root + "/etc/localtime");
        if (c.localtimeRule) writeFile(root + "/etc/localtime", std::string("TZif\n") + c.localtimeRule + "\n");
        if (c.timezone) writeFile(root + "/etc/timezone", std::string(c.timezone) + "\n");
        EXPECT_EQ(c.index, info->getTimeZoneIndex()) << c.name;
    }
}

// The fields after the first number are time zone, year, month, day, hour, minute and second;
// anything after the seconds is ignored.
TEST_F(Inventory, ClockRequestFields) {
    info->parseMTMessage("MT_1_4_2015_6_30_23_59_58_x_y\n");
    stClockRequest r = info->clockRequest();
    EXPECT_EQ(4, r.nTimeZone);
    EXPECT_EQ(2015, r.utc.wYear);
    EXPECT_EQ(6, r.utc.wMonth);
    EXPECT_EQ(30, r.utc.wDay);
    EXPECT_EQ(23, r.utc.wHour);
    EXPECT_EQ(59, r.utc.wMinute);
    EXPECT_EQ(58, r.utc.wSecond);
    // Runs of "_" are one separator; missing and malformed fields keep the values before.
    info->parseMTMessage("MT__1___abc_2016__7");
    r = info->clockRequest();
    // The second message splits into MT, 1, abc, 2016, 7. "abc" is no number, so the zone stays 4;
    // the year and month are replaced, and the day and second remain from the first message.
    EXPECT_EQ(4, r.nTimeZone);
    EXPECT_EQ(2016, r.utc.wYear);
    EXPECT_EQ(7, r.utc.wMonth);
    EXPECT_EQ(30, r.utc.wDay);
    EXPECT_EQ(58, r.utc.wSecond);
}

TEST(AddressTexts, UiCheckAndStrictCheck) {
    struct Case {
        const char* text;
        int valid;
        bool ipv4;
    } cases[] = {{"192.168.0.1", 1, true}, {"10.1", 1, false},     {"0.0.0.0", 0, true},  {"", 0, false},
                 {"1.2.3.256", 0, false},  {"999.1.1.1", 0, false}, {"1.2.3.4.5", 0, false}, {"1..2.3", 1, false},
                 {"1.2.3.4x", 1, false},   {"1.2.3.4 ;reboot", 1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, isValidIP(c.text)) << c.text;
        EXPECT_EQ(c.ipv4, isIPv4Address(c.text)) << c.text;
    }
    EXPECT_EQ(24, prefixLengthOfMask("255.255.255.0"));
    // 0 is a proper length, so failure has to be recognised by the negative value; a mask with a
    // gap in its one bits gives -1.
    EXPECT_EQ(0, prefixLengthOfMask("0.0.0.0"));
    EXPECT_EQ(-1, prefixLengthOfMask("255.0.255.0"));
    // 20 bits are two full bytes and four bits of the third: 11110000 is 240.
    EXPECT_EQ("255.255.240.0", maskOfPrefixLength(20));
}

}  // namespace
