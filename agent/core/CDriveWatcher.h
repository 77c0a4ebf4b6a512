#pragma once
// The drives of this PC as the agent reports them: every volume below the media folder
// (Media_Root, default /media) gets a drive letter from E on, kept while it is there. A volume
// is a sub-folder of the media folder that is a mount point or holds anything (an automounter's
// empty, unmounted folder is none); symbolic links are not volumes. The folder and the mount
// table are watched; every change is looked at on a worker thread (a USB stick may be slow to
// answer), and the frame is told by a posted WM_DEVICECHANGE to take the new picture.

#include <platform/Message.h>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

enum class DriveType { None, Removable, Fixed, Remote };
enum class AutoPlayContent { None, Schedule, Playlist, Canvas };

struct DriveInfo {
    std::string root;   // the volume's folder
    DriveType type = DriveType::None;
    AutoPlayContent autoPlay = AutoPlayContent::None;
};

struct DriveSnapshot {
    std::uint32_t mask = 0;   // bit 0 = A: ... bit 25 = Z:
    std::array<DriveInfo, 26> drives;
};

class CDriveWatcher {
public:
    static constexpr int kFirstLetter = 'E' - 'A';

    // `frame`: the window that gets WM_DEVICECHANGE after each change.
    CDriveWatcher(std::string mediaRoot, platform::WindowId frame);
    ~CDriveWatcher();
    CDriveWatcher(const CDriveWatcher&) = delete;
    CDriveWatcher& operator=(const CDriveWatcher&) = delete;

    // Looks at the folder once now (synchronously: start-up) and starts watching.
    void start();
    // The picture of the last look.
    DriveSnapshot snapshot() const;
    const std::string& mediaRoot() const { return m_root; }

    // One look at the media folder, keeping the letters of `letters` (folder → index).
    static DriveSnapshot scan(const std::string& root, std::map<std::string, int>& letters);

private:
    void requestScan();
    void scanOnWorker();
    static void onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    static void onMountsChanged(GUnixMountMonitor*, gpointer self);

    std::string m_root;
    platform::WindowId m_frame;
    mutable std::mutex m_mutex;
    DriveSnapshot m_snapshot;
    std::map<std::string, int> m_letters;
    bool m_scanning = false;
    bool m_scanAgain = false;
    GFileMonitor* m_folderMonitor = nullptr;
    GUnixMountMonitor* m_mountMonitor = nullptr;
    gulong m_folderHandler = 0;
    gulong m_mountHandler = 0;
};
