#pragma once
// A slave's end of the group: one connection to the master. The master's clock answers set the
// group clock (never the PC clock); the frames that matter to the manager come back as events.

#include "CSyncPeer.h"
#include "SyncEvent.h"
#include "SyncFrameReader.h"

#include <vector>

class CSyncClient : public CSyncPeer {
public:
    CSyncClient(int port, platform::WindowId window, std::unique_ptr<ISocket> socket = nullptr);

    // Starts a connect to the master (at most 30 characters of its address are used):
    // ISocket::kConnectPending, or the failure at once (logged).
    int Connect(const std::string& masterAddress);
    // The end of a connect under way (FD_CONNECT with its error): 0 connected, 1 unreachable,
    // 2 any other failure (logged).
    int ConnectEnded(int error);
    bool Connecting() const { return m_bConnecting; }
    bool Connected() const { return m_bConnected; }
    void Disconnect();

    // Ids 11 and 12 (12 with the handle) start the clock exchange; 13, 14 and 16 are plain frames.
    void SendIPCMessage(int id, int payload = 0);
    // A clock request (GET_REFERENCECLOCK) unless one is still unanswered.
    bool RequestClock();
    std::vector<SyncEvent> Receive();

    static constexpr size_t kMasterAddressChars = 30;

private:
    void TakeClock(const SyncFrame& frame, int64_t receivedUs);

    SyncFrameReader m_reader;
    std::string m_masterAddress;
    bool m_bConnecting = false;
    bool m_bConnected = false;
    bool m_bClockAsked = false;  // a request is out and unanswered
    bool m_bJunkLogged = false;  // junk is logged once per connection
};
