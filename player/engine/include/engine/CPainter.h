#pragma once
// The player's main window: the endpoint "ChPlayer_<channel>" that the channel manager and the
// agent talk to, its timers, the command protocol, and the hooks that schedule, canvas, message,
// capture and exit handling fill in.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <array>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DocumentRecords.h"
#include "engine/CanvasReader.h"
#include "engine/CommandParser.h"
#include "engine/SetupIni.h"
#include "SyncMessages.h"  // WM_SYNCMSG and the sync manager's thread messages
#include "ZoneMessages.h"
#include "ZoneRect.h"
#include "platform/Message.h"

class CPlstSyncMgr;
class CScheduler;
class GroupTimer;
class GtkZoneHost;

namespace lumora {

class GroupMovieSync;

// Window timers of the main window.
enum PainterTimer : unsigned {
    TMID_SCHDSTART = 1,
    TMID_SCHD = 2,
    TMID_CLOSEALL = 4,
    TMID_RELOADSCHD = 5,
    TMID_SHOWWIZARD = 6,
    TMID_STARTSCHD = 7,
    TMID_F6 = 10,
    TMID_F11 = 11,
    TMID_F12 = 12,
    TMID_ESCAPE = 13,
    TMID_CANCEL = 14,
    TMID_ANYSCHED = 15,
    TMID_RESTARTALL = 26,
    TMID_SYNCPLAYALL = 15000,
    TMID_PLSTSYNCALL = 16000,
};

// Window messages of the player beside the platform's own (platform/Message.h).
// A window found by title is brought to the front with a posted WM_ACTIVATE, wParam WA_ACTIVE.
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint64_t WA_ACTIVE = 1;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_KEYHOOK = 1034;
using ::WM_RQANYSCHEDALL;
constexpr std::uint64_t VK_ESCAPE = 0x1B;
constexpr std::uint64_t VK_F6 = 117, VK_F11 = 122, VK_F12 = 123;
// Commands of the window (WM_COMMAND ids).
constexpr unsigned IDOK = 1, IDCANCEL = 2, ID_SHOWSETUP = 32784, ID_ANYSCHEDULE = 32816, ID_APP_ABOUT = 57664,
                   ID_APP_EXIT = 57665;

class CanvasScale;
class CanvasZones;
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

    // --- Identity (start-up; CPainter.cpp). ---
    void SetChannel(const std::string& channelName);
    void SetChannelNumber();
    int BuildDisplayTable();
    const std::string& Title() const { return m_strTitle; }
    unsigned LaunchChannelNumber() const { return m_unLaunChNumber; }
    // Reads "VitrelSetup.ini" of the current folder (before the window exists).
    void ReadSetupIni();

    // --- Main window, standby screen, timers and thread messages (CPainterMainWindow.cpp). ---
    // Opens the endpoint and the window, places it on the channel's display and puts up the
    // standby screen (or stays hidden). False when the window cannot be created.
    bool Create();
    // Runs the main loop until the exit path ends it; its exit code.
    int Run();
    // Moves the window onto its channel's monitor.
    void MoveToChannelDisplay();
    void OnTimer(unsigned id);
    // Messages posted to the main thread; true when handled.
    bool PreTranslateMessage(unsigned msg, uint64_t wParam, int64_t lParam);
    // Timers of this window (the platform's window timers).
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);
    int ShowStandbyLogo();
    int HideStandbyLogo();
    void ShowPlayerWindow();
    void ShowMouseCursor(bool show);
    void OnCancel();
    void OnCommand(unsigned id);

    // --- Commands in and reports out (CPainterCommands.cpp). ---
    // Incoming texts (WM_COPYDATA): 0, or -1 for an empty text.
    int64_t OnCopyData(const void* data, size_t cbData);
    void OnChannelPlay(const std::string& text);
    bool ParseCmd(std::string& remaining, std::string& word, std::string& argument);
    void DispatchCmd(const std::string& word, const std::string& argument);
    void HandleNotifyMsg(const std::string& text);
    int64_t OnSyncMsg(uint64_t wParam);
    // The reports go out without waiting for their receiver, in order per receiver; what became
    // of each is logged when its reply (or its time-out) comes.
    void sendCopyDataMSGtoCM(const std::string& text, unsigned channel);
    int SendMsgToFlex(const std::string& text);
    int SendReplyToCM(const std::string& reply);
    bool SendLogToFlex(int kind, const std::array<std::string, 5>& fields);
    void sendCopyDataMSGtoHalvex(uint64_t dwData, const std::string& text);
    // Brings a window found by its exact title to the front; logs "<title> found!!" or not.
    bool BringWindowToFront(const std::string& title);
    int CommandIndex() const { return m_nCmdIndex; }

    // --- Schedule running (CPainterSchedule.cpp). ---
    bool StartSchd(const std::string& path);
    int StopSchd();
    bool StartMsg(const std::string& path);
    void StopMsg();
    bool StartCnvs(const std::string& path);
    int ClosePlayer();
    void StartCapture();
    int StartNextSchedule();
    bool StartScheduleCanvas(const std::string& canvasPath);
    int Escape(bool user);
    // The milliseconds until an entry that starts at `localStart` (local seconds), from `utcNow`.
    static int64_t StartWaitMs(uint64_t localStart, int64_t utcNowMs);
    // The first entry that has not ended at `utcNowSeconds` (3 s of grace); true when none is left.
    static bool FirstUnexpired(CScheduler& scheduler, stOutSchd& out, int64_t utcNowSeconds);
    bool Playing() const { return m_bPlaying; }
    int PendingStarts() const { return m_nPendingStart; }
    const SetupFlags& Setup() const { return m_setup; }

    // --- Canvas preparation and lifecycle (CPainterCanvas.cpp). ---
    int Prepare(stCnvs* canvas);
    bool PlayAll();
    void StopAll();
    int CloseAll();
    void RepeatCanvas();

    // --- Synchronised play (CPainterSync.cpp). ---
    // The sync manager of a synchronised schedule or playlist: made anew (the one before goes),
    // given the sync settings and prepared.
    void CreateSyncManager(const stSyncInfo& current, const stSyncInfo& previous);
    void DeleteSyncManager();
    CPlstSyncMgr* SyncManager() const { return m_syncMgr.get(); }
    // TMID_SYNCPLAYALL: the master starts the group's canvas once every member has reported.
    void SetTimerSyncPlayAll();
    // TMID_PLSTSYNCALL: the playlist host starts the synchronised playlist.
    void SetTimerPlstSyncAll();
    // The sync manager's thread messages; true when handled.
    bool OnSyncThreadMessage(unsigned msg, uint64_t wParam);
    // Plays the prepared canvas at the group time `atUs` (restarting it when it plays).
    void PlayAllAtGroupTime(int64_t atUs);

    // --- Exit, watchdog messages and hot keys (CPainterExit.cpp). ---
    void ExitPlayer(int exitCode);
    void OnDestroy();
    void OnKeyHook(unsigned virtualKey);

private:
    // Main window.
    void ApplyLanguageSetting();
    ZoneRect DisplayRect() const;

    // Commands and reports.
    std::array<std::string, 5> StatusFields() const;
    void SendStatus(int kind);

    // Schedule running.
    void OnScheduleStartTimer();
    void ArmStartWait();
    bool StartEntryPlay();
    void SetEntryRepeat(const char* noCanvasDuration, const char* noDuration, const char* countFormat);
    void SetTimerScheduleEnd();
    void OnStartSchdTimer();
    bool ReadSchedule();
    void TakeScheduleSync();
    // The rest of a canvas start once its document was read (null: it could not be read).
    void OnCanvasRead(std::unique_ptr<stCnvs> canvas);
    void ArmScheduleEnd(int64_t seconds, const char* logFormat);

    // Canvas lifecycle.
    void OnCloseAllTimer();
    void OnForceCloseTimer();
    void AfterZonesClosed();
    void ReleaseLastFrameUnlessReading();
    void OnCanvasLoop();
    void FreeCanvas();
    // Lets go of the canvas's picture copies and package folders.
    static void ReleaseCanvasFiles(const stCnvs& canvas);

    // Synchronised play.
    // The rest of a canvas pass in a synchronised schedule; false when it is not one.
    bool RepeatSyncCanvas();
    // What Escape and stops do to the group: the sync timers end; a user's Escape goes to the group.
    void EscapeSync(bool user);
    void StopSyncGroup();
    void OnGroupStart();

    // Exit and hot keys.
    void postEscapeKey();
    void OnHotKeyTimer(unsigned id);
    void sendEscapekeytoCP();

    // Identity and the window.
    std::string m_strChannel;
    std::string m_strChannelForStatus;
    std::string m_strTitle;
    unsigned m_unLaunChNumber = 0;
    SetupFlags m_setup;
    bool m_bLogoShown = false;
    bool m_bOverFullHD = false;

    // Commands.
    int m_nCmdIndex = -1;
    bool m_bStartHidden = false;

    // Schedule running.
    std::unique_ptr<CScheduler> m_scheduler;
    std::string m_strRecvPath, m_strMediaDir, m_strFileDir;
    stOutSchd m_outSchd;
    int m_nSchdStartTimer = 0;
    int m_schdTimer = 0;
    int m_nRepeat = 0;
    int8_t m_nPendingStart = 0;
    bool m_bScheduled = false, m_bStopRequested = false, m_bDirectCanvas = false, m_bKeepIdle = false;
    bool m_bDirectFile = false, m_bDirectPlaylist = false, m_bPlaylistEntry = false;
    bool m_bMessagePlaying = false;
    int64_t m_nEntrySeconds = 0;
    std::array<int64_t, 5> m_dwRecvTick{};
    int64_t m_dwLastSchdRecv = -1;
    int64_t m_schdEndAt = 0;

    // Canvas lifecycle.
    bool m_bPlaying = false, m_bClosing = false;
    bool m_bZonesClosed = false;  // closed by CloseAll, not destroyed yet
    bool m_bLastCanvasHasTouch = false;
    int64_t m_dwCanvasStart = 0;
    uint8_t m_nTrigger = 0;
    bool m_bBgPhoto = false;
    bool m_b3DSent = false;
    // The window and the zones' host, then the canvas, then its zones: they go in reverse.
    std::unique_ptr<PainterWindow> m_window;
    std::unique_ptr<GtkZoneHost> m_host;
    // The canvas before its zones: the zones point into it and go first.
    std::unique_ptr<stCnvs> m_pCnvs;
    std::unique_ptr<CanvasZones> m_zones;

    // Exit, watchdog and hot keys.
    unsigned m_nKeyTimer = 0;
    platform::WindowId m_hWatchDogWnd = 0;
    std::thread m_escapeRelay;
    std::atomic<bool> m_escapeRelayDone{true};
    // Ends the relay's pauses when the player goes.
    std::mutex m_escapeRelayMutex;
    std::condition_variable m_escapeRelayWake;
    bool m_escapeRelayStop = false;

    // Synchronised play: the manager, the start at the group time, whether that start restarts
    // the canvas, and when an Escape last went to the group.
    std::unique_ptr<CPlstSyncMgr> m_syncMgr;
    std::unique_ptr<GroupMovieSync> m_movieSync;  // what the movie zones read of the group
    std::unique_ptr<GroupTimer> m_syncStart;
    bool m_bSyncRestart = false;
    int64_t m_dwLastSyncEscape = 0;

    // Last, so that it goes first: its worker may still be reading.
    std::unique_ptr<CanvasReader> m_canvasReader;
};

}  // namespace lumora
