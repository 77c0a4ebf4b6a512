#include "CClientMutex.h"

#include "AgentLog.h"

#include <platform/Config.h>
#include <platform/RunFolder.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

CClientMutex::CClientMutex(const std::string& lockPath) : m_path(lockPath) {
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        agentLog(AgentTag::Perivox, "[ERROR]\tClientMutex: cannot open %s (%s)", lockPath.c_str(), std::strerror(errno));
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

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<CClientMutex> g_instance;
}  // namespace

CClientMutex& CClientMutex::instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_unique<CClientMutex>(defaultPath());
    return *g_instance;
}

void CClientMutex::reload() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::make_unique<CClientMutex>(defaultPath());
}

void CClientMutex::lock() {
    m_inProcess.lock();
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) < 0 && errno == EINTR) {
    }
}

void CClientMutex::unlock() {
    if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
    m_inProcess.unlock();
}
