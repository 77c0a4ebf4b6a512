// Content packages: unpacking them with the extractor and removing the unpacked folders again.
#include "XML_Parser.h"

#include "DocumentPath.h"
#include "PackageFolderLocks.h"
#include "PlayerLog.h"
#include "UnpackTiming.h"

#include "platform/ChildProcess.h"
#include "platform/Config.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

CString canonical(const CString& path)
{
    char* resolved = realpath(DocumentPath::toNative(path).c_str(), nullptr);
    CString result = resolved ? resolved : "";
    free(resolved);
    return result;
}

// True when `path` is `root` or lies below it (both canonical).
bool isWithin(const CString& path, const CString& root)
{
    return !root.empty() && (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0
                                              && (root.back() == '/' || path[root.size()] == '/')));
}

// The folder every media folder must lie in: <Data_Dir>/Media.
CString configuredMediaRoot()
{
    return canonical(DocumentPath::join(platform::Config::instance().dataDir(), "Media"));
}

struct Entry {
    CString name;
    bool folder = false;  // a real folder, not a link to one
    bool file = false;
};

// The entries of an open folder, sorted by name; "." and ".." left out.
bool listFolder(int folderFd, std::vector<Entry>& entries)
{
    int copy = dup(folderFd);
    if (copy < 0)
        return false;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(copy));
    if (!dir) {
        close(copy);
        return false;
    }
    rewinddir(dir.get());
    while (dirent* item = readdir(dir.get())) {
        CString name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (fstatat(folderFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({name, S_ISDIR(info.st_mode), S_ISREG(info.st_mode)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// Removes everything inside the open folder without following links. -1 when it cannot be listed.
int removeContents(int folderFd)
{
    struct stat self {};
    if (fstat(folderFd, &self) == 0 && (self.st_mode & S_IWUSR) == 0)
        fchmod(folderFd, self.st_mode | S_IWUSR | S_IXUSR);  // a read-only folder keeps nothing from going
    std::vector<Entry> entries;
    if (!listFolder(folderFd, entries))
        return -1;
    for (const Entry& entry : entries) {
        if (entry.folder) {
            int child = openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeContents(child);
                close(child);
            }
            unlinkat(folderFd, entry.name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folderFd, entry.name.c_str(), 0);
        }
    }
    return 0;
}

// The folder names that the package files of a media folder unpack to (see UnpackPackage).
std::set<CString> packageFolderNames(const std::vector<Entry>& entries)
{
    std::set<CString> names;
    for (const Entry& entry : entries) {
        if (!entry.file || entry.name.size() < 4)
            continue;
        CString stem = entry.name.substr(0, entry.name.size() - 3);
        names.insert(stem);
        size_t underscore = stem.rfind('_');
        if (underscore != CString::npos && underscore > 0)
            names.insert(stem.substr(0, underscore));
    }
    return names;
}

// The package's folder name (step 3 of the unpacking); empty when the name is too short.
CString unpackedFolderName(const CString& mediaFolder, const CString& package)
{
    if (package.size() < 4)
        return {};
    CString name = package.substr(0, package.size() - 3);
    struct stat info {};
    if (stat(DocumentPath::join(mediaFolder, name).c_str(), &info) != 0) {
        size_t underscore = name.rfind('_');
        if (underscore != CString::npos && underscore > 0)
            name.resize(underscore);
    }
    return name;
}

// The first real folder of the media folder whose name begins with `prefix`.
CString findUnpackedFolder(const CString& mediaFolder, const CString& prefix)
{
    int fd = open(DocumentPath::toNative(mediaFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<Entry> entries;
    listFolder(fd, entries);
    close(fd);
    for (const Entry& entry : entries)
        if (entry.folder && entry.name.compare(0, prefix.size(), prefix) == 0)
            return entry.name;
    return {};
}

// The extractor, run from the common working directory as the player's own copy "Pellix".
CString extractorProgram()
{
    CString folder = platform::Config::instance().workDir();
    if (folder.empty()) {
        gchar* current = g_get_current_dir();
        folder = current;
        g_free(current);
    }
    return DocumentPath::join(folder, "Pellix");
}

// Waits for the extractor in short slices, so that an ending player does not wait out the
// deadline. Nothing when it still runs at the deadline or the wait was given up.
std::optional<int> waitForExtractor(platform::ChildProcess& extractor, std::chrono::milliseconds deadline)
{
    constexpr std::chrono::milliseconds kSlice{100};
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (UnpackTiming::abandoned() || left.count() <= 0)
            return std::nullopt;
        if (std::optional<int> code = extractor.wait(std::min(left, kSlice)))
            return code;
    }
}

}  // namespace

int XML_Parser::DeleteFolderTree(const CString& folder, int depth)
{
    // Only ever below the configured media folder, wherever the path says it is.
    CString native = DocumentPath::toNative(folder);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    CString parent = canonical(DocumentPath::folderOf(native));
    size_t slash = native.rfind('/');
    CString leaf = slash == CString::npos ? native : native.substr(slash + 1);
    CString root = configuredMediaRoot();
    if (parent.empty() || leaf.empty() || leaf == "." || leaf == ".." || !isWithin(parent + "/" + leaf, root)
        || (depth > 0 && parent + "/" + leaf == root))
        return -1;

    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return -1;
    int result = 0;
    int fd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || removeContents(fd) < 0)
        result = -1;
    if (fd >= 0)
        close(fd);
    if (depth > 0)
        unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR);
    close(parentFd);
    return result;
}

bool XML_Parser::DeleteMediaSubfolders(const CString& mediaFolder)
{
    if (mediaFolder.find("DuvevoVuded\\Media") == CString::npos && mediaFolder.find("DuvevoVuded/Media") == CString::npos)
        return true;
    const CString pattern = DocumentPath::join(mediaFolder, "*");
    CString folder = canonical(mediaFolder);
    int fd = folder.empty() ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<Entry> entries;
    if (fd < 0 || !listFolder(fd, entries)) {
        if (fd >= 0)
            close(fd);
        writeDebugLog(g_szLogPrefix, "Fail to Search: %s", pattern.c_str());
        return false;
    }
    if (!isWithin(folder, configuredMediaRoot())) {
        writeDebugLog(g_szLogPrefix, "Not below the media folder, nothing deleted: %s", mediaFolder.c_str());
        close(fd);
        return true;
    }
    // An extractor writing into this folder (any channel) holds it: clear up next time.
    if (!PackageFolderLocks::lockExclusive(fd)) {
        writeDebugLog(g_szLogPrefix, "Media folder in use, nothing deleted: %s", mediaFolder.c_str());
        close(fd);
        return true;
    }

    const std::set<CString> packageFolders = packageFolderNames(entries);
    for (const Entry& entry : entries) {
        if (!entry.folder || !packageFolders.count(entry.name))
            continue;
        int child = openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        // A folder that a zone of any player still shows is held: it stays.
        if (PackageFolderLocks::lockExclusive(child)) {
            removeContents(child);
            unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR);
        }
        close(child);
    }
    close(fd);
    return true;
}

bool XML_Parser::UnpackPackage(const CString& mediaFolder, const CString& package, CString& startPath, const CString& startFile,
                               const void* owner)
{
    const UnpackTiming& timing = UnpackTiming::current();
    const CString pattern = DocumentPath::join(mediaFolder, package);

    // The package must be an entry of the media folder itself; the name decides nothing else.
    bool listed = false, exact = false;
    if (int fd = open(DocumentPath::toNative(mediaFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        std::vector<Entry> entries;
        listFolder(fd, entries);
        close(fd);
        for (const Entry& entry : entries) {
            if (!entry.file || g_ascii_strcasecmp(entry.name.c_str(), package.c_str()) != 0)
                continue;
            listed = true;
            exact = exact || entry.name == package;
        }
    }
    if (!listed) {
        writeDebugLog(g_szLogPrefix, "Fail to Search: %s", pattern.c_str());
        return false;
    }

    // Held until the unpacked folder is held itself, so that no deletion comes in between.
    PackageFolderLocks::MediaFolderInUse inUse(mediaFolder);
    if (exact) {
        const CString program = extractorProgram();
        const CString target = DocumentPath::toNative(mediaFolder);
        platform::ChildProcess extractor;
        platform::ChildProcess::Options options;
        options.workingDirectory = DocumentPath::folderOf(program);
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Discard;
        if (extractor.start({program, DocumentPath::toNative(pattern), target}, options)) {
            // Never go on while the extractor still writes: past the deadline it is killed.
            std::optional<int> code = waitForExtractor(extractor, timing.extractorDeadline);
            if (!code) {
                extractor.kill();
                if (UnpackTiming::abandoned())
                    writeDebugLog(g_szLogPrefix, "Pellix was stopped, the player ends: %s", pattern.c_str());
                else
                    writeDebugLog(g_szLogPrefix, "Pellix did not end in time and was stopped: %s", pattern.c_str());
                return false;
            }
            if (*code != 0)
                writeDebugLog(g_szLogPrefix, "Pellix ended with exit code %d: %s", *code, pattern.c_str());
        } else {
            CString parameters = "\"" + DocumentPath::toNative(pattern) + "\" \"" + target + "\"";
            writeDebugLog(g_szLogPrefix, "Fail to shellexecut %s", parameters.c_str());
            platform::ChildProcess again;
            if (!again.start({program, DocumentPath::join(mediaFolder, "Temp.TC")}, options))
                writeDebugLog(g_szLogPrefix, "Unable to open Pellix.exe");
            else if (!waitForExtractor(again, timing.extractorDeadline))
                again.kill();
        }
    }

    const CString name = unpackedFolderName(mediaFolder, package);
    if (name.empty())
        return false;
    for (int attempt = 0; attempt < timing.folderTries && !UnpackTiming::abandoned(); ++attempt) {
        CString found = findUnpackedFolder(mediaFolder, name);
        if (!found.empty()) {
            startPath = DocumentPath::join(DocumentPath::join(mediaFolder, found), startFile);
            writeDebugLog(g_szLogPrefix, "tsf Paht: %s", startPath.c_str());
            PackageFolderLocks::hold(DocumentPath::join(mediaFolder, found), owner);
            return true;
        }
        g_usleep(static_cast<gulong>(timing.folderInterval.count()) * 1000);
    }
    return false;
}
