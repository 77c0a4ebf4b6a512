#include "MediaPath.h"

#include "DocumentPath.h"

bool MediaPath::join(const CString& mediaFolder, const CString& relative, CString& out)
{
    const CString name = DocumentPath::toNative(relative);
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == CString::npos)
            end = name.size();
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
    const size_t start = name.find_first_not_of('/');
    if (start == CString::npos)
        return {};
    const size_t end = name.find('/', start);
    if (end == CString::npos)
        return {};
    return DocumentPath::join(mediaFolder, name.substr(start, end - start));
}
