/*
 * Both functions pass the name through DocumentPath::toNative, then walk it part by part between
 * slashes.
 */
#include "MediaPath.h"

#include "DocumentPath.h"

bool MediaPath::join(const CString& mediaFolder, const CString& relative, CString& out)
{
    const CString name = DocumentPath::toNative(relative);
    size_t start = 0;
    // With <=, an empty last part is visited too; "a/.." has size 4, its parts start at 0 and 2,
    // and start 5 ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == CString::npos)
            end = name.size();
        // Whole parts are compared, so "a..b" passes.
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    out = DocumentPath::join(mediaFolder, name);
    return true;
}

CString MediaPath::topFolder(const CString& mediaFolder, const CString& relative)
{
    const CString name = DocumentPath::toNative(relative);
    // The first part that names a folder ("" and "." name none); a last part is the page itself.
    size_t start = 0;
    while (start < name.size()) {
        const size_t end = name.find('/', start);
        // "./a/p.html" skips "." and yields "a"; "p.html" ends here.
        if (end == CString::npos)
            return {};
        const CString part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            return DocumentPath::join(mediaFolder, part);
        start = end + 1;
    }
    return {};
}
