/*
 * Keeps a process-wide table from owner and canonical folder to an open descriptor, whose shared
 * flock is the hold. Closing the descriptor ends the hold, so entries own their descriptors and
 * are erased together with closing them. The mutex guards the table across threads, while flock
 * itself works between processes.
 */
#include "PackageFolderLocks.h"

#include "DocumentPath.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex g_holdsMutex;
using HoldKey = std::pair<const void*, CString>;  // owner, canonical folder
std::map<HoldKey, int>& holds()
{
    static std::map<HoldKey, int> folders;
    return folders;
}

CString canonical(const CString& folder)
{
    // realpath allocates the result, hence free; a folder that cannot be resolved gives "", which
    // callers treat as not held.
    char* resolved = realpath(DocumentPath::toNative(folder).c_str(), nullptr);
    CString path = resolved ? resolved : "";
    free(resolved);
    return path;
}

}  // namespace

bool PackageFolderLocks::hold(const CString& folder, const void* owner)
{
    // The last part must be a folder itself, not a link to one.
    int fd = open(DocumentPath::toNative(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    CString key = canonical(folder);
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    // Check and insert share one lock, otherwise two threads could store the same key and lose a
    // descriptor.
    if (key.empty() || holds().count({owner, key})) {
        close(fd);
        return !key.empty();
    }
    // Without LOCK_NB a folder being deleted would block here with the mutex taken.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    holds()[{owner, key}] = fd;
    return true;
}

void PackageFolderLocks::release(const void* owner)
{
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    for (auto it = holds().begin(); it != holds().end();) {
        if (it->first.first == owner) {
            close(it->second);
            it = holds().erase(it);
        } else {
            ++it;
        }
    }
}

void PackageFolderLocks::releaseAll()
{
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    for (auto& [key, fd] : holds())
        close(fd);
    holds().clear();
}

bool PackageFolderLocks::held(const CString& folder)
{
    // Sees this process's holds only, not those of other players.
    CString key = canonical(folder);
    std::lock_guard<std::mutex> lock(g_holdsMutex);
    if (key.empty())
        return false;
    for (const auto& [held, fd] : holds())
        if (held.second == key)
            return true;
    return false;
}

bool PackageFolderLocks::lockExclusive(int folderFd)
{
    // flock belongs to the open file, so a hold by this same process also refuses it; success
    // lasts while folderFd stays open.
    return flock(folderFd, LOCK_EX | LOCK_NB) == 0;
}

PackageFolderLocks::MediaFolderInUse::MediaFolderInUse(const CString& mediaFolder)
{
    m_fd = open(DocumentPath::toNative(mediaFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A deletion in progress ends soon; the extractor waits for it rather than racing it.
    if (m_fd >= 0)
        flock(m_fd, LOCK_SH);
}

PackageFolderLocks::MediaFolderInUse::~MediaFolderInUse()
{
    if (m_fd >= 0)
        close(m_fd);
}
