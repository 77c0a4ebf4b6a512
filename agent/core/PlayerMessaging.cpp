/*
 * Sends texts and notices to the player, channel manager and launcher windows, and acts on texts
 * that come back. Each send looks the window up by title first, so a peer that has restarted is
 * found again. Blocking sends report 1 or 0 and belong on worker threads; asynchronous ones hand
 * their result to the main loop. A capture makes a round trip: sendCaptureOverlay() asks the
 * player, its answer reaches handleCopyDataMsg(), and a worker then tells the UI.
 */
#include "PlayerMessaging.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "AgentSystemHooks.h"
#include "CAgentWorkers.h"
#include "CTormidDoc.h"
#include "CTormidView.h"
#include "SocketMsg.h"
#include "ViewMessages.h"

#include "actions/FileName.h"
#include "actions/PowerActions.h"

#include <platform/RemoteWindow.h>

#include <glib.h>

#include <cerrno>
#include <chrono>

namespace {

int copyDataTo(const char* title, const std::string& text, std::uint64_t dwData) {
    if (!platform::RemoteWindow::find(title)) return 0;
    return platform::RemoteWindow::send(title, platform::Message::copyData(dwData, text)) ? 1 : 0;
}

// The capture that the player has written into the working directory, re-encoded as
// "<UUID>.jpg", and the UI told where to fetch it. Off the main loop: decoding and encoding a
// picture takes a while.
void refineCaptureAndTellUI() {
    std::string uuid = agentDeviceUUID();
    if (!isUuidFileName(uuid)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tthe device UUID is not usable as a file name: %s", uuid.c_str());
        return;
    }
    // Anything but 1 means there is no refined picture, so the UI gets no line to fetch one.
    if (refineCaptureImage() != 1) return;
    std::string ip = currentIPAddress();
    if (ip.empty()) ip = "NONE";
    std::string line = "FileFromClient_" + ip;
    sendToUI(line);
    agentLog(AgentTag::Perivox, "socket_send: %s", line.c_str());
}

// Ends the view's periodic work, waits for busy threads, starts the shut-down and then tells the
// launcher. The result is that of shutdownSystem(); a launcher that can't be reached is logged but
// doesn't change it.
int powerAction(std::uint32_t flags) {
    if (gpView) {
        gpView->killTimer(CHECK_SYSTEM_INFO);
        gpView->killTimer(UPDATE_DIAGNOSIS_DB);
        gpView->killTimer(SCAN_STEP);
    }
    // At most ten waits of 1000 ms, about 10 s. Threads still busy after that no longer hold the
    // shut-down back, and a sleepFor() that returns false cuts the wait short.
    for (int wait = 0; wait < 10 && g_ucThreadBusy.load() != 0; ++wait) {
        agentLog(AgentTag::Perivox, "Waiting...System shut-down operation is in progress...");
        if (!CAgentWorkers::instance().sleepFor(std::chrono::milliseconds(1000))) break;
    }
    int result = shutdownSystem(flags);
    // The launcher hears of a shut-down only when one was really started.
    if (result != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tthe shut-down was refused. WM_SHUTDOWN msg. is not sent");
        return result;
    }
    if (platform::RemoteWindow::find(kLauncherWindow) &&
        platform::RemoteWindow::post(kLauncherWindow, platform::Message::of(WM_SHUTDOWN, 0, 0))) {
        return result;
    }
    agentLog(AgentTag::Perivox, "[ERROR]\tVitrelPlayerLauncher is not found. WM_SHUTDOWN msg. is not sent");
    return result;
}

}  // namespace

// Microseconds become milliseconds, and the cast keeps the low 32 bits, so 4,294,967,296 ms gives
// 0. Compare two ticks by unsigned subtraction, which stays right across the wrap.
std::uint32_t tickCount() { return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000); }

int sendMsgToPlayer(const std::string& text, std::uint64_t dwData) { return copyDataTo(kPlayerWindow, text, dwData); }

int sendCopyDataMSGtoPlayer(const std::string& text, std::uint64_t dwData) {
    if (!platform::RemoteWindow::find(kPlayerWindow)) {
        agentLog(AgentTag::Perivox, "Can't send WM_COPYDATA");
        return 0;
    }
    return platform::RemoteWindow::send(kPlayerWindow, platform::Message::copyData(dwData, text)) ? 1 : 0;
}

void postCopyDataMSGtoPlayer(const std::string& text, std::uint64_t dwData, std::uint64_t wParam, AgentTag tag) {
    if (!platform::RemoteWindow::find(kPlayerWindow)) {
        agentLog(tag, "Can't send WM_COPYDATA");
        return;
    }
    platform::Message message = platform::Message::copyData(dwData, text);
    message.wParam = wParam;
    // The outcome comes back on the agent's main loop (a worker has no loop of its own); a send
    // that timed out or was refused is logged by the layer.
    platform::RemoteWindow::sendAsync(kPlayerWindow, message, platform::RemoteWindow::kDefaultTimeout,
                                      [](std::optional<std::int64_t>) {}, g_main_context_default());
}

int sendHeartbeat() {
    if (platform::RemoteWindow::find(kLauncherWindow) &&
        platform::RemoteWindow::post(kLauncherWindow, platform::Message::of(WM_AGENT_HEARTBEAT, WD_AGENT, tickCount())))
        return 1;
    agentLog(AgentTag::Perivox, "[ERROR]\tfailed to send heartbeat message to launcher");
    return 0;
}

void startThreadSendQJInitialized() {
    CAgentWorkers::instance().start("Thread_SendQJInitialized", [] {
        const std::string text = "QJInitialized";
        // Tries every 500 ms until both conditions hold. The UI socket is tested first, so the
        // player gets no text before a UI client is connected; a failed send is simply tried
        // again.
        for (;;) {
            if (g_docUISocket.load() >= 0 && sendMsgToPlayer(text, 1) == 1) break;
            if (!CAgentWorkers::instance().sleepFor(std::chrono::milliseconds(500))) return;
        }
        agentLog(AgentTag::Perivox, "[CHECK]\tSend msg to Lumora: %s", text.c_str());
    });
}

// A waiting send: by the time the caller goes on to change the address, the player has handled the
// text or the send has failed.
void notifyPlayerDisconnected() {
    sendCopyDataMSGtoPlayer("Disconnected", 1);
}

// ---------------------------------------------------------------------------------------------
// Hooks of the shell

void startThreadSendHeartbeat() { CAgentWorkers::instance().queue(kLauncherLane, [] { sendHeartbeat(); }); }

void sendCaptureOverlay() {
    agentLog(AgentTag::Perivox, "[STATUS]\tREMOTE_CAPTURE message is caught");
    // The player answers with its own text when the picture is written; nothing waits here.
    postCopyDataMSGtoPlayer("CaptureOverlay", 1, 0);
}

void sendRqAnySched() {
    const std::string text = "RqAnySched";
    if (!platform::RemoteWindow::find(kChannelManagerWindow)) {
        agentLog(AgentTag::Perivox, "[ERROR] Channel_%d Can't send WM_COPYDATA to Channel Manager = %s", 0, text.c_str());
        return;
    }
    // The view calls this on the main loop: the send must not block it.
    platform::RemoteWindow::sendAsync(kChannelManagerWindow, platform::Message::copyData(0, text),
                                      platform::RemoteWindow::kDefaultTimeout, [](std::optional<std::int64_t>) {},
                                      g_main_context_default());
    agentLog(AgentTag::Perivox, "[ %s] CopyDataMsg: %s", kChannelManagerWindow, text.c_str());
}

int handleCopyDataMsg(const std::string& text) {
    if (text == "AckCaptureOverlay") {
        agentLog(AgentTag::Perivox, "[CHECK]\tReceive Msg from Lumora: %s", text.c_str());
        // The picture work goes to a worker thread, and the result is 1 only if that thread
        // started.
        return CAgentWorkers::instance().start("Thread_RefineCapture", refineCaptureAndTellUI) ? 1 : 0;
    }
    if (text.rfind("3Don", 0) == 0) {
        // The last five characters carry the mode: "3Don_SS_LR" gives "SS_LR", which sets both
        // flags, while "3Don_TB_LR" sets only leftRight. A bare "3Don" is kept whole, matches
        // neither test and leaves both at 0.
        std::string mode = text.size() > 5 ? text.substr(text.size() - 5) : text;
        int sideBySide = mode.rfind("SS", 0) == 0 ? 1 : 0;
        int leftRight = mode.size() >= 2 && mode.compare(mode.size() - 2, 2, "LR") == 0 ? 1 : 0;
        if (gpDoc) gpDoc->send3DCommand(1, sideBySide, leftRight);
        return 1;
    }
    if (text.rfind("3Doff", 0) == 0) {
        if (gpDoc) gpDoc->send3DCommand(0, 1, 1);
        return 1;
    }
    // 0 tells the caller that the text was none of these and is still unhandled.
    return 0;
}

int PowerOffPlayer() { return powerAction(EWX_POWEROFF); }
int RebootPlayer() { return powerAction(EWX_REBOOT); }
