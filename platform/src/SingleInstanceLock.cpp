/*
 * Holds a named lock for as long as the object lives, by flock() on a file in the run folder.
 * Construction ends with a held descriptor, with m_alreadyExisted set because the lock is taken
 * elsewhere, or with a reason in m_error.
 */
#include "platform/SingleInstanceLock.h"

#include "platform/RunFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
    if (name.empty()) {
        m_error = "a lock needs a name";
        return;
    }
    std::string folder = RunFolder::ensure("lock", &m_error);
    if (folder.empty()) return;
    m_path = folder + "/" + RunFolder::escapeName(name);
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, and with it the
    // lock.
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = m_path + ": " + std::strerror(errno);
        return;
    }
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        if (errno == EWOULDBLOCK) m_alreadyExisted = true;
        else m_error = m_path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);  // the file stays; only the lock matters
}

}  // namespace platform
