#pragma once
// The operations on the EC flag byte. Each opens the device, works on the byte and closes it
// again. With a model guard (the agent passes its askModelType) every operation except
// writeECFlag and closeEC first asks it; anything but 1 means an ordinary PC: reads give
// EC_RESULT_ERROR (999) and writes give 0, without touching the device. Without a guard (the
// updater) the device access is simply tried.

#include "ec/EcDevice.h"
#include "ec/EcFlags.h"
#include "ec/EcOutput.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ec {

class EcControl {
public:
    using ModelGuard = std::function<int()>;

    EcControl(std::string devicePath, ModelGuard askModelType, EcOutput output);

    // The agent's instance: EC_Device from the configuration, guarded by `askModelType`.
    static EcControl forAgent(ModelGuard askModelType, EcOutput output = EcOutput::standard());
    // The updater's instance: EC_Device from the configuration, no guard, texts to the console.
    static EcControl forUpdater();

    int getECState();        // 170, 85, 0; 999 on error
    int getMonitorModel();   // 20, 10; 999 on error
    int clearECState();      // clears 0x40, else 0x20: 1; neither set: 0
    int clearMenuShow();     // clears 0x08: 1; not set: 0
    int setMenuShow();       // sets 0x08: 1; already set: 0
    int setBoot();           // sets 0x02: 1; already set: 0
    int setImageBoot();      // sets 0x80: 1; already set: 0
    int setResealFlag();     // sets 0x20: 1; already set: 0 (the updater's operation)
    int checkUpdateStateByEC();  // EC_UPDATE_NONE / _AFTER_OSIMAGE / _AFTER_RESEAL

    // On a device opened by the caller; no model guard.
    int writeECFlag(EcDevice& device, std::uint8_t flag);  // 1 done, 0 failed ("Error during outp")
    static int closeEC(EcDevice& device);                  // 1 done, 0 failed or not open

    const std::string& devicePath() const { return m_devicePath; }

private:
    bool isMakerModel() const;
    // Opens and reads the byte; on failure writes the texts, closes and gives nothing.
    std::optional<std::uint8_t> openAndRead(EcDevice& device);
    int readOperation(const std::function<int(std::uint8_t)>& evaluate);
    // `change` gives the new byte, or nothing when there is nothing to change ("Error EC ram").
    int writeOperation(const std::function<std::optional<std::uint8_t>(std::uint8_t)>& change);
    int setBit(std::uint8_t bit);

    std::string m_devicePath;
    ModelGuard m_askModelType;
    EcOutput m_output;
};

}  // namespace ec
