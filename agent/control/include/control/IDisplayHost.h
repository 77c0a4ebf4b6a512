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
    // Hands the acknowledgement in m_docSerialMsg to the view's thread (WM_SERIAL_ACK, which calls
    // CDisplayControl::OnSerialAck) and returns when it has been handled. Called on the reader thread.
    virtual void deliverSerialAck() = 0;
    // Arms the view timer CHECK_DISPLAY_DB (1000 ms), whose expiry calls
    // CDisplayControl::OnCheckDisplayDBTimer. Called on the scan thread.
    virtual void setCheckDisplayDBTimer() = 0;
};
