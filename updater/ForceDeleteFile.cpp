/*
 * Deletes one path and reports the result of unlink alone: lstat keeps chmod away from a link's
 * target, and a failed chmod does not stop the attempt.
 */
#include "ForceDeleteFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace refitor {

int ForceDeleteFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

}  // namespace refitor
