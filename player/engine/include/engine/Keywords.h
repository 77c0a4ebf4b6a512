#pragma once
// The word tables of the channel-manager protocol. Index = command or notification number;
// lookups compare whole words, case-sensitively, and stop at the end marker, which never matches.

#include <array>
#include <string>
#include <string_view>

namespace lumora {

enum CommandIndex : int {
    CMD_NULL = 0, CMD_HOWRU, CMD_CONNECTED, CMD_DISCONNECTED, CMD_STARTSCHD, CMD_STOPSCHD,
    CMD_STARTMSG, CMD_STOPMSG, CMD_STARTCNVS, CMD_SHOWSIGN, CMD_STOPSIGN, CMD_SHOWPLAYER,
    CMD_VIDEOANZ, CMD_CONVPPT, CMD_CONVPDF, CMD_CLOSEPLAYER, CMD_IMON, CMD_IMOFF, CMD_WIZARDON,
    CMD_WIZARDOFF, CMD_LISTON, CMD_LISTOFF, CMD_STARTQUENZO, CMD_ESCAPECMD, CMD_TERMINATE,
    CMD_END
};

enum NotifyIndex : int {
    NOTIFY_CONNECTED = 0, NOTIFY_DISCONNECTED, NOTIFY_QJINITIALIZED, NOTIFY_CAPTUREOVERLAY,
    NOTIFY_3DON, NOTIFY_3DOFF, NOTIFY_ESCAPEKEY, NOTIFY_RQANYSCHED, NOTIFY_RQANYSCHEDALL,
    NOTIFY_RQANYSCHEDSERVER, NOTIFY_RQRESTARTPLAYER, NOTIFY_RQRESTARTPLAYERS,
    NOTIFY_RQRESTARTALLVITREL, NOTIFY_RQRESTARTCORVANE, NOTIFY_RQSYNCRESTART, NOTIFY_RQSTOPSCHD,
    NOTIFY_RQCMBACK, NOTIFY_END
};

extern const std::array<const char*, CMD_END + 1> CommandKeywords;
extern const std::array<const char*, NOTIFY_END + 1> NotifyKeywords;
extern const std::array<const char*, 25> ReplyKeywords;

// The command number of a word, or CMD_END when it is not in the table.
int findCommandKeyword(std::string_view word);

// The notification number of the text's first word (up to the first blank), NOTIFY_END when it
// is not in the table; `argument` receives the rest after that blank.
int findNotifyKeyword(std::string_view text, std::string& argument);

}  // namespace lumora
