/*
 * Copies, deletes and measures files and folder trees with POSIX calls, carrying on past single
 * failures where it can. Copy looks at what source and target are, then uses copyFile or the
 * recursive copyFolderContents; Delete runs deleteTree, which asks CanDelete before each unlink;
 * CalculateContents adds up sizes through walkSize. The walks share listFolder, which reads a
 * folder's names completely before anything in it is changed. Members carry state between the
 * calls: m_nDepthLimit bounds a copy and m_bAborted ends a delete.
 */
#include "CFileOperation.h"

#include "actions/FileName.h"

#include <platform/DebugOutput.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The attribute lets the compiler check the arguments against the format. Text beyond 4095
// characters is cut off by vsnprintf.
void fileOpLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fileOpLog(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::writeDebugOutput(std::string("[FileOperation] ") + text + " \n");
}

// The loop stops at one character, so "/a/b//" becomes "/a/b" but "/" stays "/".
std::string stripSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string lastComponent(const std::string& path) {
    std::string clean = stripSlash(path);
    std::string::size_type slash = clean.rfind('/');
    return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// "a" gives ".", "/a" gives "/" and "/a/b/" gives "/a". Without the test for slash 0 a top-level
// entry would get an empty parent.
std::string parentOf(const std::string& path) {
    std::string clean = stripSlash(path);
    std::string::size_type slash = clean.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : clean.substr(0, slash);
}

// The entries of a folder, "." and ".." left out; false when it cannot be read.
bool listFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes each walk go through the names in the same
    // sequence.
    std::sort(names.begin(), names.end());
    return true;
}

long count(const std::string& text, char c) { return static_cast<long>(std::count(text.begin(), text.end(), c)); }

}  // namespace

CFileOperation::CFileOperation() = default;

std::string CFileOperation::PreparePath(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

int CFileOperation::CheckPath(const std::string& path) {
    struct stat info;
    // ENOTDIR means that a file stands where the path needs a folder, so nothing can exist below
    // it. Other failures, such as a folder that may not be searched, give -1 and are not reported
    // as missing.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    if (S_ISREG(info.st_mode)) return 1;
    if (S_ISDIR(info.st_mode)) return 2;
    return -1;
}

// Only the last path component changes. "/d/a.txt" splits into "/d/", "a" and ".txt" and gives
// "/d/Copy of a.txt"; the next call finds "Copy " but no bracket, cuts the 8 characters of "Copy
// of " and gives "/d/Copy (1) of a.txt".
std::string CFileOperation::ChangeFileName(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string file = path.substr(folder.size());
    std::string::size_type dot = file.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".profile" stays whole.
    std::string name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    std::string extension = file.substr(name.size());
    if (name.find("Copy ") == std::string::npos) {
        name = "Copy of " + name;
    } else {
        std::string::size_type open = name.find('(');
        std::string::size_type close = name.find(')', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            long number = std::strtol(name.substr(open + 1, close - open - 1).c_str(), nullptr, 10);
            // For "Copy (1) of a", ") of " is found at 7 and is 5 characters long, so the tail
            // starts at 12: "a". The number 1 becomes 2.
            std::string::size_type rest = name.find(") of ");
            std::string tail = rest == std::string::npos ? name.substr(close + 1) : name.substr(rest + 5);
            name = "Copy (" + std::to_string(number + 1) + ") of " + tail;
        } else {
            name = "Copy (1) of " + (name.size() > 8 ? name.substr(8) : std::string());
        }
    }
    return folder + name + extension;
}

// Copies in blocks and removes the target again when a read or write fails or a stop is requested.
// The new file gets mode 0644 less the umask; the source's permissions and times are not carried
// over.
bool CFileOperation::copyFile(const std::string& source, const std::string& requestedTarget, bool replace) {
    if (stopRequested()) return false;
    std::string target = requestedTarget;
    // lstat also sees a link whose target is gone, so such a name counts as taken. Each round
    // feeds the last name back in until one is free.
    if (!replace) {
        struct stat existing;
        while (::lstat(target.c_str(), &existing) == 0) target = ChangeFileName(target);
    }
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        m_nError = errno;
        fileOpLog("[ERROR]\tCopyFile %s is Failed. Error is %d", source.c_str(), m_nError);
        return false;
    }
    // A link at the target is replaced, never written through.
    struct stat atTarget;
    if (::lstat(target.c_str(), &atTarget) == 0 && !S_ISREG(atTarget.st_mode)) ::unlink(target.c_str());
    // O_NOFOLLOW makes the open fail if a link appears at this path after the check above.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        m_nError = errno;
        ::close(in);
        fileOpLog("[ERROR]\tCopyFile %s is Failed. Error is %d", target.c_str(), m_nError);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer.get(), 1 << 20);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take less than it was given, so the loop goes on from the first byte not yet
        // written.
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = ::write(out, buffer.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) ok = false;
            else done += w;
        }
        // Asked after each block of at most 1 MiB, so a stop also takes effect in the middle of a
        // large file.
        if (!ok || stopRequested()) {
            ok = false;
            break;
        }
    }
    if (!ok) m_nError = errno;
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(target.c_str());
        fileOpLog("[ERROR]\tCopyFile %s is Failed. Error is %d", source.c_str(), m_nError);
    }
    return ok;
}

// Merges into an existing target folder. A failed entry makes the result false but the rest is
// still copied; a stop request ends the walk at once.
bool CFileOperation::copyFolderContents(const std::string& source, const std::string& target) {
    std::vector<std::string> names;
    if (!listFolder(source, names)) {
        m_nError = errno;
        fileOpLog("[ERROR]\tFindFirstFile %s is Failed. Error is %d", source.c_str(), m_nError);
        return false;
    }
    bool ok = true;
    for (const std::string& name : names) {
        if (stopRequested()) return false;
        std::string from = source + "/" + name;
        int kind = CheckPath(from);
        if (kind == 2) {
            // 0 means no deeper folders may be entered, while files at this level are still
            // copied; -1 means no limit.
            if (m_nDepthLimit == 0) continue;
            std::string to = target + "/" + name;
            if (::mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) {
                fileOpLog("[ERROR]\tCreateDirectory is Failed. Error is %d", errno);
                ok = false;
                continue;
            }
            // Restored after the call, so each sibling folder starts with the same remaining
            // depth.
            int saved = m_nDepthLimit;
            if (m_nDepthLimit > 0) --m_nDepthLimit;
            if (!copyFolderContents(from, to)) ok = false;
            m_nDepthLimit = saved;
        } else if (kind == 1) {
            if (!copyFile(from, target + "/" + name)) ok = false;
        } else {
            fileOpLog("[STATUS]\t%s is not a file or folder (a link?): skipped", from.c_str());
        }
    }
    return ok;
}

int CFileOperation::Copy(const std::string& sourcePath, const std::string& targetPath) {
    std::string source = stripSlash(sourcePath);
    std::string target = stripSlash(targetPath);
    int sourceKind = CheckPath(source);
    int targetKind = CheckPath(target);
    // The folder already lies directly in the target: success, with nothing to copy.
    if (sourceKind == 2 && toLowerAscii(parentOf(source)) == toLowerAscii(target)) return 1;
    // Copying a folder into itself would meet its own copy and never end. For "/a" into "/a/b" the
    // limit is 2 - 1 = 1: "b" is entered with limit 0, and there the new "/a/b/a" is passed over.
    // The added "/" keeps "/ab" from counting as inside "/a".
    if (target.size() > source.size() && target.compare(0, source.size() + 1, source + "/") == 0)
        m_nDepthLimit = static_cast<int>(count(target, '/') - count(source, '/'));

    bool ok = true;
    if (sourceKind == 2 && targetKind == 2) {
        std::string into = target + "/" + lastComponent(source);
        if (::mkdir(into.c_str(), 0755) != 0 && errno != EEXIST) {
            fileOpLog("[ERROR]\tCreateDirectory is Failed. Error is %d", errno);
            ok = false;
        } else {
            ok = copyFolderContents(source, into);
        }
    } else if (sourceKind == 1 && targetKind == 1) {
        ok = copyFile(source, target, true);
    } else if (sourceKind == 1 && targetKind == 2) {
        // Without replace, a file of the same name in the folder is kept and the new one gets a
        // copy name.
        ok = copyFile(source, target + "/" + lastComponent(source));
    } else {
        m_strError = "Nothing to copy: the source or the target is missing, or a folder onto a file";
        fileOpLog("[ERROR]\tCopy %s to %s: %s", source.c_str(), target.c_str(), m_strError.c_str());
        ok = false;
    }
    // Back to no limit, or the next Copy on this object would stop at this one's depth.
    m_nDepthLimit = -1;
    return ok ? 1 : 0;
}

bool CFileOperation::CanDelete(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    // Write permission matters only for regular files here; links and devices pass without a
    // question.
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR)) return true;
    // An empty answer equals neither No nor Cancel and so falls through to the chmod, which adds
    // the owner's write bit: 0444 becomes 0644.
    if (m_askReadOnly) {
        std::optional<DeleteAnswer> answer = m_askReadOnly("Warning", lastComponent(path) + " is read olny. Do you want delete it?");
        if (answer == DeleteAnswer::No) return false;
        if (answer == DeleteAnswer::Cancel) {
            m_bAborted = true;
            return false;
        }
        // Yes, or nobody to ask: as when asking is off.
    }
    ::chmod(path.c_str(), (info.st_mode | S_IWUSR) & 07777);
    return true;
}

// Clears a Cancel left from an earlier delete. The result is 1 in every case; m_bAborted tells
// whether the user cancelled.
int CFileOperation::Delete(const std::string& path) {
    m_bAborted = false;
    deleteTree(stripSlash(path));
    return 1;
}

// Works depth first, since rmdir removes only empty folders. A file kept by "No" therefore makes
// the rmdir of its folder fail, which is logged, and the walk goes on.
void CFileOperation::deleteTree(const std::string& path) {
    int kind = CheckPath(path);
    if (kind == 0) return;
    if (kind == 2) {
        std::vector<std::string> names;
        listFolder(path, names);
        for (const std::string& name : names) {
            if (m_bAborted) return;
            deleteTree(path + "/" + name);
        }
        if (!m_bAborted && ::rmdir(path.c_str()) != 0) fileOpLog("[ERROR]\tRemoveDirectory Error =%d", errno);
        return;
    }
    if (CanDelete(path) && ::unlink(path.c_str()) != 0) fileOpLog("[ERROR]\tDeleteFile Error =%d", errno);
}

// Adds to the caller's bytes through all levels. An unreadable entry makes the result false, but
// the others still count.
bool CFileOperation::walkSize(const std::string& folder, std::uint64_t& bytes) {
    std::vector<std::string> names;
    if (!listFolder(folder, names)) return false;
    bool ok = true;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!walkSize(path, bytes)) ok = false;
        } else if (S_ISREG(info.st_mode)) {
            bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return ok;
}

std::int64_t CFileOperation::CalculateContents(const std::string& folder) {
    std::uint64_t bytes = 0;
    if (!walkSize(stripSlash(folder), bytes))
        fileOpLog("[ERROR]\tCalculateContents() is Failed. %s", folder.c_str());
    // Rounded down: 1048575 bytes give 0. After a failure this is the size of what could be read.
    return static_cast<std::int64_t>(bytes / 1048576);
}
