/*
 * Turns entry names into clean relative paths and creates folders and files beneath one root. The
 * caller passes a name through relativeName first; makeFolder and createFile rely on its form and
 * do not check again. Both go through openParent, which walks down from the root descriptor and
 * caches the last parent, so that neighbouring entries skip the walk.
 */
#include "TargetFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string withSlashes(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

}  // namespace

TargetFolder::TargetFolder(std::string path) : m_path(withSlashes(std::move(path)))
{
    // The size check keeps a lone "/" intact.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
}

TargetFolder::~TargetFolder()
{
    if (m_cachedParentFd >= 0 && m_cachedParentFd != m_rootFd)
        close(m_cachedParentFd);
    if (m_rootFd >= 0)
        close(m_rootFd);
}

bool TargetFolder::relativeName(const std::string& name, std::string& relative)
{
    relative.clear();
    std::string part;
    // The added separator makes the loop finish the last part too. "\a\.\b//c" becomes "a/b/c".
    std::string text = withSlashes(name) + "/";
    for (char c : text) {
        if (c != '/') {
            part += c;
            continue;
        }
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            if (!relative.empty())
                relative += '/';
            relative += part;
        }
        part.clear();
    }
    return !relative.empty();
}

std::string TargetFolder::displayPath(const std::string& relative) const
{
    return m_path + "/" + relative;
}

int TargetFolder::rootFd()
{
    // Opened at first use; after a failure the next call tries again. O_PATH is enough for a
    // descriptor that only serves as the base of openat and mkdirat.
    if (m_rootFd < 0)
        m_rootFd = open(m_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_rootFd;
}

// Walks the folders of the relative path one by one without following links; answers the
// parent's descriptor (owned by this object) and the last part, or -1.
int TargetFolder::openParent(const std::string& relative, std::string& leaf)
{
    size_t slash = relative.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (rootFd() < 0)
        return -1;
    if (parent.empty())
        return m_rootFd;
    if (m_cachedParentFd >= 0 && parent == m_cachedParent)
        return m_cachedParentFd;

    int fd = m_rootFd;
    size_t start = 0;
    while (start <= parent.size()) {
        size_t end = parent.find('/', start);
        if (end == std::string::npos)
            end = parent.size();
        std::string part = parent.substr(start, end - start);
        int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Intermediate descriptors are closed as the walk goes down, but the root belongs to the
        // object and stays open.
        if (fd != m_rootFd)
            close(fd);
        if (next < 0)
            return -1;
        fd = next;
        // For "a/b" the parts begin at 0 and 2; the next start, 4, lies past the size of 3 and
        // ends the loop.
        start = end + 1;
    }
    // The old parent is given up only after the walk has succeeded, so a failed one leaves the
    // cache valid.
    if (m_cachedParentFd >= 0 && m_cachedParentFd != m_rootFd)
        close(m_cachedParentFd);
    m_cachedParent = parent;
    m_cachedParentFd = fd;
    return fd;
}

bool TargetFolder::makeFolder(const std::string& relative)
{
    std::string leaf;
    int parent = openParent(relative, leaf);
    return parent >= 0 && mkdirat(parent, leaf.c_str(), 0755) == 0;
}

int TargetFolder::createFile(const std::string& relative)
{
    std::string leaf;
    int parent = openParent(relative, leaf);
    if (parent < 0)
        return -1;
    // Non-blocking so that a FIFO of the same name cannot hold the run; only a regular file is kept.
    int fd = openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    // Opening does not prove the type: a device or a FIFO with a reader opens as well, so the
    // descriptor itself is examined.
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        return -1;
    }
    // The caller gets a blocking descriptor for its writes.
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
