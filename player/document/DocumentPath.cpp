/*
 * Turns every separator into "/" first, so joining and splitting need to look for only one
 * character.
 */
#include "DocumentPath.h"

#include <algorithm>

namespace DocumentPath {

CString toNative(const CString& path)
{
    CString native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

CString join(const CString& folder, const CString& name)
{
    CString left = toNative(folder);
    CString right = toNative(name);
    // Stops at one character so that the root "/" survives, while "a//" becomes "a".
    while (left.size() > 1 && left.back() == '/')
        left.pop_back();
    size_t skip = 0;
    while (skip < right.size() && right[skip] == '/')
        ++skip;
    right.erase(0, skip);
    // An empty folder yields a relative name: "" and "/x" give "x".
    if (left.empty())
        return right;
    if (left == "/")
        return left + right;
    return left + "/" + right;
}

CString folderOf(const CString& path)
{
    CString native = toNative(path);
    size_t slash = native.find_last_of('/');
    if (slash == CString::npos)
        return {};
    // For "/x" the folder is the root itself, not an empty text.
    if (slash == 0)
        return "/";
    return native.substr(0, slash);
}

}  // namespace DocumentPath
