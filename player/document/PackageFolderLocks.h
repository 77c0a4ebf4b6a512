#pragma once
// Unpacked package folders that a player uses are held with a shared lock on the folder, so that
// no region, canvas or channel player deletes them while they play: DeleteMediaSubfolders takes
// an exclusive lock before it removes a folder and passes over one that is held.
// A media folder is also held while an extractor writes into it.

#include "CString.h"

class PackageFolderLocks {
public:
    // Holds the folder for `owner` (e.g. the region that plays it; the same folder and owner
    // again: nothing new). False when it is not a folder (links are not followed) or it is
    // being deleted.
    static bool hold(const CString& folder, const void* owner = nullptr);
    // Lets go of the folders held for `owner` (when its canvas is closed).
    static void release(const void* owner);
    // Lets go of every folder this process holds.
    static void releaseAll();
    static bool held(const CString& folder);

    // An exclusive lock on an open folder descriptor, without waiting: true when nobody holds it.
    static bool lockExclusive(int folderFd);

    // A shared lock on a media folder for the life of the object (while an extractor runs).
    class MediaFolderInUse {
    public:
        explicit MediaFolderInUse(const CString& mediaFolder);
        ~MediaFolderInUse();
        MediaFolderInUse(const MediaFolderInUse&) = delete;
        MediaFolderInUse& operator=(const MediaFolderInUse&) = delete;

    private:
        int m_fd = -1;
    };
};
