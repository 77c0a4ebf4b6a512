/*
 * Turns the installer argument into a real path and accepts it only below the real Update folder.
 * Both paths pass through the same slash conversion and link resolution first, so ".." parts and
 * links are gone before the texts are compared. The first failed check sets the reason and ends
 * the work.
 */
#include "InstallerCheck.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace refitor {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

std::string withSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

std::optional<std::string> InstallerCheck::resolve(const std::string& argument, const std::string& dataDir,
                                                   std::string& reason) {
    if (dataDir.empty()) {
        reason = "Data_Dir is not configured";
        return std::nullopt;
    }
    std::optional<std::string> updateDir = realPath(withSlashes(dataDir) + "/Update");
    if (!updateDir) {
        reason = "the Update folder of Data_Dir does not exist";
        return std::nullopt;
    }
    std::optional<std::string> installer = realPath(withSlashes(argument));
    if (!installer) {
        reason = "the installation file does not exist";
        return std::nullopt;
    }
    // The added slash makes this a folder match: with "/data/Update" the first 13 characters must
    // be "/data/Update/", so "/data/Update2/a.exe" and the folder itself are refused.
    if (installer->compare(0, updateDir->size() + 1, *updateDir + "/") != 0) {
        reason = "the installation file is not inside " + *updateDir;
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(installer->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "the installation file is not a regular file";
        return std::nullopt;
    }
    return installer;
}

}  // namespace refitor
