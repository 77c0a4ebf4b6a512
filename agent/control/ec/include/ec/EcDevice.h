#pragma once
// One open of the EC RAM device (EC_Device, e.g. the ec_sys debugfs file "io"), held exclusively:
// an flock() keeps the agent and the updater from interleaving their read-modify-write of the
// flag byte, as the exclusive open of the Windows driver did.

#include <cstdint>
#include <string>

namespace ec {

class EcDevice {
public:
    explicit EcDevice(std::string path);
    ~EcDevice();
    EcDevice(const EcDevice&) = delete;
    EcDevice& operator=(const EcDevice&) = delete;

    // Opens for reading and writing (existing file only) and takes the exclusive lock,
    // waiting at most kLockWaitMs for another holder. False: nothing is left open.
    bool open();
    bool isOpen() const { return m_fd >= 0; }
    // The flag byte at offset 14; false on a failed read or a read of no byte.
    bool readFlag(std::uint8_t& value);
    // Writes the flag byte at offset 14; false on a failed write or a write of no byte.
    bool writeFlag(std::uint8_t value);
    // Releases the lock and closes; false when not open or the close failed.
    bool close();

    const std::string& path() const { return m_path; }

    static constexpr int kLockWaitMs = 2000;

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace ec
