#pragma once
// Names that media lists give relative to the media folder ("\" or "/" as separators).

#include "CString.h"

class MediaPath {
public:
    // media folder + "/" + the name (DocumentPath::join). A name that climbs out of the folder
    // (a ".." part) yields false and leaves `out` alone: such a file is never played.
    static bool join(const CString& mediaFolder, const CString& relative, CString& out);
    // The folder of the media folder that a name in a subfolder lies in ("a" of "a/b/page.html"),
    // joined to the media folder; "" for a name directly in the media folder.
    static CString topFolder(const CString& mediaFolder, const CString& relative);
};
