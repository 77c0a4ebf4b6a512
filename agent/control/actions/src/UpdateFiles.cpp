/*
 * Looks up, measures and deletes files for the update actions, logging what it finds. findFiles
 * does the lookup for getFileSize, which deleteSpecificFile calls in turn; deleteUpdateFiles walks
 * its folder itself. Links are examined as links throughout.
 */
#include "actions/UpdateFiles.h"

#include "actions/FileName.h"

#include "AgentLog.h"

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Match {
    std::string name;
    struct stat info;
};

// Gives the entries that match the last part of the path; when there are none, error holds an
// errno value for the caller's log.
std::vector<Match> findFiles(const std::string& path, int& error) {
    std::vector<Match> found;
    std::string::size_type slash = path.rfind('/');
    // A slash at position 0 is kept as the folder: "/a*" is searched in "/", "x/a*" in "x" and
    // "a*" in ".".
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    error = 0;
    // Without a wildcard the one path is examined directly, which also gives the real errno
    // instead of the general ENOENT used below.
    if (pattern.find_first_of("*?") == std::string::npos) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0)
            found.push_back({pattern, info});
        else
            error = errno;
        return found;
    }
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) {
        error = ENOENT;
        return found;
    }
    while (const char* entry = g_dir_read_name(dir)) {
        if (!g_pattern_match_simple(pattern.c_str(), entry)) continue;
        struct stat info;
        if (::lstat((folder + "/" + entry).c_str(), &info) == 0) found.push_back({entry, info});
    }
    g_dir_close(dir);
    if (found.empty()) error = ENOENT;
    return found;
}

}  // namespace

std::int64_t getFileSize(const std::string& path) {
    int error = 0;
    std::vector<Match> found = findFiles(path, error);
    if (found.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\t\tgetFileSize-FindFirstFile Handle error (%d)", error);
        return -1;
    }
    std::int64_t size = 0;
    for (const Match& match : found) {
        if (S_ISDIR(match.info.st_mode)) {
            agentLog(AgentTag::Perivox, "  %s   <DIR>", match.name.c_str());
        } else {
            // Overwritten by each match, not summed: files of 10 and 30 bytes, found in that
            // order, give 30. The order is that of the directory, which is not sorted.
            size = static_cast<std::int64_t>(match.info.st_size);
            agentLog(AgentTag::Perivox, "  %s   %lld bytes", match.name.c_str(), static_cast<long long>(size));
        }
    }
    return size;
}

int deleteSpecificFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return 1;
    if (getFileSize(path) < 0) return 1;
    // chmod() follows links, so it is kept to regular files; on a link it would change the mode of
    // the link's target.
    if (S_ISREG(info.st_mode)) ::chmod(path.c_str(), 0644);
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

int deleteUpdateFiles(const std::string& folder, const std::string& type) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return 0;
    std::string wanted = toLowerAscii(type);
    std::string victim;
    // Filled anew for each entry. The loop stops at the first match, so afterwards it still
    // describes the victim and decides about the chmod.
    struct stat info{};
    while (const char* entry = g_dir_read_name(dir)) {
        std::string full = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + entry;
        if (::lstat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (toLowerAscii(entry).find(wanted) == std::string::npos) continue;
        // Copied, because the entry's text belongs to the directory handle, which is closed before
        // the delete.
        victim = full;
        agentLog(AgentTag::Perivox, "[STATUS]\tQJ found %s type file in Update folder", type.c_str());
        agentLog(AgentTag::Perivox, "[STATUS]  %s   %ld bytes", entry, static_cast<long>(info.st_size));
        break;
    }
    g_dir_close(dir);
    if (victim.empty()) return 0;
    if (S_ISREG(info.st_mode)) ::chmod(victim.c_str(), 0644);
    if (::unlink(victim.c_str()) != 0) {
        agentLog(AgentTag::Perivox, "[ERROR]\tDeleting %s file is failed. Error code is %d", victim.c_str(), errno);
        return 0;
    }
    return 1;
}
