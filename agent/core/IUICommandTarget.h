#pragma once
// What the UI commands act on. The view implements it; each call runs on the UI-server thread
// and may block it (the view's work is handed over with SendMessage).

#include <string>

class IUICommandTarget {
public:
    virtual ~IUICommandTarget() = default;

    virtual void playerDBUpload() = 0;                       // PlayerDBUpload
    virtual void finishConnection() = 0;                     // FinishConnection
    virtual void playerNicChanged() = 0;                     // PlayerNicChanged
    virtual void requestConnection() = 0;                    // RequestConnection
    virtual void menuShow(bool on) = 0;                      // MenuShowUp / MenuShowDown
    virtual void updateFinish(const std::string& option, const std::string& file) = 0;  // UPDATEFINISH
    virtual void displayClock(const std::string& line) = 0;  // LT...
    virtual void clockRequest(const std::string& line) = 0;  // MT...
    virtual void passThrough(const std::string& line) = 0;   // GC...
    virtual void powerOff() = 0;                             // PowerOffPlay
    virtual void reboot() = 0;                               // RebootPlay
    virtual void tileReset() = 0;                            // TileReset
    virtual void remoteCapture() = 0;                        // REMOTECAPTURE
    virtual void requestSerial() = 0;                        // RequestSerial
    virtual void rtcTimer(int flag, const std::string& time) = 0;  // SETRTCTIMER
    virtual void exitAgent() = 0;                            // ExitPerivox
};
