/*
 * Creates private folders below the configured run folder and turns free text into file names.
 * ensure() makes missing parents, then passes the run folder and the subfolder through
 * makeFolder(), which checks their type and owner. An empty result means failure, with the reason
 * in error if the caller gave one.
 */
#include "platform/RunFolder.h"

#include "platform/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool makeFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat() does not follow links, so a symbolic link to a folder is refused as well.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        if (error) *error = path + ": owned by another user";
        return false;
    }
    // Tightens a folder that already existed with another mode; one that belongs to root is left
    // as it is.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::chmod(path.c_str(), 0700);
    return true;
}

}  // namespace

// "%" is escaped too, so different names cannot give the same result. In "a/b" the slash is 0x2F,
// whose halves pick "2" and "F": "a%2Fb".
std::string RunFolder::escapeName(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    if (name == "." || name == "..") return name.size() == 1 ? "%2E" : "%2E%2E";
    std::string out;
    out.reserve(name.size());
    // The unsigned type keeps bytes from 0x80 up from giving a negative index into hex.
    for (unsigned char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string RunFolder::ensure(std::string_view sub, std::string* error) {
    std::string root = Config::instance().runDir();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) {
        if (error) *error = "no Run_Dir";
        return {};
    }
    // Run_Dir's parents are the administrator's business; Run_Dir itself is ours.
    struct stat st {};
    // For "/srv/app/run" the loop makes "/srv" and "/srv/app". Its results are not looked at,
    // since makeFolder() fails on the run folder if a parent is still missing.
    if (::stat(root.c_str(), &st) != 0) {
        size_t slash = root.rfind('/');
        std::string parent = slash == 0 ? "/" : root.substr(0, slash);
        if (slash != std::string::npos && slash > 0) {
            // mkdir -p for the parents (0755, as any folder), then Run_Dir 0700.
            for (size_t p = 1; p <= parent.size(); ++p)
                if (p == parent.size() || parent[p] == '/') ::mkdir(parent.substr(0, p).c_str(), 0755);
        }
    }
    if (!makeFolder(root, error)) return {};
    std::string path = root + "/" + std::string(sub);
    if (!makeFolder(path, error)) return {};
    return path;
}

}  // namespace platform
