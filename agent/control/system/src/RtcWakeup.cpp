/*
 * Switches the wake-up timer on or off by running Dormix.exe. For switching on, the time text is
 * split into hour and minute, each is checked, and the command is built from the numbers. A bad
 * time ends the change before the tool is started.
 */
#include "system/RtcWakeup.h"

#include "AgentLog.h"
#include "system/ToolRun.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kDormixLimit{60000};

// One or two decimal digits.
std::optional<int> twoDigits(const std::string& text) {
    // At most two characters keeps the value at 99 or below, so it cannot overflow. Signs and
    // blanks are refused as non-digits.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Splits at the first colon. 7:5 gives hour 7 and minute 5, while 07:30:00 fails because its
// minute part, 30:00, is too long. An empty half fails too. Each failure logs its own message.
std::optional<stWakeTime> parseWakeTime(const std::string& text) {
    size_t colon = text.find(':');
    if (text.empty() || colon == std::string::npos) {
        agentLog(AgentTag::Perivox, "[ERROR] changeRTCsetting: The command line is incorrect: wakeup time");
        return std::nullopt;
    }
    std::optional<int> hour = twoDigits(text.substr(0, colon));
    if (!hour || *hour > 23) {
        agentLog(AgentTag::Perivox, "[ERROR] changeRTCsetting: The command line is incorrect: hour input is incorrect");
        return std::nullopt;
    }
    std::optional<int> minute = twoDigits(text.substr(colon + 1));
    if (!minute || *minute > 59) {
        agentLog(AgentTag::Perivox, "[ERROR] changeRTCsetting: The command line is incorrect: minute input is incorrect");
        return std::nullopt;
    }
    return stWakeTime{*hour, *minute};
}

// Any enable value other than 1 disables the timer, and the time is then neither read nor checked.
// Returns 1 only when the tool ran successfully.
int changeRTCsetting(const std::string& time, int enable) {
    std::string parameters = "-disable";
    if (enable == 1) {
        std::optional<stWakeTime> wake = parseWakeTime(time);
        if (!wake) return 0;
        // The tool gets the time as built from the numbers, never the text as it came.
        char text[16];
        // The padding turns 7:5 into -enable 07:05. With both numbers limited to two digits this
        // is 13 characters, which fits the buffer.
        std::snprintf(text, sizeof text, "-enable %02d:%02d", wake->hour, wake->minute);
        parameters = text;
    }
    ToolRun run = runAgentTool("Dormix.exe", parameters, kDormixLimit, false);
    if (!run.started) {
        agentLog(AgentTag::Perivox, "[ERROR]\t Dormix CreateProcess failed (%d)", run.exitCode);
        return 0;
    }
    if (!run.ok()) {
        agentLog(AgentTag::Perivox, "[ERROR] changeRTCsetting: Failed to set RTC Wakeup Timer for HV3100 (Dormix exit %d)",
                 run.exitCode);
        return 0;
    }
    agentLog(AgentTag::Perivox, "Dormix CreateProcess Success");
    agentLog(AgentTag::Perivox, "[CHECK] changeRTCsetting: Succeeded to set RTC Wakeup Timer for HV3100");
    return 1;
}
