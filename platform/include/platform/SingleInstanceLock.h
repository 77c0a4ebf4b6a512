#pragma once
// A named lock in place of a named mutex: flock() on `<Run_Dir>/lock/<escaped name>`.
// The lock is held while the object lives; a second holder of the same name (in this or another
// process) learns that it already existed. The kernel drops the lock when its holder dies.

#include <string>

namespace platform {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Another holder had the lock (ERROR_ALREADY_EXISTS); this object holds nothing.
    bool alreadyExisted() const { return m_alreadyExisted; }
    // This object holds the lock.
    bool held() const { return m_fd >= 0; }
    // Why neither: the lock folder or file could not be made ("" otherwise).
    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    bool m_alreadyExisted = false;
    std::string m_path;
    std::string m_error;
};

}  // namespace platform
