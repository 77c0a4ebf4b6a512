#pragma once
// The player's main window: the endpoint "ChPlayer_<channel>" that the channel manager and the
// agent talk to, its timers, the command protocol, schedules, playlists, canvases, the message
// overlay, synchronised play and the exit.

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
class CTextViewer;
class CZoneMngr;
class GroupTimer;
class GtkZoneHost;

namespace platform {
class Config;
}

namespace lumora {

class GroupMovieSync;

// Window timers of the main window.
enum PainterTimer : unsigned {
    TMID_SCHDSTART = 1,
    TMID_SCHD = 2,
    TMID_STOPMSG = 3,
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
    TMID_WAITPLST = 16,
    TMID_PLAYLIST = 17,
    TMID_PLSTNEXT = 18,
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
class StandbyLogo;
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
    // Reads "VitrelSetup.ini" of the working directory (before the window exists).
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
    // The about text: the configuration's ProductName (or "Vitrel ") and Version.
    static std::string ReadProductInfo(const platform::Config& config);
    // Command 57664: the about box, at most one, which blocks nothing.
    void OnAppAbout();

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

    // --- Playlists and canvas files started directly (CPainterPlaylist.cpp). ---
    bool StartPlaylist(const std::string& path);
    // TMID_WAITPLST: the playlist's start has come; its first canvas follows.
    void SetTimerWaitPlist();
    // TMID_PLAYLIST: the playlist canvas's time is up; the next one follows.
    void SetTimerPlistStart();
    // TMID_PLSTNEXT: the canvas of the current entry is read and played.
    void OnPlaylistNextTimer();
    void PlaylistStep();
    // Closes the playing playlist canvas (its last frame stays on screen); false when none played.
    bool ClosePlstPlay();
    bool StartPlaylistCanvas(const std::string& canvasPath);
    // WM_PLSYNCNEXT: the group's canvas `index` has ended; the one after it plays.
    void PlayPlaylistIndex(int index);
    void FreePlaylist();
    bool StartCanvasFile(const std::string& canvasPath, const std::string& folder);
    // WM_PLSYNCSTART: the synchronised playlist starts from its first canvas.
    void OnPlaylistSyncStart();
    // Whether a playlist whose Repeat attribute reads `repeat` starts over after its last canvas.
    static bool PlaylistRepeats(const std::string& repeat);
    // Leaves out the canvases that cannot be stepped through (no duration, or a name that climbs
    // out of the playlist's folder), each with a log line; the number left.
    static size_t KeepPlayableCanvases(stPlst& playlist, const std::string& folder);

    // --- Message overlays (CPainterMessage.cpp). ---
    bool StartMsg(const std::string& path);
    void StartMessage(const std::string& path);
    // Shows the message canvas's text over whatever plays; 1 when shown.
    int PlayMessage(stCnvs& canvas);
    int StopMessage();
    void StopMsg();
    // Where a message's text region lands, relative to the origin of a display of `width` x
    // `height` (the first display), and the scale of its text.
    static ZoneRect MessageRect(const stRegion& background, const stRegion& text, int width, int height,
                                double& scale);

    // --- Synchronised play (CPainterSync.cpp). ---
    // The sync manager of a synchronised schedule or playlist: made anew (the one before goes),
    // given the sync settings and prepared.
    void CreateSyncManager(const stSyncInfo& current);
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
    // Arms `timer` for the running entry's start, in slices from the clock.
    void ArmStartWait(unsigned timer);
    bool StartEntryPlay();
    void SetEntryRepeat(const char* noCanvasDuration, const char* noDuration, const char* countFormat);
    // TMID_SCHD: the rest of a long duration, or the entry's end.
    void OnScheduleEndTimer();
    // The running entry ends now (its canvas closes, the next entry follows).
    void SetTimerScheduleEnd();
    // The canvas has zones that play or wait for the group's start, and that no close has taken.
    bool ZonesLive() const;
    // Zones play or close: a start waits until they have gone.
    bool CanvasBusy() const;
    // After a stop: the close under way, if any, must not go on with the schedule.
    void KeepIdleAfterStop();
    void OnStartSchdTimer();
    bool ReadSchedule();
    void TakeScheduleSync();
    // The rest of a canvas start once its document was read (null: it could not be read).
    void OnCanvasRead(std::unique_ptr<stCnvs> canvas);
    // TMID_SCHD in `seconds`; `logFormat` (hours, minutes, seconds) may be null.
    void ArmScheduleEnd(int64_t seconds, const char* logFormat);
    // The running entry's start, duration and the current time, in the log.
    void LogEntryTimes(int64_t utcNowMs) const;

    // Canvas lifecycle.
    // The canvas becomes the one on screen (from its reader).
    void TakeCanvas(std::unique_ptr<stCnvs> canvas);
    // TMID_CLOSEALL: the closed zones go, then the schedule goes on.
    void ArmCloseAll();
    void OnCloseAllTimer();
    void OnForceCloseTimer();
    void AfterZonesClosed();
    void ReleaseLastFrameUnlessReading();
    void OnCanvasLoop();
    void FreeCanvas();
    // Lets go of the canvas's picture copies and package folders.
    static void ReleaseCanvasFiles(const stCnvs& canvas);

    // Playlists.
    void ArmPlaylistCanvasTimer();
    const stPlstCnvs* CurrentPlaylistCanvas() const;
    // A synchronised playlist runs with its sync manager.
    bool PlaylistSyncRuns() const;
    // The playlist's timers go and it is freed (Escape, stops).
    void EndPlaylist();
    // The schedule's end while a playlist runs: it is freed and the next entry follows.
    void EndPlaylistAtScheduleEnd();
    // The end of a playlist that does not repeat.
    void EndNonRepeatingPlaylist();
    void OnPlaylistCanvasRead(std::unique_ptr<stCnvs> canvas, const std::string& path);
    void OnCanvasFileRead(std::unique_ptr<stCnvs> canvas, bool single);
    // Zones of a canvas that never played (or still close) go at once, with their timers.
    void DropCanvasNow();
    // Prepares the canvas read; false (and everything of it gone, the standby screen up) when it fails.
    bool PrepareOrDrop();

    // Message overlays.
    void OnMessageRead(std::unique_ptr<stCnvs> canvas, uint32_t duration);
    void FreeMessageCanvas();
    // TMID_STOPMSG: the message's duration is over (or its next slice begins).
    void OnStopMsgTimer();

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
    std::string m_strProductInfo;
    int64_t m_dwWindowStart = 0;  // monotonic milliseconds when the window was made

    // Commands.
    int m_nCmdIndex = -1;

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
    int64_t m_nEntrySeconds = 0;
    std::array<int64_t, 5> m_dwRecvTick{};
    int64_t m_dwLastSchdRecv = -1;
    int64_t m_schdEndAt = 0;

    // Canvas lifecycle.
    bool m_bPlaying = false, m_bClosing = false;
    bool m_bZonesClosed = false;  // closed by CloseAll, not destroyed yet
    bool m_bClosePending = false;  // TMID_CLOSEALL (or the force close after it) still to come
    bool m_bLastCanvasHasTouch = false;  // the canvas taken last holds a touch-folder region
    int64_t m_dwCanvasStart = 0;
    uint8_t m_nTrigger = 0;
    bool m_b3DSent = false;
    // The window and the zones' host, then the canvas, then its zones: they go in reverse.
    std::unique_ptr<PainterWindow> m_window;
    std::unique_ptr<GtkZoneHost> m_host;
    // The canvas before its zones: the zones point into it and go first.
    std::unique_ptr<stCnvs> m_pCnvs;
    std::unique_ptr<CanvasZones> m_zones;
    std::unique_ptr<StandbyLogo> m_logo;

    // Playlists: the current playlist, the current entry's index, whether the start is still
    // awaited and whether a step waits for its next canvas.
    stPlst m_stPlst;
    int m_nPlstCnt = 0;
    bool m_bPlaylistRunning = false;
    bool m_bPlstStartWait = false;
    bool m_bPlstStepPending = false;

    // The message overlay: its canvas, then its background and text viewer (which point into it).
    bool m_bMsgPlaying = false;
    int64_t m_msgEndAt = 0;
    std::unique_ptr<stCnvs> m_pMsgCnvs;
    std::unique_ptr<CZoneMngr> m_pMsgFrame;
    std::unique_ptr<CTextViewer> m_pMsgViewer;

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

    // Last, so that they go first: their workers may still be reading.
    std::unique_ptr<CanvasReader> m_canvasReader;
    std::unique_ptr<CanvasReader> m_msgReader;
};

}  // namespace lumora
