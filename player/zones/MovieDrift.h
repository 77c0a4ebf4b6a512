#pragma once
// How a synchronised movie is kept in step with its group. Each check compares the time since the
// group's start of the run with the position the video shows; a video that fell behind by more
// than its file's tolerance is moved up to the group, one that runs ahead is never moved back.
// Light files (no CABAC and at most 6,000 kbit/s, or MPEG-2 "mpg2" of at most 25,000 kbit/s) are
// held close: within 33 ms checked every 300 ms in their first 2 s, then within 83 ms every
// 700 ms; other files within 330 ms every 2.8 s. From the eleventh check in the zone's life that
// finds the video more than 2 s behind, each such check asks for every schedule again.

#include "MediaInfoQuery.h"

#include <cstdint>

class MovieDrift {
public:
    static constexpr int64_t kUnitsPerMs = 10000;  // positions are in units of 100 ns
    static constexpr int64_t kLostLagMs = 2000;
    static constexpr uint32_t kLostChecksTolerated = 10;

    struct Step {
        bool realign = false;       // move the video up to the group's time
        bool askSchedules = false;  // post WM_RQANYSCHEDALL
        uint32_t nextCheckMs = 0;
    };

    static bool IsLight(const MediaFacts& facts);

    // `elapsed`: the time since the run's group start; `position`: the video's (100-ns units).
    Step Check(int64_t elapsed, int64_t position, const MediaFacts& facts);
    uint32_t LostChecks() const { return m_lostChecks; }

private:
    uint32_t m_lostChecks = 0;
};
