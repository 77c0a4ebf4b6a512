/*
 * Reads and writes one flag byte of the device at m_path while holding an exclusive flock on it,
 * so processes that take the same lock get their turns one after another. open() must succeed
 * before readFlag() or writeFlag(), which otherwise return false; the lock then stays held until
 * close() or the destructor.
 */
#include "ec/EcDevice.h"

#include "ec/EcFlags.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace ec {

EcDevice::EcDevice(std::string path) : m_path(std::move(path)) {}

EcDevice::~EcDevice() { close(); }

bool EcDevice::open() {
    if (m_fd >= 0) return true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // One operation holds the lock for a few system calls; wait briefly for another holder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_fd = fd;
    return true;
}

bool EcDevice::readFlag(std::uint8_t& value) {
    if (m_fd < 0) return false;
    ssize_t n;
    do n = ::pread(m_fd, &value, 1, kEcFlagOffset); while (n < 0 && errno == EINTR);
    return n == 1;
}

bool EcDevice::writeFlag(std::uint8_t value) {
    if (m_fd < 0) return false;
    ssize_t n;
    do n = ::pwrite(m_fd, &value, 1, kEcFlagOffset); while (n < 0 && errno == EINTR);
    return n == 1;
}

bool EcDevice::close() {
    if (m_fd < 0) return false;
    int fd = m_fd;
    // Cleared before the system calls, so a second close, such as the destructor's, returns false
    // instead of closing a descriptor number that may have been reused.
    m_fd = -1;
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0;
}

}  // namespace ec
