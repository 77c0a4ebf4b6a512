// CPainter: the command protocol with the channel manager (texts in, their dispatch) and the
// reports that go out to the channel manager, the agent and the windows found by title.
#include <cstring>

#include "PainterShared.h"
#include "engine/CommandParser.h"
#include "engine/DebugLog.h"
#include "engine/Keywords.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"
#include "engine/Utf8.h"

namespace lumora {

using namespace painter;

namespace {
// Texts from the channel manager become calls on the rest of CPainter here, and reports go back
// the same way. OnCopyData bounds a text and gives it to two readers: OnChannelPlay takes commands
// off its front until none is left, then HandleNotifyMsg looks for a notify keyword in the whole
// text. ParseCmd leaves the command's number in m_nCmdIndex and the channels of a start in
// globals, and DispatchCmd reads them there, so the two run as a pair. Status lines, replies and
// requests go out through sendCopyDataMSGtoCM; the agent has a sender of its own.
constexpr int64_t kUserExitRepeatMs = 5000;
}  // namespace

// Gives -1 for null data, no bytes or a leading NUL, and 0 for any other text, even when no
// command in it is known.
int64_t CPainter::OnCopyData(const void* data, size_t cbData) {
    size_t length = 0;
    const char* bytes = static_cast<const char*>(data);
    size_t limit = std::min(cbData, kTextBytes);
    // The data need not end in a NUL: reading stops at cbData or kTextBytes, whichever is smaller,
    // or at the first NUL before that.
    if (bytes) length = strnlen(bytes, limit);
    std::string text(bytes ? bytes : "", length);
    if (text.empty()) return -1;
    OnChannelPlay(text);
    // Runs second on purpose of order: DispatchCmd clears g_bESCNotif, which an Escape
    // notification found here sets again.
    HandleNotifyMsg(text);
    return 0;
}

void CPainter::OnChannelPlay(const std::string& text) {
    writeDebugLog(g_szLogPrefix, "[START] OnChannelPlay ");
    writeDebugLog(g_szLogPrefix, "OnChannelPlay Received Command: %s", Utf8Valid(text).c_str());
    std::string remaining = text;
    std::string word, argument;
    // A text that is all taken is done: parsing its empty rest would log a short text that never came.
    while (ParseCmd(remaining, word, argument)) {
        DispatchCmd(word, argument);
        if (remaining.empty()) break;
    }
}

// Takes one command off the front of `remaining`. The index is stored even when parsing fails.
bool CPainter::ParseCmd(std::string& remaining, std::string& word, std::string& argument) {
    ParsedCommand command;
    bool parsed = CommandParser::ParseCmd(remaining, command);
    m_nCmdIndex = command.index;
    word = command.word;
    argument = command.argument;
    // Only a start names channels, so other commands leave those of the last start in place;
    // status lines go on using g_nPathChannel from it.
    if (parsed && command.isStart) {
        g_stChannelInfo.channel_number = command.channelNumber;
        g_nPathChannel = command.pathChannel;
    }
    return parsed;
}

void CPainter::DispatchCmd(const std::string& word, const std::string& argument) {
    std::string path(Utf8HeadBytes(argument, kTextBytes));
    writeDebugLog(g_szLogPrefix, "Received Path: %s", Utf8Valid(path).c_str());
    g_bESCNotif = false;

    // True when the last start named a channel other than this player's; the start is then dropped
    // before it touches display or play.
    auto forOtherChannel = [this]() {
        if (g_stChannelInfo.channel_number == g_stChannelInfo.channel_launcher) return false;
        writeDebugLog(g_szLogPrefix, "g_stChannelInfo.channel_number=%d != g_stChannelInfo.channel_launcher=%d",
                      g_stChannelInfo.channel_number, g_stChannelInfo.channel_launcher);
        // A window hidden at start shows the standby screen at the next stop.
        if (!m_bMsgPlaying) m_setup.startHidden = false;
        return true;
    };
    auto startFailed = [this]() {
        m_nCmdIndex = -2;
        writeDebugLog(g_szLogPrefix, " : Invalid Command or Path!");
    };

    switch (m_nCmdIndex) {
    case CMD_CONNECTED:
        writeDebugLog(g_szLogPrefix, "Received - Connected");
        break;
    case CMD_DISCONNECTED:
        writeDebugLog(g_szLogPrefix, "Received - Disconnected");
        break;
    case CMD_STARTSCHD:
    case CMD_STARTCNVS: {
        if (forOtherChannel()) break;
        bool schedule = m_nCmdIndex == CMD_STARTSCHD;
        // Set before the start is tried: while it is true, the TMID_ANYSCHED timer no longer asks
        // the channel manager for a schedule.
        g_bReceiveCanvas = true;
        // The monitors are queried anew for each start, and the table has to be rebuilt before
        // MoveToChannelDisplay reads the channel's rectangle from it.
        BuildDisplayTable();
        MoveToChannelDisplay();
        if (!(schedule ? StartSchd(path) : StartCnvs(path))) {
            startFailed();
        } else if (schedule) {
            writeDebugLog(g_szLogPrefix, "Received - StartSchd");
        } else {
            writeDebugLog(g_szLogPrefix, "Received - StartCnvs");
            // A canvas started directly is not played in sync; with this at 0 the F6, F11 and F12
            // keys do not cancel play.
            SyncInfo.bSyncPlay = 0;
        }
        break;
    }
    case CMD_STOPSCHD:
        g_bReceiveCanvas = false;
        BuildDisplayTable();
        MoveToChannelDisplay();
        StopSchd();
        writeDebugLog(g_szLogPrefix, "Received - StopSchd");
        break;
    case CMD_STARTMSG:
        BuildDisplayTable();
        MoveToChannelDisplay();
        if (StartMsg(path)) writeDebugLog(g_szLogPrefix, "Received - StartMsg");
        else startFailed();
        break;
    case CMD_STOPMSG:
        StopMsg();
        // A canvas with a ZONE_FOLDER region asks for its schedule again once the message is
        // stopped.
        if (m_bLastCanvasHasTouch) sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
        writeDebugLog(g_szLogPrefix, "Received - StopMsg");
        break;
    case CMD_CLOSEPLAYER:
        g_bReceiveCanvas = false;
        ClosePlayer();
        writeDebugLog(g_szLogPrefix, "Received - ClosePlayer");
        break;
    case CMD_IMON:
    case CMD_WIZARDON:
        g_bSetupShown = true;
        BringWindowToFront(kPlayerMenu);
        break;
    case CMD_IMOFF:
    case CMD_WIZARDOFF:
        g_bSetupShown = false;
        break;
    case CMD_LISTON:
        BringWindowToFront(kUsbList);
        break;
    case CMD_ESCAPECMD: {
        int64_t now = monotonicMs();
        int64_t sinceLast = now - g_dwLastUserExit;
        writeDebugLog(g_szLogPrefix, "EscapeCmd, g_bMaster=%d, g_bPlstHost=%d, USEREXITTickDiff=%d", g_bMaster,
                      g_bPlstHost, static_cast<int>(std::min<int64_t>(sinceLast, INT32_MAX)));
        // Only a master or playlist host announces the user's exit, and not for repeats: with
        // Escape at 0, 3 and 6 s only the first is announced, because each one restarts the 5 s
        // count on the next line.
        if ((g_bMaster || g_bPlstHost) && sinceLast > kUserExitRepeatMs) OnSyncMsg(1);
        g_dwLastUserExit = now;
        OnCancel();
        g_bESCNotif = false;
        g_bReceiveCanvas = false;
        writeDebugLog(g_szLogPrefix, "g_bESCNotif = FALSE;");
        if (g_bSync || g_bPlstSync) OnSyncMsg(5);
        break;
    }
    case CMD_TERMINATE:
        writeDebugLog(g_szLogPrefix, "Terminate");
        ExitPlayer(1);
        break;
    default:
        break;
    }
}

// Looks at the same text the commands were taken from, so one text can carry both a command and a
// notification.
void CPainter::HandleNotifyMsg(const std::string& text) {
    std::string argument;
    switch (findNotifyKeyword(text, argument)) {
    case NOTIFY_QJINITIALIZED:
        SetTimer(TMID_SHOWWIZARD, 1000);
        BringWindowToFront(kPlayerMenu);
        break;
    case NOTIFY_CAPTUREOVERLAY:
        StartCapture();
        break;
    case NOTIFY_ESCAPEKEY:
        g_bESCNotif = true;
        // The key goes through the message queue and reaches OnCancel by way of
        // PreTranslateMessage, after the current text has been handled.
        postEscapeKey();
        break;
    default:
        break;
    }
}

// wParam is an index into the texts: 0 is Exitabn, 5 is SyncStop. Anything above 5 sends nothing,
// and the result is 1 either way.
int64_t CPainter::OnSyncMsg(uint64_t wParam) {
    static const char* const kTexts[] = {"SyncMsg|Exitabn", "SyncMsg|Exituser", "SyncMsg|Disconnect",
                                         "SyncMsg|SlaveCntTOut", "SyncMsg|SyncStart", "SyncMsg|SyncStop"};
    if (wParam < std::size(kTexts)) {
        SendMsgToFlex(kTexts[wParam]);
        writeDebugLog(g_szLogPrefix, "SendMsgToFlex(%s);", kTexts[wParam]);
    }
    return 1;
}

void CPainter::sendCopyDataMSGtoCM(const std::string& text, unsigned channel) {
    // The cut comes after callers have added their prefix, so "CHANNEL|" counts towards
    // kTextBytes.
    std::string message(Utf8HeadBytes(text, kTextBytes));
    // A channel manager that is busy or hung holds neither painting nor commands: the outcome is
    // logged when it comes (the callback outlives nothing of this object).
    m_window->SendCopyData(kChannelManager, channel, message, [message, channel](bool answered) {
        if (answered)
            writeDebugLog(g_szLogPrefix, "[ %s] CopyDataMsg: %s", kChannelManager, message.c_str());
        else
            writeDebugLog(g_szLogPrefix, "[ERROR] Channel_%d Can't send WM_COPYDATA to Channel Manager = %s",
                          static_cast<int>(channel), message.c_str());
    });
}

// Adds no newline, as status lines bring their own; SendReplyToCM appends one. The 1 returned by
// both says nothing about delivery, which is only known later in the callback.
int CPainter::SendMsgToFlex(const std::string& text) {
    sendCopyDataMSGtoCM("CHANNEL|" + text, m_unLaunChNumber);
    return 1;
}

int CPainter::SendReplyToCM(const std::string& reply) {
    sendCopyDataMSGtoCM("CHANNEL|" + reply + "\n", m_unLaunChNumber);
    return 1;
}

// False means only that the kind has no status line. True means the line was handed over, not that
// it arrived.
bool CPainter::SendLogToFlex(int kind, const std::array<std::string, 5>& fields) {
    auto line = BuildStatusLine(kind, fields, time(nullptr), g_nPathChannel, m_strChannelForStatus);
    if (!line) {
        writeDebugLog(g_szLogPrefix, "Not supported type in notification");
        return false;
    }
    SendMsgToFlex(*line);
    writeDebugLog(g_szLogPrefix, "[Lumora] : SendLogToFlex: %s", line->c_str());
    return true;
}

void CPainter::sendCopyDataMSGtoHalvex(uint64_t dwData, const std::string& text) {
    m_window->SendCopyData(kAgentWindow, dwData, text, [](bool answered) {
        if (!answered) writeDebugLog(g_szLogPrefix, "Can't send WM_COPYDATA");
    });
}

// True means the message was posted to a window of that title, not that the window has come to the
// front.
bool CPainter::BringWindowToFront(const std::string& title) {
    // A window found by title is told to activate itself (WM_ACTIVATE, WA_ACTIVE), posted.
    bool found = m_window->Post(title, WM_ACTIVATE, WA_ACTIVE, 0);
    writeDebugLog(g_szLogPrefix, found ? "%s found!!" : "%s is not found!!", title.c_str());
    return found;
}

// The order is that of the status line: entry index, entry name, canvas index, canvas name, type.
// Without a canvas its two fields are empty, so a report about a canvas has to be sent before
// FreeCanvas.
std::array<std::string, 5> CPainter::StatusFields() const {
    std::string canvasIdx = m_pCnvs ? m_pCnvs->Idx : "", canvasName = m_pCnvs ? m_pCnvs->Name : "";
    // A canvas started directly has no schedule entry, so fixed values stand in for the entry's
    // fields.
    if (m_bDirectCanvas) return {"0", "ExportedSchedule", canvasIdx, canvasName, "Canvas"};
    std::string name = m_outSchd.Type == SCHD_EXPORT ? "ExportedSchedule" : m_outSchd.Name;
    return {m_outSchd.Idx, name, canvasIdx, canvasName, m_outSchd.CanvasType};
}

void CPainter::SendStatus(int kind) { SendLogToFlex(kind, StatusFields()); }

}  // namespace lumora
