#pragma once
// One end of a sync group's links: the group's play start and preparation time, the group clock
// and its stopwatch, the frame log. CSyncServer (master) and CSyncClient (slave) build on it.

#include "CPerformance.h"
#include "GroupClock.h"
#include "ISocket.h"
#include "IPreciseTimer.h"
#include "SyncFrame.h"

#include "platform/Message.h"

#include <memory>
#include <string>

class CSyncPeer {
public:
    static constexpr int kDefaultPreparationMs = 1000;

    // A peer on a socket of its own (CWinSocket on `port`, notifying `window`), or on `socket`.
    CSyncPeer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket = nullptr);
    ~CSyncPeer();
    CSyncPeer(const CSyncPeer&) = delete;
    CSyncPeer& operator=(const CSyncPeer&) = delete;

    void GetStartTime(SYSTEMTIME& out) const { out = systemtime::FromUs(m_playStartUs); }
    int64_t StartUs() const { return m_playStartUs; }
    void kx_player_setstarttime(int64_t startUs) { m_playStartUs = startUs; }
    void SetPreparationTime(int ms) { m_preparation_time = ms; }
    int GetPreparationTime() const;
    // Play start = the group time now.
    void UpdatePlayReStartTime();
    // Play start += the preparation time.
    void kx_player_setscheduled_starttime();
    // Play start += ms.
    void UpdatePlayNextStartTime(int ms);
    double GetElapsedMs() const { return m_stopwatch.GetElapsedMsDouble(); }

    GroupClock& Clock() { return m_clock; }
    const GroupClock& Clock() const { return m_clock; }
    IPreciseTimer& Timer() { return *m_timer; }
    ISocket& Socket() { return *m_socket; }
    bool ClockReceived() const { return m_bClockReceived; }

protected:
    // Writes a frame whole to one socket; false when it did not all go.
    bool SendFrame(SOCKET socket, const SyncFrame& frame);
    // One line: head, address, tail and the junk as text, then `after`; nothing when the text is
    // empty and there is nothing after it.
    static void LogJunk(const char* head, const std::string& address, const std::string& junk, const char* tail,
                        const char* after = "");

    GroupClock m_clock;
    std::unique_ptr<ISocket> m_socket;
    std::unique_ptr<IPreciseTimer> m_timer;
    CPerformance m_stopwatch;
    int64_t m_playStartUs = 0;
    int m_preparation_time = kDefaultPreparationMs;
    bool m_bClockReceived = false;
};
