#pragma once
// The named lock "ClientMutex" that the agent shares with the management UI: it serialises
// statements on the settings database across threads and processes. Across processes it is
// an flock on <Run_Dir>/lock/ClientMutex (the folder of the single-instance locks) (released by the kernel when a holder dies, which the
// next waiter takes as an ordinary acquisition); inside the agent a mutex keeps threads apart,
// because flock does not exclude two threads that share one open file.

#include <mutex>
#include <string>

class CClientMutex {
public:
    explicit CClientMutex(const std::string& lockPath);
    ~CClientMutex();
    CClientMutex(const CClientMutex&) = delete;
    CClientMutex& operator=(const CClientMutex&) = delete;

    // The process's lock, made on first use from the configuration's Run_Dir.
    static CClientMutex& instance();
    // Makes the lock anew from the current configuration (tests that switch VITREL_CONFIG;
    // no statement may be running).
    static void reload();
    static std::string defaultPath();

    // Waits without a time limit. When the lock file cannot be opened the wait degrades to the
    // in-process lock (logged once at construction) instead of spinning.
    void lock();
    void unlock();

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::mutex m_inProcess;
    int m_fd = -1;
};

// Holds the lock for one scope.
class CClientMutexGuard {
public:
    explicit CClientMutexGuard(CClientMutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~CClientMutexGuard() { m_mutex.unlock(); }
    CClientMutexGuard(const CClientMutexGuard&) = delete;
    CClientMutexGuard& operator=(const CClientMutexGuard&) = delete;

private:
    CClientMutex& m_mutex;
};
