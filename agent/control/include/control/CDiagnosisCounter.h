#pragma once
// The count of self-diagnosis replies still expected (g_ucCommandCount, guarded by g_csDiagnosis)
// and the event hDiagnosisResult that is set when the count reaches 0.
//
// The event exists only while a pass runs (Open … Close); a reply that comes after Close touches
// nothing. The count is one byte and never wraps: it stops at 255 and at 0. The event is set only
// once the pass has sent all its queries, so that the replies of the first set cannot end the wait
// before the last set was asked.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CDiagnosisCounter {
public:
    // Creates the event for a new pass (not set).
    void Open();
    // Removes the event; later replies are not counted.
    void Close();
    bool IsOpen() const;
    // Raises the count by `replies` before the queries go out.
    void Expect(int replies);
    // All queries are out; the event is set at once when every reply has already come in.
    void SendingDone();
    // Counts one reply; true when it brought the count to 0 and set the event.
    bool Reply();
    // Waits for the event; false on time-out, which also resets the count to 0.
    bool Wait(int timeoutMs);
    // Wakes a waiter for good (shut-down).
    void Abort();
    int Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    uint8_t m_ucCommandCount = 0;
    bool m_bOpen = false;
    bool m_bSignalled = false;
    bool m_bSending = false;
    bool m_bAborted = false;
    int m_nReplies = 0;
};
