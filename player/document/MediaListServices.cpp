/*
 * Checks a content file on disk against its document entry. The tests run in order, existence,
 * opening, file type and then length, and the first failure decides the answer. An unreachable
 * file also has its path emptied, which marks the content as having nothing playable, whereas a
 * wrong length leaves the path in place.
 */
#include "MediaListServices.h"

#include "DocumentValue.h"
#include "PlayerLog.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

// Stand-ins until the media folder module lands: the existence, open and size tests, reports to the log.
MediaListServices::Check MediaListServices::checkFile(CString& path, const CString& nameText, bool /*checkName*/,
                                                      bool checkFile, bool officeTexts,
                                                      const std::function<bool(CString&)>& fileSizeText,
                                                      int /*socket*/)
{
    // With the check switched off, the disk is not touched and the path stays as given.
    if (!checkFile)
        return Check::Usable;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        writeDebugLog(g_szLogPrefix, " : File Not Exist: %s", path.c_str());
        writeDebugLog(g_szLogPrefix, "Can't send log to the flex client!");
        path.clear();
        (void)nameText;
        return Check::Unreachable;
    }
    // O_NONBLOCK keeps the open from waiting, for instance on a named pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A directory can be opened read-only, so the file type is tested as well as the descriptor.
    if (fd < 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        if (officeTexts)
            writeDebugLog(g_szLogPrefix, " : Open Fail: %s", path.c_str());
        else
            writeDebugLog(g_szLogPrefix, " : %s: Open Fail", path.c_str());
        path.clear();
        return Check::Unreachable;
    }
    ::close(fd);
    CString fileSize;
    // The size text is asked for only once the file has opened, so a missing file is reported as
    // Unreachable, not as MissingFileSize.
    if (!fileSizeText(fileSize))
        return Check::MissingFileSize;
    const long long length = st.st_size;
    const long long expected = DocumentValue::toUnsigned(fileSize);
    if (length != expected) {
        writeDebugLog(g_szLogPrefix, " : File size error %s", path.c_str());
        writeDebugLog(g_szLogPrefix, " : File size %lld", length);
        writeDebugLog(g_szLogPrefix, " : Xml size %lld", expected);
        writeDebugLog(g_szLogPrefix, " : Difference of size %lld", length - expected);
        return Check::WrongSize;
    }
    return Check::Usable;
}

bool MediaListServices::makeThumbnail(CString&, int, int, int, int)
{
    return false;
}

bool MediaListServices::deleteMediaSubfolders(const CString&)
{
    return true;
}

bool MediaListServices::unpackPackage(const CString&, const CString&, CString&, const CString&, const void*)
{
    return false;
}

void MediaListServices::holdFolder(const CString&, const void*)
{
}
