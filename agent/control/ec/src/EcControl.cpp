/*
 * Reads and changes single bits of the EC flag byte and turns them into result codes. The public
 * operations pass a small function to readOperation or writeOperation, which ask the model guard,
 * open the device, read the byte and close it again. A write keeps the device open from the read
 * to the write, so the lock covers the whole change. checkUpdateStateByEC combines a read and a
 * clear, each with its own open.
 */
#include "ec/EcControl.h"

#include "platform/Config.h"

namespace ec {

namespace {
constexpr const char* kErrorOpenConsole = "hec == INVALID_HANDLE_VALUE.\n";
constexpr const char* kErrorOpen = "Error during open\n";
constexpr const char* kErrorRead = "Error during inp\n";
constexpr const char* kErrorWrite = "Error during outp\n";
constexpr const char* kErrorClose = "Error during close\n";
constexpr const char* kErrorEcRam = "Error EC ram\n";
}  // namespace

EcControl::EcControl(std::string devicePath, ModelGuard askModelType, EcOutput output)
    : m_devicePath(std::move(devicePath)), m_askModelType(std::move(askModelType)), m_output(std::move(output)) {}

EcControl EcControl::forAgent(ModelGuard askModelType, EcOutput output) {
    return EcControl(platform::Config::instance().ecDevice(), std::move(askModelType), std::move(output));
}

EcControl EcControl::forUpdater() {
    return EcControl(platform::Config::instance().ecDevice(), nullptr, EcOutput::consoleOnly());
}

// The guard is asked again for each operation; its answer is not kept.
bool EcControl::isMakerModel() const { return !m_askModelType || m_askModelType() == 1; }

// On success the device stays open and locked, and the caller has to close it.
std::optional<std::uint8_t> EcControl::openAndRead(EcDevice& device) {
    if (!device.open()) {
        m_output.console(kErrorOpenConsole);
        m_output.log(kErrorOpen);
        return std::nullopt;
    }
    std::uint8_t flag = 0;
    if (!device.readFlag(flag)) {
        device.close();
        m_output.log(kErrorRead);
        return std::nullopt;
    }
    return flag;
}

// The device is closed before the byte is evaluated, so the lock is held only for the read.
int EcControl::readOperation(const std::function<int(std::uint8_t)>& evaluate) {
    if (!isMakerModel()) return EC_RESULT_ERROR;
    EcDevice device(m_devicePath);
    std::optional<std::uint8_t> flag = openAndRead(device);
    if (!flag) return EC_RESULT_ERROR;
    device.close();
    return evaluate(*flag);
}

// A result of 0 covers an ordinary PC, a device failure and a bit that needs no change; only the
// texts tell them apart.
int EcControl::writeOperation(const std::function<std::optional<std::uint8_t>(std::uint8_t)>& change) {
    if (!isMakerModel()) return EC_RESULT_NONE;
    EcDevice device(m_devicePath);
    std::optional<std::uint8_t> flag = openAndRead(device);
    if (!flag) return EC_RESULT_NONE;
    std::optional<std::uint8_t> changed = change(*flag);
    if (!changed) {
        device.close();
        m_output.log(kErrorEcRam);
        return EC_RESULT_NONE;
    }
    // writeECFlag has already logged the failure, so only the close is left to do.
    if (!writeECFlag(device, *changed)) {
        device.close();
        return EC_RESULT_NONE;
    }
    // A failed close counts as a failed write, even though the byte was handed over before.
    if (!closeEC(device)) {
        m_output.log(kErrorClose);
        return EC_RESULT_NONE;
    }
    return EC_RESULT_DONE;
}

// Leaves the device open in both cases; closing it is the caller's part.
int EcControl::writeECFlag(EcDevice& device, std::uint8_t flag) {
    if (device.writeFlag(flag)) return EC_RESULT_DONE;
    m_output.log(kErrorWrite);
    return EC_RESULT_NONE;
}

int EcControl::closeEC(EcDevice& device) { return device.close() ? EC_RESULT_DONE : EC_RESULT_NONE; }

// Only the given bit changes: setting 0x08 in 0x02 writes 0x0A, and a second call finds the bit
// set, writes nothing and gives 0.
int EcControl::setBit(std::uint8_t bit) {
    return writeOperation([bit](std::uint8_t flag) -> std::optional<std::uint8_t> {
        if (flag & bit) return std::nullopt;
        return static_cast<std::uint8_t>(flag | bit);
    });
}

int EcControl::getECState() {
    return readOperation([](std::uint8_t flag) {
        // The OS image bit is tested first, so a byte of 0x60, with both done-bits set, gives 170
        // and not 85.
        if (flag & EC_OSIMAGE_DONE) return EC_RESULT_OSIMAGE_DONE;
        if (flag & EC_FBRESEAL_DONE) return EC_RESULT_FBRESEAL_DONE;
        return EC_RESULT_NONE;
    });
}

int EcControl::getMonitorModel() {
    return readOperation([](std::uint8_t flag) {
        return (flag & EC_MONITOR_MODEL) ? EC_RESULT_MONITOR_20 : EC_RESULT_MONITOR_10;
    });
}

int EcControl::clearECState() {
    // One done-bit per call, the OS image first: the reseal that follows it keeps its own bit.
    return writeOperation([](std::uint8_t flag) -> std::optional<std::uint8_t> {
        // With 0x60 the first call writes 0x20 and the second 0x00. The cast is needed because ~
        // works on an int.
        if (flag & EC_OSIMAGE_DONE) return static_cast<std::uint8_t>(flag & ~EC_OSIMAGE_DONE);
        if (flag & EC_FBRESEAL_DONE) return static_cast<std::uint8_t>(flag & ~EC_FBRESEAL_DONE);
        return std::nullopt;
    });
}

int EcControl::clearMenuShow() {
    // Only the menu bit: the reseal bit is the agent's cue to enable the write filter at the
    // next start and must survive a menu command.
    return writeOperation([](std::uint8_t flag) -> std::optional<std::uint8_t> {
        if (flag & EC_MENU_SHOW) return static_cast<std::uint8_t>(flag & ~EC_MENU_SHOW);
        return std::nullopt;
    });
}

int EcControl::setMenuShow() { return setBit(EC_MENU_SHOW); }
int EcControl::setBoot() { return setBit(EC_BOOT); }
int EcControl::setImageBoot() { return setBit(EC_IMAGE_BOOT); }
int EcControl::setResealFlag() { return setBit(EC_FBRESEAL_DONE); }

// Reports one finished step per call: from 0x60 the first call gives EC_UPDATE_AFTER_OSIMAGE and
// leaves 0x20, the next gives EC_UPDATE_AFTER_RESEAL. The step is reported even when clearing its
// bit fails, and then the next call finds it again. A read error (999) matches neither state and
// ends as EC_UPDATE_NONE.
int EcControl::checkUpdateStateByEC() {
    int state = getECState();
    if (state == EC_RESULT_OSIMAGE_DONE) {
        m_output.log(clearECState() == EC_RESULT_DONE
                         ? "[STATUS]\tOS Image is just updated. 6th bit field is cleared"
                         : "[STATUS]\tOS Image is just updated. Clearing 6th bit field is failed");
        return EC_UPDATE_AFTER_OSIMAGE;
    }
    if (state == EC_RESULT_FBRESEAL_DONE) {
        m_output.log(clearECState() == EC_RESULT_DONE
                         ? "[STATUS]\tFBReseal is just updated. 5th bit field is cleared"
                         : "[STATUS]\tFBReseal is just updated. Clearing 5th bit field is failed");
        return EC_UPDATE_AFTER_RESEAL;
    }
    return EC_UPDATE_NONE;
}

}  // namespace ec
