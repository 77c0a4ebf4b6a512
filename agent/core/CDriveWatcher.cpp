/*
 * Keeps a picture of the volumes below the media folder and renews it when the folder or the mount
 * table changes. start() makes the first scan itself and connects two GLib monitors, whose
 * callbacks lead to requestScan(). That starts one worker, or asks the running one for another
 * round; scanOnWorker() scans without the lock, stores the picture and posts WM_DEVICECHANGE to
 * the frame, which can then read it through snapshot(). m_mutex guards the picture, the letters
 * and the two scan flags.
 */
#include "CDriveWatcher.h"

#include "AgentLog.h"
#include "CAgentWorkers.h"
#include "ViewMessages.h"

#include <platform/MessageLoop.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <dirent.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Network file systems: connected shares are not reported, as network drives are not.
bool isRemoteFileSystem(long type) {
    // The cast matters where long has 32 bits: there a code such as 0xFF534D42 is a negative long
    // and would not match unconverted.
    switch (static_cast<unsigned long>(type)) {
        case 0x6969UL:       // NFS
        case 0x517BUL:       // SMB
        case 0xFF534D42UL:   // CIFS
        case 0xFE534D42UL:   // SMB2
        case 0x564C0000UL:   // NCP (masked below)
        case 0x73757245UL:   // Coda
        case 0x47504653UL:   // GPFS
        case 0x6B414653UL:   // AFS
            return true;
        default:
            return false;
    }
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    // lstat does not follow a link at the end of the path, so a symbolic link to a file does not
    // count.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool holdsAnything(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as empty.
    if (!dir) return false;
    bool any = false;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

}  // namespace

CDriveWatcher::CDriveWatcher(std::string mediaRoot, platform::WindowId frame)
    : m_root(std::move(mediaRoot)), m_frame(frame) {
    while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

// The handlers are disconnected first, so no signal can reach this object while it goes. A scan
// worker uses the object as well, so the workers must have been joined by then.
CDriveWatcher::~CDriveWatcher() {
    if (m_folderMonitor) {
        g_signal_handler_disconnect(m_folderMonitor, m_folderHandler);
        g_file_monitor_cancel(m_folderMonitor);
        g_object_unref(m_folderMonitor);
    }
    if (m_mountMonitor) {
        g_signal_handler_disconnect(m_mountMonitor, m_mountHandler);
        g_object_unref(m_mountMonitor);
    }
}

DriveSnapshot CDriveWatcher::scan(const std::string& root, std::map<std::string, int>& letters) {
    DriveSnapshot snapshot;
    struct stat rootInfo;
    std::vector<std::string> volumes;
    if (::stat(root.c_str(), &rootInfo) == 0) {
        if (DIR* dir = ::opendir(root.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                std::string folder = root + "/" + entry->d_name;
                struct stat info;
                if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
                // A device number that differs from the root's marks a mount point, which counts
                // even when empty. A folder on the root's own device must hold at least one entry.
                if (info.st_dev != rootInfo.st_dev || holdsAnything(folder)) volumes.push_back(folder);
            }
            ::closedir(dir);
        }
    }
    std::set<std::string> present(volumes.begin(), volumes.end());
    // Letters of vanished volumes are freed before new ones are given out, so a new volume can get
    // such a letter in the same scan. If the root cannot be read, all letters are freed.
    for (auto it = letters.begin(); it != letters.end();)
        it = present.count(it->first) ? std::next(it) : letters.erase(it);
    // New volumes get their letters in path order, not in the chance order of readdir.
    std::sort(volumes.begin(), volumes.end());
    for (const std::string& folder : volumes) {
        if (!letters.count(folder)) {
            std::set<int> used;
            for (const auto& entry : letters) used.insert(entry.second);
            // The lowest free index from 4 (E) on. If /media/b already has 4, a new /media/a gets
            // 5 (F), and the mask becomes 16 + 32 = 48.
            int index = kFirstLetter;
            while (index < 26 && used.count(index)) ++index;
            if (index >= 26) {
                agentLog(AgentTag::MainFrm, "[ERROR]\tno drive letter is free for %s", folder.c_str());
                // The volume stays out of both the snapshot and the letters, so the next scan
                // tries again to find it a letter.
                continue;
            }
            letters[folder] = index;
        }
        int index = letters[folder];
        DriveInfo& drive = snapshot.drives[index];
        drive.root = folder;
        struct statfs fs;
        // A volume whose statfs fails is reported as Removable.
        drive.type = ::statfs(folder.c_str(), &fs) == 0 && isRemoteFileSystem(fs.f_type) ? DriveType::Remote
                                                                                          : DriveType::Removable;
        // The first match wins: a schedule hides a playlist, and a playlist hides a canvas.
        if (isRegularFile(folder + "/AutoPlay/ExportSchedule.sce"))
            drive.autoPlay = AutoPlayContent::Schedule;
        else if (isRegularFile(folder + "/AutoPlay/ExportPlaylist.cpls"))
            drive.autoPlay = AutoPlayContent::Playlist;
        else if (isRegularFile(folder + "/AutoPlay/ExportCanvas.cts"))
            drive.autoPlay = AutoPlayContent::Canvas;
        snapshot.mask |= 1u << index;
    }
    return snapshot;
}

void CDriveWatcher::start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No message is posted for this first picture; the caller reads it with snapshot().
        m_snapshot = scan(m_root, m_letters);
    }
    GFile* folder = g_file_new_for_path(m_root.c_str());
    GError* error = nullptr;
    m_folderMonitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOUNTS, nullptr, &error);
    g_object_unref(folder);
    if (m_folderMonitor) {
        // If the folder cannot be watched, the mount monitor below still brings scans when
        // something is mounted or unmounted.
        m_folderHandler = g_signal_connect(m_folderMonitor, "changed", G_CALLBACK(onFolderChanged), this);
    } else {
        agentLog(AgentTag::MainFrm, "[ERROR]\tthe media folder %s is not watched: %s", m_root.c_str(),
                 error ? error->message : "?");
        g_clear_error(&error);
    }
    m_mountMonitor = g_unix_mount_monitor_get();
    m_mountHandler = g_signal_connect(m_mountMonitor, "mounts-changed", G_CALLBACK(onMountsChanged), this);
}

DriveSnapshot CDriveWatcher::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

void CDriveWatcher::onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    // These two events do not add or remove an entry of the folder, so they are not worth a scan.
    if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    static_cast<CDriveWatcher*>(self)->requestScan();
}

void CDriveWatcher::onMountsChanged(GUnixMountMonitor*, gpointer self) { static_cast<CDriveWatcher*>(self)->requestScan(); }

void CDriveWatcher::requestScan() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_scanning) {
        // Several changes during one scan lead to a single further scan, since the flag only notes
        // that something happened.
        m_scanAgain = true;
        return;
    }
    m_scanning = true;
    // The new worker first waits for m_mutex, which is held here. A refused start clears the flag,
    // or later changes would wait for a scan that never runs.
    if (!CAgentWorkers::instance().start("Thread_DriveScan", [this] { scanOnWorker(); })) m_scanning = false;
}

void CDriveWatcher::scanOnWorker() {
    for (;;) {
        std::map<std::string, int> letters;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Working on a copy keeps snapshot() from waiting for a slow volume. Nothing is lost
            // on the way back, because m_scanning allows one scan worker at a time.
            letters = m_letters;
        }
        DriveSnapshot snapshot = scan(m_root, letters);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_letters = letters;
        m_snapshot = snapshot;
        // Posted after the new picture is stored and with the lock still held, so a frame that
        // reacts at once waits in snapshot() and gets this picture or a newer one.
        platform::MessageLoop::postMessage(m_frame, platform::Message::of(WM_DEVICECHANGE, 0));
        // Tested under the same lock that requestScan() takes, so a change is either seen here or
        // finds m_scanning cleared and starts a new worker.
        if (!m_scanAgain || CAgentWorkers::instance().stopping()) {
            m_scanning = false;
            return;
        }
        m_scanAgain = false;
    }
}
