#pragma once
// The auto-play copy: an AutoPlay folder of a USB drive becomes <Data_Dir>/AutoPlay and the
// player is told to add its canvas. The copy is made in a temporary folder beside the target
// and replaces the previous copy only when it is complete; a failed or stopped copy leaves the
// previous one as it was. The previous copy is deleted once the player has been told.

#include "CAgentPopups.h"
#include "CFileOperation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// 1 while a copy runs; 1 when another request came during it (the copy stops and starts again).
extern std::atomic<int> g_bAutoPlayCopying;
extern std::atomic<int> g_bAutoPlayCopyAgain;

class CUsbAutoPlayCopy {
public:
    // WM_COPY_AUTOPLAY: true when the caller starts the copy thread; during a copy it asks the
    // copy to stop and start again instead (false). Both flags change in one step with the
    // copy's end, so a request during the end is never lost.
    static bool claimCopy();
    // The copy's end (or a copy that could not start): true when it must run again.
    static bool releaseCopy();

    struct Hooks {
        // Free bytes for the data folder; nothing when they cannot be read.
        std::function<std::optional<std::uint64_t>(const std::string& folder)> freeSpace;
        // The pop-ups: the message pop-up closes itself; the reading pop-up is shown before the
        // copy starts and closed when it ends.
        std::function<void(const std::string& text, int milliseconds)> messagePopup;
        std::function<void(bool shown)> readingPopup;
        // The question whether a read-only file of the previous copy may go (may be empty).
        CFileOperation::ReadOnlyQuestion askReadOnly;
        // "Add <target>/ExportCanvas.cts" to the player.
        std::function<void(const std::string& text)> tellPlayer;
        // The view's WM_COPY_AUTOPLAY again (a request came during the copy).
        std::function<void()> requestAgain;
    };

    explicit CUsbAutoPlayCopy(Hooks hooks);
    // The thread body (Thread_CopyUsbAutoPlay); `source` is the drive's AutoPlay folder.
    void run(const std::string& source, const std::string& dataDir);

    // The agent's: its pop-ups, the data folder's file system, the player's window.
    static Hooks agentHooks(CAgentPopups& popups, std::function<void()> requestAgain);

private:
    bool copy(const std::string& source, const std::string& dataDir, std::string& failure);
    Hooks m_hooks;
};
