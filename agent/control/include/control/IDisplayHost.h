#pragma once
// What the display control needs from the agent's view and document.

#include <string>

class IDisplayHost {
public:
    virtual ~IDisplayHost() = default;
    // One line to the UI client (sendSocketMsg on the UI socket); the send result, -1 on failure.
    virtual int sendUILine(const std::string& line) = 0;
    // The UUID of the device record (the first half of every display serial).
    virtual std::string deviceUUID() = 0;
    // The manager address taken from the last discovery datagram.
    virtual std::string managerIP() = 0;
    // Has the acknowledgement in m_docSerialMsg handled (CDisplayControl::OnSerialAck) and returns
    // when it has been. Called on the reader thread; the agent handles it right there, so that the
    // database work of a registration never waits on the main loop.
    virtual void deliverSerialAck() = 0;
    // Arms the view timer CHECK_DISPLAY_DB (1000 ms), whose expiry calls
    // CDisplayControl::OnCheckDisplayDBTimer. Called on the scan thread.
    virtual void setCheckDisplayDBTimer() = 0;
};
