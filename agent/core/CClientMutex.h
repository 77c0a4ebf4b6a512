#pragma once
// The named lock "ClientMutex" that the agent shares with the management UI: it serialises
// statements on the settings database across threads and processes. Across processes it is
// an flock on <Run_Dir>/lock/ClientMutex (the folder of the single-instance locks), released by
// the kernel when a holder dies, which the next waiter takes as an ordinary acquisition; inside
// the agent a lock of its own keeps threads apart, because flock does not exclude two threads
// that share one open file.
//
// A wait has a deadline: another program that keeps the lock (hung, stopped) must not stop the
// agent's database work for good. A wait that reaches it is logged and fails; the statement is
// then reported as failed, never as done.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

class CClientMutex {
public:
    // Far beyond any sound hold (a holder writes a few rows), short enough that a program that
    // keeps the lock cannot stall the agent's statements for good.
    static constexpr std::chrono::milliseconds kWaitLimit{30000};

    explicit CClientMutex(const std::string& lockPath, std::chrono::milliseconds waitLimit = waitLimitSetting());
    ~CClientMutex();
    CClientMutex(const CClientMutex&) = delete;
    CClientMutex& operator=(const CClientMutex&) = delete;

    // The process's lock, made on first use from the configuration's Run_Dir.
    static CClientMutex& instance();
    // Makes the lock anew from the current configuration (tests that switch VITREL_CONFIG;
    // no statement may be running).
    static void reload();
    static std::string defaultPath();
    // kWaitLimit, or a shorter one that a test asks for (VITREL_TEST_CLIENT_MUTEX_WAIT_MS).
    static std::chrono::milliseconds waitLimitSetting();

    // True when the lock is held. False when the deadline passed first (logged) or the waits
    // were cancelled. When the lock file cannot be opened, the lock keeps only this process's
    // threads apart (logged once per episode; it is opened again at the next wait) instead of
    // failing every statement.
    bool lock();
    void unlock();
    // The agent is ending: every wait, running or to come, fails at once.
    void cancelWaits();

    const std::string& path() const { return m_path; }
    std::chrono::milliseconds waitLimit() const { return m_waitLimit; }

private:
    bool openLockFile();
    bool takeFileLock(std::chrono::steady_clock::time_point deadline);

    const std::string m_path;
    const std::chrono::milliseconds m_waitLimit;
    std::mutex m_state;                 // guards the three members below
    std::condition_variable m_changed;
    bool m_taken = false;               // a thread of this process holds the lock
    bool m_cancelled = false;
    int m_fd = -1;                      // used only by the thread that holds the lock
    bool m_openFailed = false;          // the last open failed (logged once per episode)
};

// Holds the lock for one scope, when it could be taken.
class CClientMutexGuard {
public:
    explicit CClientMutexGuard(CClientMutex& m) : m_mutex(m), m_held(m.lock()) {}
    ~CClientMutexGuard() {
        if (m_held) m_mutex.unlock();
    }
    CClientMutexGuard(const CClientMutexGuard&) = delete;
    CClientMutexGuard& operator=(const CClientMutexGuard&) = delete;
    bool held() const { return m_held; }

private:
    CClientMutex& m_mutex;
    bool m_held;
};
