/*
 * Derives group time by adding one offset to the monotonic clock. TakeExchange records a measured
 * offset and choose() picks the one in force; Nudge may push it forward until the next exchange.
 */
#include "GroupClock.h"

#include <algorithm>
#include <ctime>

namespace {
int64_t read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
// The wire carries whole milliseconds, cut: the master's time lay on average half a millisecond later.
constexpr int64_t kCutMsUs = 500;
}  // namespace

int64_t GroupClock::LocalUs() { return read(CLOCK_MONOTONIC); }

int64_t GroupClock::SystemUs() { return read(CLOCK_REALTIME); }

GroupClock::GroupClock() { Reset(); }

void GroupClock::Reset() {
    m_exchanges.clear();
    m_best = nullptr;
    m_nudgeUs = 0;
    m_offsetUs = SystemUs() - LocalUs();
}

void GroupClock::ForgetExchanges() {
    m_exchanges.clear();
    m_best = nullptr;
    m_nudgeUs = 0;
}

// Master 1000000, sent 200000, received 204000: the round trip is 4000 and the offset 1000000 +
// 500 + 2000 - 204000 = 798500.
int64_t GroupClock::TakeExchange(int64_t masterUs, int64_t sentLocalUs, int64_t receivedLocalUs) {
    int64_t roundTrip = std::max<int64_t>(receivedLocalUs - sentLocalUs, 0);
    // The answer was written half a round trip before it came in.
    int64_t offset = masterUs + kCutMsUs + roundTrip / 2 - receivedLocalUs;
    m_exchanges.push_back({offset, roundTrip});
    if (m_exchanges.size() > kExchangesKept) m_exchanges.pop_front();
    choose();
    return roundTrip;
}

// Needs at least one exchange. m_best points into the deque, so it is chosen anew after pop_front;
// among equal round trips the oldest wins.
void GroupClock::choose() {
    m_best = &*std::min_element(m_exchanges.begin(), m_exchanges.end(),
                                [](const Exchange& a, const Exchange& b) { return a.roundTripUs < b.roundTripUs; });
    m_offsetUs = m_best->offsetUs;
    m_nudgeUs = 0;
}

int64_t GroupClock::Nudge(int64_t masterUs, int64_t receivedLocalUs) {
    if (!m_best) return 0;
    // Measured from the exchange's own offset, so nudges do not add up: with a round trip of 4000,
    // frames 6000 and then 1500 behind leave 4000.
    int64_t behind = masterUs - (receivedLocalUs + m_best->offsetUs);
    m_nudgeUs = std::max(m_nudgeUs, std::clamp<int64_t>(behind, 0, m_best->roundTripUs));
    m_offsetUs = m_best->offsetUs + m_nudgeUs;
    return m_nudgeUs;
}
