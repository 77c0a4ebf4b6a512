#pragma once
// The player's main window: the endpoint "ChPlayer_<channel>" that the channel manager and the
// agent talk to, its timers, the command protocol, and the hooks that schedule, canvas, message,
// capture and exit handling fill in.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <array>

#include "engine/CommandParser.h"
#include "platform/Message.h"

namespace lumora {

// Window timers of the main window.
enum PainterTimer : unsigned {
    TMID_SHOWWIZARD = 6,
    TMID_ANYSCHED = 15,
};

// Window messages of the player beside the platform's own (platform/Message.h).
// A window found by title is brought to the front with a posted WM_ACTIVATE, wParam WA_ACTIVE.
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint64_t WA_ACTIVE = 1;
constexpr std::uint32_t WM_SYNCMSG = 1040;
constexpr std::uint64_t VK_ESCAPE = 0x1B;

class PainterWindow;

class CPainter {
public:
    static constexpr size_t kReceiveBufferBytes = 4160;
    static constexpr const char* kChannelManager = "Channel_Manager";
    static constexpr const char* kAgentWindow = "Halvex";
    static constexpr const char* kPlayerMenu = "Player Menu";
    static constexpr const char* kUsbList = "USBList";

    CPainter();
    ~CPainter();
    CPainter(const CPainter&) = delete;
    CPainter& operator=(const CPainter&) = delete;

    // Identity (start-up).
    void SetChannel(const std::string& channelName);
    void SetChannelNumber();
    int BuildDisplayTable();
    const std::string& Title() const { return m_strTitle; }
    unsigned LaunchChannelNumber() const { return m_unLaunChNumber; }

    // Opens the endpoint and the window. False when the window cannot be created.
    bool Create();
    // Runs the main loop until the exit path ends it; its exit code.
    int Run();

    // Incoming texts (WM_COPYDATA): 0, or -1 for an empty text.
    int64_t OnCopyData(const void* data, size_t cbData);
    void OnChannelPlay(const std::string& text);
    bool ParseCmd(std::string& remaining, std::string& word, std::string& argument);
    void DispatchCmd(const std::string& word, const std::string& argument);
    void HandleNotifyMsg(const std::string& text);
    void OnTimer(unsigned id);
    int64_t OnSyncMsg(uint64_t wParam);
    // Messages posted to the main thread; true when handled.
    bool PreTranslateMessage(unsigned msg, uint64_t wParam, int64_t lParam);

    // Outgoing texts.
    bool sendCopyDataMSGtoCM(const std::string& text, unsigned channel);
    int SendMsgToFlex(const std::string& text);
    int SendReplyToCM(const std::string& reply);
    bool SendLogToFlex(int kind, const std::array<std::string, 5>& fields);
    bool sendCopyDataMSGtoHalvex(uint64_t dwData, const std::string& text);
    // Brings a window found by its exact title to the front; logs "<title> found!!" or not.
    bool BringWindowToFront(const std::string& title);

    // Timers of this window (the platform's window timers).
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);

    // Work of later stages: schedules, canvases, messages, capture, cancel and exit.
    bool StartSchd(const std::string& path);
    void StopSchd();
    bool StartMsg(const std::string& path);
    void StopMsg();
    bool StartCnvs(const std::string& path);
    void ClosePlayer();
    void StartCapture();
    void OnCancel();
    void ExitPlayer(int exitCode);
    // Moves the window onto its channel's monitor.
    void MoveToChannelDisplay();

    int CommandIndex() const { return m_nCmdIndex; }

private:
    void postEscapeKey();

    std::string m_strChannel;
    std::string m_strChannelForStatus;
    std::string m_strTitle;
    unsigned m_unLaunChNumber = 0;
    int m_nCmdIndex = -1;
    bool m_bStartHidden = false;
    bool m_bMessagePlaying = false;
    bool m_bLastCanvasHasTouch = false;
    std::unique_ptr<PainterWindow> m_window;
};

}  // namespace lumora
