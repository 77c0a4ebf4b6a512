/*
 * Picks a region's copies out by the ending of their names alone and unlinks them, passing over
 * contents that name anything else.
 */
#include "ScaledCopies.h"

#include "DocumentPath.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"

#include <glib/gstdio.h>

#include <cctype>
#include <sys/stat.h>

bool ScaledCopies::isScaledCopy(const CString& path)
{
    // "...+oqd1.jpg": 4 letters, a digit, a 4-letter extension.
    if (path.size() < 10)
        return false;
    const CString extension = path.substr(path.size() - 4);
    if (extension != ".jpg" && extension != ".png")
        return false;
    // Counted from the end: in "a.jpg+oqd1.jpg" the digit is fifth from last and the mark is the
    // four characters before it.
    const char digit = path[path.size() - 5];
    const CString mark = path.substr(path.size() - 9, 4);
    return std::isdigit(static_cast<unsigned char>(digit)) && (mark == "+oqd" || mark == "+uqd");
}

int ScaledCopies::remove(const stRegion& region)
{
    int removed = 0;
    for (const stContent& content : region.ptrContent.records<stContent>()) {
        if (!isScaledCopy(content.path))
            continue;
        const CString native = DocumentPath::toNative(content.path);
        GStatBuf status;
        // Only a regular file; never follow a link to somewhere else.
        if (g_lstat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Counts only files really deleted; a second content naming the same copy no longer finds
        // it and is skipped.
        if (g_unlink(native.c_str()) == 0)
            ++removed;
    }
    return removed;
}
