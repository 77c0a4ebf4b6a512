/*
 * Holds the words of the text protocol and turns received words into indexes. The position of a
 * word in its table is the number the callers compare with constants such as CMD_STARTSCHD, so the
 * tables and those constants must keep the same order.
 */
#include "engine/Keywords.h"

namespace lumora {

const std::array<const char*, CMD_END + 1> CommandKeywords = {
    "NullCmd", "HowRU", "Connected", "Disconnected", "StartSchd", "StopSchd", "StartMsg",
    "StopMsg", "StartCnvs", "ShowSign", "StopSign", "ShowPlayer", "VideoAnz", "ConvPPT",
    "ConvPDF", "ClosePlayer", "ImOn", "ImOff", "WizardOn", "WizardOff", "ListOn", "ListOff",
    "StartQuenzo", "EscapeCmd", "Terminate", "EndCmd",
};

const std::array<const char*, NOTIFY_END + 1> NotifyKeywords = {
    "Connected", "Disconnected", "QJInitialized", "CaptureOverlay", "3Don", "3Doff", "Escapekey",
    "RqAnySched", "RqAnySchedAll", "RqAnySchedServer", "RqRestartPlayer", "RqRestartPlayers",
    "RqRestartAllVitrel", "RqRestartCorvane", "RqSyncRestart", "RqStopSchd", "RqCMBack", "EndMsg",
};

const std::array<const char*, 25> ReplyKeywords = {
    "InvalidCmd", "ImReady", "ImScheduled", "ImPlaying", "ImPosting", "ImPlayNPost", "Done",
    "DoneDone", "InvalidPath", "InvalidXML", "SignStopped", "AnzStart", "NotAvailable", "Success",
    "Failure", "SameName", "GotProblem|E001", "GotProblem|E002", "GotProblem|E003",
    "GotProblem|E004", "GotProblem|E005", "GotProblem|E006", "GotProblem|E007", "GotProblem|E008",
    "GotProblem|E009",
};

// The match is exact and case-sensitive. The loop stops before the last entry, so CMD_END means an
// unknown word, and "EndCmd" itself gives the same result.
int findCommandKeyword(std::string_view word) {
    int index = 0;
    for (; index < CMD_END; ++index)
        if (word == CommandKeywords[index]) break;
    return index;
}

// Splits at the first blank only: "RqStopSchd 2 5" gives the argument "2 5". The argument is set
// even when the word is unknown and NOTIFY_END is returned.
int findNotifyKeyword(std::string_view text, std::string& argument) {
    size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    argument = blank == std::string_view::npos ? std::string() : std::string(text.substr(blank + 1));
    int index = 0;
    for (; index < NOTIFY_END; ++index)
        if (word == NotifyKeywords[index]) break;
    return index;
}

}  // namespace lumora
