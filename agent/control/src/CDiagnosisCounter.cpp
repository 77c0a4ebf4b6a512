/*
 * Lets one thread wait until the replies to its queries have been counted by another, with the
 * count and all flags under one mutex. A pass calls Open, then Expect before the queries of each
 * set, SendingDone, Wait and Close, while Reply comes in from the acknowledgement side. Either
 * SendingDone or the last Reply sets the event, whichever comes later.
 */
#include "control/CDiagnosisCounter.h"

#include "AgentLog.h"
#include "control/PrintableText.h"

#include <algorithm>
#include <chrono>

void CDiagnosisCounter::Open() {
    std::lock_guard lock(m_lock);
    m_bOpen = true;
    m_bSignalled = false;
    m_bSending = true;
    m_nReplies = 0;
}

void CDiagnosisCounter::Close() {
    std::lock_guard lock(m_lock);
    m_bOpen = false;
    m_bSignalled = false;
    m_bSending = false;
}

bool CDiagnosisCounter::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_bOpen;
}

void CDiagnosisCounter::Expect(int replies) {
    std::lock_guard lock(m_lock);
    // The sum is an int, so 250 + 10 is cut to 255 instead of wrapping to 4.
    m_ucCommandCount = static_cast<uint8_t>(std::clamp(m_ucCommandCount + replies, 0, 255));
}

void CDiagnosisCounter::SendingDone() {
    std::lock_guard lock(m_lock);
    m_bSending = false;
    // Catches up on a count that reached 0 during sending, when Reply() held the event back.
    // Without a single reply the waiter is left to its time-out.
    if (m_bOpen && m_ucCommandCount == 0 && m_nReplies > 0) {
        m_bSignalled = true;
        m_cv.notify_all();
    }
}

bool CDiagnosisCounter::Reply() {
    std::lock_guard lock(m_lock);
    if (!m_bOpen) return false;
    ++m_nReplies;
    if (m_ucCommandCount == 0) {
        agentLog(AgentTag::Perivox, "g_ucCommandCount=%d (reply not expected)", 0);
        return false;
    }
    --m_ucCommandCount;
    agentLog(AgentTag::Perivox, "g_ucCommandCount=%d", m_ucCommandCount);
    if (m_ucCommandCount != 0 || m_bSending) return false;
    m_bSignalled = true;
    agentLog(AgentTag::Perivox, "SetEvent(hDiagnosisResult);");
    m_cv.notify_all();
    return true;
}

bool CDiagnosisCounter::Wait(int timeoutMs) {
    std::unique_lock lock(m_lock);
    bool signalled = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bSignalled || m_bAborted; });
    if (!signalled || m_bAborted) {
        // Replies that come after the time-out then find 0 and are logged without lowering the
        // count.
        m_ucCommandCount = 0;
        return false;
    }
    m_bSignalled = false;  // auto reset
    return true;
}

void CDiagnosisCounter::Abort() {
    std::lock_guard lock(m_lock);
    m_bAborted = true;
    m_cv.notify_all();
}

int CDiagnosisCounter::Count() const {
    std::lock_guard lock(m_lock);
    return m_ucCommandCount;
}
