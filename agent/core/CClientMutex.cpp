/*
 * Gives one caller at a time the right to run a statement, in two stages that share one deadline.
 * lock() first claims m_taken, which keeps this process's threads apart, and then takes an flock
 * on the lock file, which keeps other processes out. The thread that owns m_taken also owns the
 * file descriptor, so unlock() gives them back in the reverse order. A file that cannot be opened
 * or locked reduces the lock to its first stage, while a passed deadline or cancelWaits() makes
 * lock() fail.
 */
#include "CClientMutex.h"

#include "AgentLog.h"

#include <platform/Config.h>
#include <platform/RunFolder.h>
#include <platform/TestOverrides.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

CClientMutex::CClientMutex(const std::string& lockPath, std::chrono::milliseconds waitLimit)
    : m_path(lockPath), m_waitLimit(waitLimit) {
    openLockFile();
}

CClientMutex::~CClientMutex() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string CClientMutex::defaultPath() {
    std::string error;
    std::string folder = platform::RunFolder::ensure("lock", &error);
    if (folder.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tClientMutex: %s", error.c_str());
        folder = platform::Config::instance().runDir() + "/lock";
    }
    return folder + "/" + platform::RunFolder::escapeName("ClientMutex");
}

std::chrono::milliseconds CClientMutex::waitLimitSetting() {
    return std::chrono::milliseconds(
        platform::testOverride("VITREL_TEST_CLIENT_MUTEX_WAIT_MS", 1, kWaitLimit.count(), kWaitLimit.count()));
}

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<CClientMutex> g_instance;
}  // namespace

CClientMutex& CClientMutex::instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_unique<CClientMutex>(defaultPath());
    return *g_instance;
}

// Destroys the previous object, so a reference obtained from instance() earlier must not be used
// afterwards.
void CClientMutex::reload() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::make_unique<CClientMutex>(defaultPath());
}

bool CClientMutex::openLockFile() {
    if (m_fd >= 0) return true;
    // O_CLOEXEC keeps the descriptor out of programs the agent executes, which could otherwise
    // hold the flock on after the agent closed it. O_NOFOLLOW makes the open fail if the last part
    // of the path is a symbolic link.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        if (!m_openFailed)
            agentLog(AgentTag::Perivox, "[ERROR]\tClientMutex: cannot open %s (%s); only this program's statements are kept apart",
                     m_path.c_str(), std::strerror(errno));
        m_openFailed = true;
        return false;
    }
    if (m_openFailed) agentLog(AgentTag::Perivox, "[STATUS]\tClientMutex: %s is usable again", m_path.c_str());
    m_openFailed = false;
    return true;
}

bool CClientMutex::takeFileLock(std::chrono::steady_clock::time_point deadline) {
    // flock cannot wait with a deadline: try, and pause between tries (2 ms growing to 50 ms), so
    // that a lock let go is taken soon and a cancel is seen at once.
    std::chrono::milliseconds pause{2};
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // Not a holder but a broken lock: this program's threads stay apart all the same.
            agentLog(AgentTag::Perivox, "[ERROR]\tClientMutex: %s: %s", m_path.c_str(), std::strerror(errno));
            return true;
        }
        std::unique_lock<std::mutex> state(m_state);
        auto now = std::chrono::steady_clock::now();
        if (m_cancelled || now >= deadline) return false;
        // Only a cancel ends the pause early. The pauses run 2, 4, 8, 16, 32 and then 50 ms, each
        // cut to the time left before the deadline.
        m_changed.wait_for(state, std::min<std::chrono::steady_clock::duration>(pause, deadline - now),
                           [this] { return m_cancelled; });
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool CClientMutex::lock() {
    // Covers both stages: with a limit of 30000 ms, a thread that waits 10000 ms for m_taken has
    // 20000 ms left for the flock.
    auto deadline = std::chrono::steady_clock::now() + m_waitLimit;
    auto giveUp = [this](bool cancelled) {
        if (!cancelled)
            agentLog(AgentTag::Perivox, "[ERROR]\tClientMutex is not free after %lld ms: the statement is not run",
                     static_cast<long long>(m_waitLimit.count()));
        return false;
    };
    {
        std::unique_lock<std::mutex> state(m_state);
        if (!m_changed.wait_until(state, deadline, [this] { return !m_taken || m_cancelled; }) || m_cancelled)
            return giveUp(m_cancelled);
        m_taken = true;
    }
    // From here on this thread owns the file descriptor.
    if (!openLockFile() || takeFileLock(deadline)) return true;
    bool cancelled;
    {
        std::lock_guard<std::mutex> state(m_state);
        // Without the file lock the first stage must be given back too, or the other threads here
        // would wait until their own deadlines.
        m_taken = false;
        cancelled = m_cancelled;
    }
    m_changed.notify_all();
    return giveUp(cancelled);
}

void CClientMutex::unlock() {
    // Must come before m_taken is cleared: the threads share one open file, so a later LOCK_UN
    // could release the flock that the next thread has just taken.
    if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
    {
        std::lock_guard<std::mutex> state(m_state);
        m_taken = false;
    }
    m_changed.notify_all();
}

void CClientMutex::cancelWaits() {
    {
        std::lock_guard<std::mutex> state(m_state);
        // Stays set for the life of this object. A thread that already holds the lock keeps it and
        // unlocks as usual.
        m_cancelled = true;
    }
    m_changed.notify_all();
}
