/*
 * Translates between the text of the serial line, the UI's lines and the values the agent works
 * with. Set IDs are hexadecimal on the line and decimal in the parsed fields, so readAckFields and
 * setIDText convert in opposite directions.
 */
#include "control/DisplayProtocol.h"

#include "AgentLog.h"
#include "control/PrintableText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {
// Checked before conversion because strtol would accept a sign, a 0x prefix or trailing text.
bool allHex(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}
}  // namespace

int decimalValue(const std::string& text) { return std::atoi(text.c_str()); }

int hexValue(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 16)); }

// For "a 1a OK01x" the letter is a, the set ID "26", the status "OK" and the value "01". The value
// is counted from the end, just before the closing x. Whatever does not fit leaves valid as it was
// constructed.
stAckFields readAckFields(const std::string& ack) {
    stAckFields fields;
    if (ack.size() <= 7 || ack.back() != 'x') return fields;
    size_t blank = ack.find(' ', 2);
    if (blank == std::string::npos) return fields;
    std::string setHex = ack.substr(2, blank - 2);
    // A set ID is one byte: at most two hexadecimal digits.
    if (!allHex(setHex) || setHex.size() > 2) return fields;
    fields.letter = ack[0];
    fields.status = ack.substr(blank + 1, 2);
    fields.setID = std::to_string(hexValue(setHex));
    fields.value = ack.substr(ack.size() - 3, 2);
    fields.valid = true;
    return fields;
}

stICData readICData(const std::string& ack) {
    stICData ic;
    size_t open = ack.find('<');
    ic.data = open == std::string::npos ? ack : ack.substr(open);
    while (!ic.data.empty() && ic.data.back() == 'x') ic.data.pop_back();
    size_t mark = ic.data.find("#fv*");
    // The name runs from behind the mark to the next #: "<AB#fv*M1#" gives start 7, end 9 and
    // model "M1". Without a mark it starts at index 3; without a closing # it stays empty.
    size_t start = mark == std::string::npos ? 3 : mark + 4;
    size_t end = start < ic.data.size() ? ic.data.find('#', start) : std::string::npos;
    agentLog(AgentTag::Perivox, "nmodelnamestart+4=%d, nmodelnameend=%d", static_cast<int>(start),
               end == std::string::npos ? -1 : static_cast<int>(end));
    if (end != std::string::npos) ic.model = ic.data.substr(start, end - start);
    agentLog(AgentTag::Perivox, "[CHECK] bICData modelName = %s", printableText(ic.model).c_str());
    return ic;
}

// Writes no leading zero: 26 gives "1a" and 5 gives "5".
std::string setIDText(int setID) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(setID));
    return text;
}

std::string ConvertSetID(const std::string& uiLine) {
    // The first three characters are never searched: "ab1_ka 01 ff" yields "ka 01 ff". Without an
    // underscore only the line end remains.
    size_t underscore = uiLine.size() > 3 ? uiLine.find('_', 3) : std::string::npos;
    std::string command = underscore == std::string::npos ? std::string() : uiLine.substr(underscore + 1);
    command += '\n';
    agentLog(AgentTag::Perivox, "[CHECK]\tConvertSetID result: %s", printableText(command).c_str());
    return command;
}

std::string passThroughCommand(const std::string& uiLine) {
    std::string command = ConvertSetID(uiLine);
    for (char& c : command)
        if (c == '\n') c = '\r';
    return command;
}

// Sunday 14:05 gives the fields 6 e 5, all hexadecimal. The leading underscore is where
// ConvertSetID cuts off the UI's text.
std::string clockCommand(const std::string& uiLine, const std::tm& localTime) {
    int weekday = localTime.tm_wday == 0 ? 6 : localTime.tm_wday - 1;  // Monday 0 … Sunday 6
    char clock[48];
    std::snprintf(clock, sizeof clock, "_fa 01 %x %x %x\n", static_cast<unsigned>(weekday),
                  static_cast<unsigned>(localTime.tm_hour), static_cast<unsigned>(localTime.tm_min));
    return passThroughCommand(uiLine + clock);
}

std::string threeDCommand(int on, int ss, int lr) {
    // The second field is 01 for off and 00 for on; when off, ss and lr are ignored.
    if (!on) return "xt 00 01 00 00 00\r";
    std::string data = "xt 00 00 ";
    data += ss ? "01 " : "00 ";
    data += lr ? "01 " : "00 ";
    return data + "00\r";
}

std::string withoutLineEnds(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}
