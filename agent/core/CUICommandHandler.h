#pragma once
// handleMsginCommUI: recognises one UI line and carries out its command on the target.
// Keywords are found anywhere in the line (case-sensitive) and tested in a fixed order, so a
// line is taken by the first keyword it holds; "LT", "MT" and "GC" are tested as prefixes.

#include "IUICommandTarget.h"

#include <string>

class CUICommandHandler {
public:
    explicit CUICommandHandler(IUICommandTarget& target) : m_target(target) {}

    void handleMsginCommUI(const std::string& line);

    struct UpdateRequest {
        std::string option;  // lower-cased: "exe", "wim", "wph" or anything else
        std::string file;
    };
    // "UPDATEFINISH_<opt>_<file>": the option is the three characters after the first "_" at or
    // after index 11; the file everything after the next "_" from the option on.
    static UpdateRequest parseUpdateFinish(const std::string& line);

    struct RtcRequest {
        int flag = 0;
        std::string time;  // "hh:mm" for flag 1, else "0:0"
    };
    // "SETRTCTIMER_<flag>_<hh:mm>".
    static RtcRequest parseRtcTimer(const std::string& line);

private:
    IUICommandTarget& m_target;
};
