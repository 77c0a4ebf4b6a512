#pragma once
// A stopwatch on the steady clock (CLOCK_MONOTONIC runs alike on every processor, so the thread
// is never pinned to one).

#include <cstdint>

class CPerformance {
public:
    virtual ~CPerformance() = default;
    void Start();
    // Whole milliseconds since Start; 0 when never started.
    int64_t GetElapsedMs() const;
    double GetElapsedMsDouble() const;
    // The steady-clock microseconds at Start (0 when never started).
    int64_t StartUs() const { return m_startUs; }

private:
    int64_t m_startUs = 0;
};
