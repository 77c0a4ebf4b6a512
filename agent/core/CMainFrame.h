#pragma once
// The agent's main window "Halvex": never shown; players find it by its title and send it their
// texts. Its hidden menu's commands (WM_COMMAND) go on to the view. It also follows the drives
// (CDriveWatcher) and reports arrivals and removals to the UI and the player. Closing it ends the
// agent.

#include "CDriveWatcher.h"

#include "system/CClockWatcher.h"

#include <platform/Message.h>
#include <platform/Window.h>

#include <cstdint>
#include <memory>

constexpr std::uint64_t DBT_DEVICEARRIVAL = 0x8000;
constexpr std::uint64_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr std::uint64_t DBT_DRIVES_RESCANNED = 0;   // the drive watcher looked again

// The logical-drive mask last seen (GetLogicalDrives: bit 0 = A:).
extern std::uint32_t g_dwLogicalDrives;

class CMainFrame {
public:
    static constexpr const char* kTitle = "Halvex";
    static constexpr std::uint32_t RETRY_TITLE = 1;         // frame timer while the title has no endpoint
    static constexpr std::uint32_t kRetryTitleMs = 1000;

    CMainFrame();
    ~CMainFrame();
    platform::WindowId id() const { return m_window->id(); }

    std::int64_t WindowProc(const platform::Message& message);
    void OnDeviceChange(std::uint64_t eventCode);

    int m_nAutoPlayDrive = -1;   // index of the drive with auto-play files, -1 none

private:
    void takeTitle();
    void driveArrived(int index, const DriveInfo& drive);
    void driveRemoved(int index);

    std::unique_ptr<platform::Window> m_window;
    std::unique_ptr<CDriveWatcher> m_drives;
    std::unique_ptr<CClockWatcher> m_clock;   // posts WM_TIMECHANGE to this window
};
