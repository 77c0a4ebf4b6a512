#pragma once
// The clock a synchronised group shares. The PC clock is never set from the network: each player
// reads group time as its own steady clock plus an offset. The master's offset is taken from its
// own UTC clock when the clock is made; a slave's comes from the master's reference-clock answers,
// each corrected by half its round trip, and the exchange with the shortest round trip among the
// recent ones is the one in force (queueing only ever adds delay, so it is the truest).

#include <cstdint>
#include <cstddef>
#include <deque>

class GroupClock {
public:
    // Microseconds of the steady clock this group clock runs on.
    static int64_t LocalUs();
    // Microseconds of this PC's UTC clock.
    static int64_t SystemUs();

    GroupClock();

    // Group time now, in microseconds since 1970-01-01 UTC.
    int64_t NowUs() const { return LocalUs() + m_offsetUs; }
    int64_t NowUsAt(int64_t localUs) const { return localUs + m_offsetUs; }
    int64_t OffsetUs() const { return m_offsetUs; }

    // Back to this PC's own UTC clock, forgetting every exchange.
    void Reset();
    // Forgets the exchanges (a new connection, perhaps to a master restarted with another clock)
    // but keeps the group time running as it is until the next exchange.
    void ForgetExchanges();

    // One reference-clock exchange: the master's time `masterUs` as written into its answer
    // (milliseconds, cut), the request left at `sentLocalUs` and the answer came in at
    // `receivedLocalUs`. Returns the round trip in microseconds.
    int64_t TakeExchange(int64_t masterUs, int64_t sentLocalUs, int64_t receivedLocalUs);

    // The master's clock `masterUs` as it was when it sent a frame that came in at
    // `receivedLocalUs`. The master's time cannot have been earlier on arrival: a group time that
    // lies behind it moves forward, at most by the round trip in force, so one odd frame cannot
    // throw the group off. Returns the correction in force in microseconds.
    int64_t Nudge(int64_t masterUs, int64_t receivedLocalUs);

    // The round trip of the exchange in force; -1 before the first.
    int64_t RoundTripUs() const { return m_best ? m_best->roundTripUs : -1; }
    bool Synchronised() const { return m_best != nullptr; }

    // How many recent exchanges the choice looks at.
    static constexpr size_t kExchangesKept = 8;

private:
    struct Exchange {
        int64_t offsetUs;
        int64_t roundTripUs;
    };
    void choose();

    int64_t m_offsetUs = 0;
    std::deque<Exchange> m_exchanges;
    const Exchange* m_best = nullptr;
    int64_t m_nudgeUs = 0;  // corrections since the exchange in force
};
