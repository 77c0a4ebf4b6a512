/*
 * Turns elapsed time into a block offset: travelledAt() gives the whole pixels since the start,
 * and offsetAfter() folds that distance into the endless cycle of the effect. A pause freezes the
 * time used, and resuming moves the start forward.
 */
#include "FlowMotion.h"

#include "ContentRecords.h"

#include <algorithm>
#include <cmath>

void FlowMotion::setup(int effect, double pixelsPerMs, const Geometry& geometry)
{
    m_effect = effect;
    m_pixelsPerMs = std::max(0.0, pixelsPerMs);
    m_geometry = geometry;
}

void FlowMotion::restart(int64_t nowUs)
{
    m_startUs = nowUs;
    m_started = true;
    m_paused = false;
}

void FlowMotion::pause(int64_t nowUs)
{
    if (!m_started || m_paused)
        return;
    m_paused = true;
    m_pausedUs = std::max(nowUs, m_startUs);
}

void FlowMotion::resume(int64_t nowUs)
{
    if (!m_paused)
        return;
    m_paused = false;
    // Started at 0, paused at 400 and resumed at 1000, the start becomes 600, so the block has
    // still travelled for 400.
    if (nowUs > m_pausedUs)
        m_startUs += nowUs - m_pausedUs;
}

bool FlowMotion::flows() const
{
    return m_effect >= EFFECT_GOLEFT && m_effect <= EFFECT_GODOWN;
}

bool FlowMotion::horizontal() const
{
    return m_effect == EFFECT_GOLEFT || m_effect == EFFECT_GORIGHT;
}

int64_t FlowMotion::travelledAt(int64_t nowUs) const
{
    if (m_paused)
        nowUs = m_pausedUs;
    if (!m_started || nowUs <= m_startUs)
        return 0;
    return static_cast<int64_t>(std::floor(m_pixelsPerMs * static_cast<double>(nowUs - m_startUs) / 1000.0));
}

int FlowMotion::offsetAt(int64_t nowUs) const
{
    return offsetAfter(m_effect, m_geometry, travelledAt(nowUs));
}

int FlowMotion::offsetAfter(int effect, const Geometry& g, int64_t d)
{
    const int64_t w = g.zoneWidth, h = g.zoneHeight, bw = g.blockWidth, bh = g.blockHeight;
    switch (effect) {
    case EFFECT_GOLEFT: {
        // First out to the left from the origin, then in from the right edge each time.
        if (d <= bw)
            return static_cast<int>(-d);
        // With w = 100 and bw = 150, distance 150 gives -150, 151 gives 100 (the right edge), 401
        // gives -150 and 402 gives 100 again.
        d -= bw + 1;
        return static_cast<int>(w - d % (w + bw + 1));
    }
    case EFFECT_GORIGHT: {
        if (d <= w)
            return static_cast<int>(d);
        d -= w + 1;
        return static_cast<int>(-bw + d % (w + bw + 1));
    }
    case EFFECT_GOUP: {
        if (d <= bh)
            return static_cast<int>(-d);
        d -= bh + 1;
        return static_cast<int>(h - d % (h + bh + 1));
    }
    case EFFECT_GODOWN: {
        if (d < h)
            return static_cast<int>(d);
        d -= h;
        // With h = 100 and bh = 120, distance 99 gives 99 and 100 gives -120. The max keeps the
        // divisor from being zero for an empty geometry.
        return static_cast<int>(-bh + d % std::max<int64_t>(1, h + bh));
    }
    default:
        return 0;
    }
}
