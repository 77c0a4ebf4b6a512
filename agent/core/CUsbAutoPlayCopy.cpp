/*
 * Replaces the local AutoPlay folder with a new copy and runs again if another request came
 * meanwhile. claimCopy() admits one copy at a time; run() carries it out through copy() and ends
 * with releaseCopy(), which tells whether the view must be asked again. The two global flags carry
 * this between threads, and the again flag also stops a running copy. The free-space query, the
 * pop-ups and the player are reached through the hooks.
 */
#include "CUsbAutoPlayCopy.h"

#include "AgentLog.h"
#include "PlayerMessaging.h"

#include <platform/DebugOutput.h>

#include <glib.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

std::atomic<int> g_bAutoPlayCopying{0};
std::atomic<int> g_bAutoPlayCopyAgain{0};

namespace {
// Held over both flags together. Without it a request could see the copying flag still at 1 after
// releaseCopy() has already read the again flag, and would be lost.
std::mutex g_copyFlagsMutex;
}

bool CUsbAutoPlayCopy::claimCopy() {
    std::lock_guard<std::mutex> lock(g_copyFlagsMutex);
    if (g_bAutoPlayCopying.load() == 1) {
        g_bAutoPlayCopyAgain = 1;
        return false;
    }
    g_bAutoPlayCopying = 1;
    return true;
}

bool CUsbAutoPlayCopy::releaseCopy() {
    std::lock_guard<std::mutex> lock(g_copyFlagsMutex);
    g_bAutoPlayCopying = 0;
    return g_bAutoPlayCopyAgain.exchange(0) == 1;
}

CUsbAutoPlayCopy::CUsbAutoPlayCopy(Hooks hooks) : m_hooks(std::move(hooks)) {}

CUsbAutoPlayCopy::Hooks CUsbAutoPlayCopy::agentHooks(CAgentPopups& popups, std::function<void()> requestAgain) {
    Hooks hooks;
    hooks.freeSpace = [](const std::string& folder) -> std::optional<std::uint64_t> {
        struct statvfs info;
        if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
        // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize. It is
        // widened to 64 bits first so that the product cannot overflow a 32-bit type.
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    };
    hooks.messagePopup = [&popups](const std::string& text, int milliseconds) {
        popups.showMessage(text, std::chrono::milliseconds(milliseconds));
    };
    // Shared by the show and the close call, and by every copy of the hook: the id from
    // showReading() must still be there when close() needs it. exchange() leaves 0 behind.
    auto reading = std::make_shared<CAgentPopups::PopupId>(0);
    hooks.readingPopup = [&popups, reading](bool shown) {
        if (shown)
            *reading = popups.showReading();
        else
            popups.close(std::exchange(*reading, 0));
    };
    hooks.askReadOnly = [&popups](const std::string& caption,
                                  const std::string& text) -> std::optional<CFileOperation::DeleteAnswer> {
        switch (popups.ask(caption, text)) {
            case CAgentPopups::Answer::Yes: return CFileOperation::DeleteAnswer::Yes;
            case CAgentPopups::Answer::No: return CFileOperation::DeleteAnswer::No;
            case CAgentPopups::Answer::Cancel: return CFileOperation::DeleteAnswer::Cancel;
            case CAgentPopups::Answer::NoScreen: break;
        }
        return std::nullopt;
    };
    hooks.tellPlayer = [](const std::string& text) { postCopyDataMSGtoPlayer(text, 1, 0); };
    hooks.requestAgain = std::move(requestAgain);
    return hooks;
}

bool CUsbAutoPlayCopy::copy(const std::string& source, const std::string& dataDir, std::string& failure) {
    std::string target = dataDir + "/AutoPlay";
    agentLog(AgentTag::Perivox, "[CHECK]\tCopyUsbAutoPlay - %s", source.c_str());

    std::optional<std::uint64_t> freeBytes = m_hooks.freeSpace(dataDir);
    if (!freeBytes) {
        failure = platform::formatText(0, "GetDiskFreeSpaceEX() is failed (%d)", errno);
        return false;
    }
    // Whole megabytes, rounded down: 1,572,864 free bytes count as 1 MB, so a copy needing 2 MB is
    // refused.
    long long freeMB = static_cast<long long>(*freeBytes / 1048576);
    CFileOperation operation;
    operation.setStopRequest([] { return g_bAutoPlayCopyAgain.load() == 1; });
    long long requiredMB = operation.CalculateContents(source);
    if (requiredMB > freeMB) {
        std::string text = platform::formatText(0,
                                                "The free space of local disk is not enough."
                                                "\nPlease retry after deleting unnecessary files."
                                                "\n(Required: %lld MB / Free Space: %lld MB)",
                                                requiredMB, freeMB);
        m_hooks.messagePopup(text, 5000);
        failure = "Not enough free space";
        return false;
    }

    // The copy goes to a fresh folder beside the target; the old copy stays until it is complete.
    std::string stagingTemplate = dataDir + "/.AutoPlay-copy-XXXXXX";
    std::vector<char> staging(stagingTemplate.begin(), stagingTemplate.end());
    staging.push_back('\0');
    if (!g_mkdtemp(staging.data())) {
        failure = platform::formatText(0, "Failed to copy AutoPlay folder (%d)", errno);
        return false;
    }
    std::string stagingDir = staging.data();
    m_hooks.readingPopup(true);
    // The copy lands in <staging>/<last component of source>.
    std::string copied = stagingDir + "/" + source.substr(source.rfind('/') + 1);
    // The again flag is read once more after Copy(), so a request that came just as it finished
    // still keeps this copy from being put in place.
    bool ok = operation.Copy(source, stagingDir) == 1 && g_bAutoPlayCopyAgain.load() == 0;
    if (ok) {
        // A directory can't be renamed onto a non-empty one, so the old copy first moves into the
        // staging folder. If the second rename fails, the old copy is moved back.
        std::string old = stagingDir + "/previous";
        bool hadOld = ::access(target.c_str(), F_OK) == 0;
        ok = (!hadOld || std::rename(target.c_str(), old.c_str()) == 0) && std::rename(copied.c_str(), target.c_str()) == 0;
        if (!ok && hadOld) std::rename(old.c_str(), target.c_str());
    }
    m_hooks.readingPopup(false);
    if (ok) m_hooks.tellPlayer(platform::formatText(255, "Add %s/ExportCanvas.cts", target.c_str()));
    // The previous (or partial) copy goes last: a question about a read-only file in it must not
    // keep the new canvas from the player.
    if (m_hooks.askReadOnly) operation.setReadOnlyQuestion(m_hooks.askReadOnly);
    operation.Delete(stagingDir);
    if (!ok) {
        failure = "Failed to copy AutoPlay folder";
        return false;
    }
    return true;
}

void CUsbAutoPlayCopy::run(const std::string& sourceIn, const std::string& dataDir) {
    g_bAutoPlayCopying = 1;
    // copy() takes the folder name after the last "/"; "/media/usb/AutoPlay/" would give an empty
    // name, so trailing slashes go. A lone "/" stays.
    std::string source = sourceIn;
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    std::string failure;
    if (dataDir.empty())
        failure = "RegOpenKeyEx() is failed (2)";
    else
        copy(source, dataDir, failure);
    if (!failure.empty()) agentLog(AgentTag::Perivox, "[ERROR]\tThread_CopyUsbAutoPlay-%s", failure.c_str());
    // The flags are freed before the new request: claimCopy() would otherwise find the copying
    // flag at 1 and only set the again flag.
    if (releaseCopy() && m_hooks.requestAgain) m_hooks.requestAgain();
}
