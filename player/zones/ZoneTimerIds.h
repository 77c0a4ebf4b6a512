#pragma once
// A counter of timer ids for one zone class (or one family of classes). Ids need to be unique
// only within one zone window; Init takes the class's ids one after another and then lets the
// counter wrap back to its first value once it has passed the class's limit.

#include <cstdint>

class ZoneTimerIds {
public:
    constexpr ZoneTimerIds(uint32_t first, uint32_t restartAbove)
        : m_first(first), m_restartAbove(restartAbove), m_restartAt(first), m_next(first) {}
    // A counter that starts again at another value than its first.
    constexpr ZoneTimerIds(uint32_t first, uint32_t restartAbove, uint32_t restartAt)
        : m_first(first), m_restartAbove(restartAbove), m_restartAt(restartAt), m_next(first) {}

    uint32_t take() { return m_next++; }
    // After the last id of one zone: a counter above the limit starts again at the first value.
    void wrap()
    {
        if (m_next > m_restartAbove)
            m_next = m_restartAt;
    }
    uint32_t next() const { return m_next; }
    void reset() { m_next = m_first; }

private:
    uint32_t m_first;
    uint32_t m_restartAbove;
    uint32_t m_restartAt;
    uint32_t m_next;
};
