#pragma once
// Names that media lists give relative to the media folder ("\" or "/" as separators).

#include "CString.h"

class MediaPath {
public:
    // media folder + "/" + the name (DocumentPath::join). A name that climbs out of the folder
    // (a ".." part) yields false and leaves `out` alone: such a file is never played.
    static bool join(const CString& mediaFolder, const CString& relative, CString& out);
};
