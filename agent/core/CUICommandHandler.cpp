#include "CUICommandHandler.h"

#include "AgentLog.h"

#include <algorithm>
#include <cctype>

namespace {
bool contains(const std::string& line, const char* keyword) { return line.find(keyword) != std::string::npos; }
bool prefix(const std::string& line, const char* two) { return line.compare(0, 2, two) == 0; }
}  // namespace

CUICommandHandler::UpdateRequest CUICommandHandler::parseUpdateFinish(const std::string& line) {
    UpdateRequest r;
    size_t underscore = line.size() > 11 ? line.find('_', 11) : std::string::npos;
    size_t optionStart = underscore == std::string::npos ? 0 : underscore + 1;
    r.option = line.substr(std::min(optionStart, line.size()), 3);
    std::transform(r.option.begin(), r.option.end(), r.option.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t next = line.find('_', optionStart);
    r.file = next == std::string::npos ? line : line.substr(next + 1);
    return r;
}

CUICommandHandler::RtcRequest CUICommandHandler::parseRtcTimer(const std::string& line) {
    RtcRequest r;
    size_t underscore = line.size() > 10 ? line.find('_', 10) : std::string::npos;
    size_t flagPos = underscore == std::string::npos ? std::string::npos : underscore + 1;
    if (flagPos != std::string::npos && flagPos < line.size() && std::isdigit(static_cast<unsigned char>(line[flagPos])))
        r.flag = line[flagPos] - '0';
    if (r.flag == 1) {
        size_t next = line.find('_', flagPos);
        r.time = next == std::string::npos ? line : line.substr(next + 1);
    } else {
        r.time = "0:0";
    }
    return r;
}

void CUICommandHandler::handleMsginCommUI(const std::string& line) {
    agentLog(AgentTag::Perivox, "[CHECK]\thandleMsginCommUI msg: <%s>", line.c_str());
    if (contains(line, "PlayerDBUpload")) {
        m_target.playerDBUpload();
    } else if (contains(line, "FinishConnection")) {
        agentLog(AgentTag::Bare, "[UIServer] Read FinishConnection data");
        m_target.finishConnection();
    } else if (contains(line, "PlayerNicChanged")) {
        m_target.playerNicChanged();
    } else if (contains(line, "RequestConnection")) {
        m_target.requestConnection();
    } else if (contains(line, "MenuShowDown")) {
        m_target.menuShow(false);
    } else if (contains(line, "MenuShowUp")) {
        m_target.menuShow(true);
    } else if (contains(line, "UPDATEFINISH")) {
        UpdateRequest r = parseUpdateFinish(line);
        agentLog(AgentTag::Perivox, "[CHECK]\tUPDATEFINISH - path: %s (option: %s)", r.file.c_str(), r.option.c_str());
        m_target.updateFinish(r.option, r.file);
    } else if (prefix(line, "LT")) {
        m_target.displayClock(line);
    } else if (prefix(line, "MT")) {
        m_target.clockRequest(line);
    } else if (prefix(line, "GC")) {
        m_target.passThrough(line);
    } else if (contains(line, "PowerOffPlay")) {
        agentLog(AgentTag::Bare, "[Halvex] Power Off Process...");
        m_target.powerOff();
    } else if (contains(line, "RebootPlay")) {
        agentLog(AgentTag::Bare, "[Halvex] Reboot Process...");
        m_target.reboot();
    } else if (contains(line, "TileReset")) {
        m_target.tileReset();
    } else if (contains(line, "REMOTECAPTURE")) {
        agentLog(AgentTag::Perivox, "[STATUS]\tREMOTE_CAPTURE message is caught");
        m_target.remoteCapture();
    } else if (contains(line, "RequestSerial")) {
        m_target.requestSerial();
    } else if (contains(line, "SETRTCTIMER")) {
        RtcRequest r = parseRtcTimer(line);
        m_target.rtcTimer(r.flag, r.time);
    } else if (contains(line, "ExitPerivox")) {
        m_target.exitAgent();
    } else {
        agentLog(AgentTag::Perivox, "[STATUS]\tNot handled MSG. from UIServer: %s", line.c_str());
    }
}
