#pragma once
// Where a flowing text block stands at a given time. The block starts at its rest position (the
// zone origin), moves at a constant speed, leaves the zone and re-enters from the opposite edge,
// again and again. The position is a function of the time since the start: a late frame catches
// up instead of slowing the text down, and frames that come at a steady rate advance it alike.

#include <cstdint>

class FlowMotion {
public:
    struct Geometry {
        int zoneWidth = 0;
        int zoneHeight = 0;
        int blockWidth = 0;   // at least the zone width
        int blockHeight = 0;  // at least the zone height
    };

    // `effect` 2 GOLEFT, 3 GORIGHT, 4 GOUP, 5 GODOWN; other effects stand still.
    void setup(int effect, double pixelsPerMs, const Geometry& geometry);
    // The block is at its rest position at `nowUs` (microseconds of a monotonic clock).
    void restart(int64_t nowUs);
    bool started() const { return m_started; }
    // A paused block stands still; resuming goes on from where it stood.
    void pause(int64_t nowUs);
    void resume(int64_t nowUs);
    bool paused() const { return m_paused; }
    bool flows() const;
    bool horizontal() const;

    // The block's offset at `nowUs`: its left edge for GOLEFT and GORIGHT, the top of its first
    // line for GOUP and GODOWN, relative to the zone's origin. Times before the start count as the
    // start.
    int offsetAt(int64_t nowUs) const;
    // The pixels travelled by `nowUs`.
    int64_t travelledAt(int64_t nowUs) const;

    // The offset after `travelled` pixels. The block leaves the zone once wholly past its edge
    // (one pixel beyond it) and comes back from the opposite edge.
    static int offsetAfter(int effect, const Geometry& geometry, int64_t travelled);

private:
    int m_effect = 0;
    double m_pixelsPerMs = 0;
    Geometry m_geometry;
    int64_t m_startUs = 0;
    bool m_started = false;
    bool m_paused = false;
    int64_t m_pausedUs = 0;
};
