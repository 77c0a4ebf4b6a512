// The EC flag byte on a file that stands in for the EC RAM device.

#include "ec/EcControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Googletest builds a new fixture for each test, so folder, texts and counter start afresh. The
// device file does not exist until writeRam is called, which is how a test gets a missing device.
class EcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ec_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        device = dir + "/io";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void writeRam(std::uint8_t flag, size_t size = 256) {
        // The filler 0x5a makes a stray write visible. The flag byte is at offset 14, so a size of
        // 14 or less gives a file that does not reach it.
        std::vector<char> ram(size, 0x5a);
        if (size > 14) ram[14] = static_cast<char>(flag);
        std::ofstream(device, std::ios::binary).write(ram.data(), ram.size());
    }
    int readFlag() {
        // Opens the file anew, so the answer is what really reached it.
        std::ifstream in(device, std::ios::binary);
        std::vector<char> ram(256);
        in.read(ram.data(), ram.size());
        return static_cast<std::uint8_t>(ram[14]);
    }
    bool otherBytesUntouched() {
        std::ifstream in(device, std::ios::binary);
        std::string ram((std::istreambuf_iterator<char>(in)), {});
        for (size_t i = 0; i < ram.size(); ++i)
            if (i != 14 && ram[i] != 0x5a) return false;
        return true;
    }
    // The guard answers with the given model type; 1 lets the operations through, while 0 and -1
    // hold them back. Both output callbacks append to strings of this fixture, so the control must
    // not outlive it.
    ec::EcControl control(int modelType = 1) {
        return ec::EcControl(device, [this, modelType] { ++guardCalls; return modelType; },
                             {[this](std::string_view t) { console += t; }, [this](std::string_view t) { log += t; }});
    }

    std::string dir, device, console, log;
    int guardCalls = 0;
};

using Operation = int (ec::EcControl::*)();

// Start and final are the whole flag byte before and after the call, so a change to a neighbouring
// bit fails the case as well.
struct Case {
    const char* name;
    Operation operation;
    int start;
    int result;
    int final;
    const char* log;
};

TEST_F(EcFixture, OperationsOnTheFlagByte) {
    // The rows fix one bit per purpose: 0x40 image done, 0x20 reseal done, 0x08 menu, 0x02 boot,
    // 0x80 image boot, 0x01 monitor model. For setBoot, 0x41 becomes 0x43 and the result is 1.
    // When the bit already has the wanted value, the byte stays, the result is 0 and an error is
    // logged. The start value 0x9f has all bits but the two done bits, which shows that the others
    // are ignored.
    const Case cases[] = {
        {"getECState both done", &ec::EcControl::getECState, 0x60, 170, 0x60, ""},
        {"getECState reseal", &ec::EcControl::getECState, 0x20, 85, 0x20, ""},
        {"getECState none", &ec::EcControl::getECState, 0x9f, 0, 0x9f, ""},
        {"getMonitorModel 20", &ec::EcControl::getMonitorModel, 0x01, 20, 0x01, ""},
        {"getMonitorModel 10", &ec::EcControl::getMonitorModel, 0xfe, 10, 0xfe, ""},
        {"clearECState both: image bit only", &ec::EcControl::clearECState, 0x60, 1, 0x20, ""},
        {"clearECState reseal", &ec::EcControl::clearECState, 0x2b, 1, 0x0b, ""},
        {"clearECState neither", &ec::EcControl::clearECState, 0x9f, 0, 0x9f, "Error EC ram\n"},
        {"clearMenuShow set", &ec::EcControl::clearMenuShow, 0x28, 1, 0x20, ""},
        {"clearMenuShow keeps the reseal bit", &ec::EcControl::clearMenuShow, 0x20, 0, 0x20, "Error EC ram\n"},
        {"setMenuShow", &ec::EcControl::setMenuShow, 0x00, 1, 0x08, ""},
        {"setMenuShow already", &ec::EcControl::setMenuShow, 0x08, 0, 0x08, "Error EC ram\n"},
        {"setBoot", &ec::EcControl::setBoot, 0x41, 1, 0x43, ""},
        {"setBoot already", &ec::EcControl::setBoot, 0x02, 0, 0x02, "Error EC ram\n"},
        {"setImageBoot", &ec::EcControl::setImageBoot, 0x14, 1, 0x94, ""},
        {"setImageBoot already", &ec::EcControl::setImageBoot, 0x80, 0, 0x80, "Error EC ram\n"},
        {"setResealFlag", &ec::EcControl::setResealFlag, 0x02, 1, 0x22, ""},
        {"setResealFlag already", &ec::EcControl::setResealFlag, 0x22, 0, 0x22, "Error EC ram\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRam(static_cast<std::uint8_t>(c.start));
        // The callbacks append, so text from the previous row would otherwise show up in this one.
        log.clear();
        console.clear();
        auto ec = control();
        EXPECT_EQ((ec.*c.operation)(), c.result);
        EXPECT_EQ(readFlag(), c.final);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(console, "");
        EXPECT_TRUE(otherBytesUntouched());
    }
}

// The image bit wins while both are set: 0x60 reads as 170, clearing leaves 0x20, and that reads
// as 85. A caller needs two rounds to see both.
TEST_F(EcFixture, BothDoneBitsAreReportedOneAtATime) {
    writeRam(0x60);
    auto ec = control();
    EXPECT_EQ(ec.getECState(), 170);
    EXPECT_EQ(ec.clearECState(), 1);
    EXPECT_EQ(ec.getECState(), 85);
}

TEST_F(EcFixture, CheckUpdateStateByEcClearsTheBitItReports) {
    writeRam(0x60);
    auto ec = control();
    // Unlike getECState, this call reads and clears in one go, so three calls on 0x60 give image,
    // reseal and then none.
    EXPECT_EQ(ec.checkUpdateStateByEC(), ec::EC_UPDATE_AFTER_OSIMAGE);
    EXPECT_EQ(log, "[STATUS]\tOS Image is just updated. 6th bit field is cleared");
    EXPECT_EQ(readFlag(), 0x20);
    log.clear();
    EXPECT_EQ(ec.checkUpdateStateByEC(), ec::EC_UPDATE_AFTER_RESEAL);
    EXPECT_EQ(log, "[STATUS]\tFBReseal is just updated. 5th bit field is cleared");
    EXPECT_EQ(readFlag(), 0x00);
    log.clear();
    EXPECT_EQ(ec.checkUpdateStateByEC(), ec::EC_UPDATE_NONE);
    EXPECT_EQ(log, "");
}

TEST_F(EcFixture, OrdinaryPcTouchesNothing) {
    // Queries answer 999, a value apart from the real states 0, 85 and 170, while operations
    // answer 0 as for "not done".
    for (int modelType : {0, -1}) {
        writeRam(0x60);
        auto ec = control(modelType);
        EXPECT_EQ(ec.getECState(), 999);
        EXPECT_EQ(ec.getMonitorModel(), 999);
        EXPECT_EQ(ec.setBoot(), 0);
        EXPECT_EQ(ec.clearECState(), 0);
        EXPECT_EQ(ec.setMenuShow(), 0);
        EXPECT_EQ(ec.clearMenuShow(), 0);
        EXPECT_EQ(ec.setImageBoot(), 0);
        EXPECT_EQ(ec.checkUpdateStateByEC(), 0);
        EXPECT_EQ(readFlag(), 0x60);
        EXPECT_EQ(log + console, "");
    }
    // Not even opened: a missing device gives no open error either.
    std::remove(device.c_str());
    // The file is gone now, so an attempt to open it would leave the messages that the next test
    // expects.
    auto ec = control(0);
    EXPECT_EQ(ec.getECState(), 999);
    EXPECT_EQ(log + console, "");
}

TEST_F(EcFixture, DeviceThatCannotBeOpened) {
    auto ec = control();  // no file written
    // An open failure is told on both outputs, once per call, and nothing is remembered: the
    // second call tries again and reports again.
    EXPECT_EQ(ec.getECState(), 999);
    EXPECT_EQ(console, "hec == INVALID_HANDLE_VALUE.\n");
    EXPECT_EQ(log, "Error during open\n");
    console.clear();
    log.clear();
    EXPECT_EQ(ec.setBoot(), 0);
    EXPECT_EQ(console, "hec == INVALID_HANDLE_VALUE.\n");
    EXPECT_EQ(log, "Error during open\n");
}

TEST_F(EcFixture, DeviceTooShortToHoldTheByte) {
    // Ten bytes end before offset 14, so the open works and the read fails. That is why the log
    // has one line per call and the console stays empty.
    writeRam(0, 10);
    auto ec = control();
    EXPECT_EQ(ec.getMonitorModel(), 999);
    EXPECT_EQ(ec.setBoot(), 0);
    EXPECT_EQ(log, "Error during inp\nError during inp\n");
    EXPECT_EQ(console, "");
}

TEST_F(EcFixture, FailedWriteIsReportedAsNotDone) {
    // /dev/full reads as zeros and refuses every write.
    ec::EcControl ec("/dev/full", nullptr, {[this](std::string_view t) { console += t; }, [this](std::string_view t) { log += t; }});
    if (access("/dev/full", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/full not usable";
    // The zero that is read means the boot bit is clear, so the operation goes on to write; the
    // refused write must turn the result into 0.
    EXPECT_EQ(ec.setBoot(), 0);
    EXPECT_EQ(log, "Error during outp\n");
}

TEST_F(EcFixture, OperationWaitsForAnotherHolderOfTheLock) {
    writeRam(0x00);
    // A flock lock belongs to the open file, not to the process, so this second descriptor blocks
    // EcControl although both are in one program. The lock is taken before the thread starts, so
    // setMenuShow cannot get in first.
    int holder = open(device.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // The holder sets the boot bit while it has the lock, then lets go.
    std::thread other([&] {
        // The pause gives the main thread time to reach the lock. If it did not wait there, it
        // would write 0x08 and the holder would then replace that with 0x02, losing the menu bit.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::uint8_t flag = 0x02;
        ASSERT_EQ(pwrite(holder, &flag, 1, 14), 1);
        flock(holder, LOCK_UN);
        close(holder);
    });
    auto ec = control();
    EXPECT_EQ(ec.setMenuShow(), 1);  // read after the holder's write: nothing lost
    // Joined before the byte is read; a thread still joinable at its destruction would end the
    // program.
    other.join();
    EXPECT_EQ(readFlag(), 0x0a);
}

TEST_F(EcFixture, WithoutGuardTheDeviceIsTried) {
    writeRam(0x40);
    // A null guard counts as permission, so the flag is read: 0x40 gives 170.
    ec::EcControl ec(device, nullptr, {[this](std::string_view t) { console += t; }, [this](std::string_view t) { log += t; }});
    EXPECT_EQ(ec.getECState(), 170);
    EXPECT_EQ(guardCalls, 0);
}

}  // namespace
