/*
 * Walks a region's contents by timer: play() picks the first, playNext() has the zone show the
 * current one and arms its timers, and the end of its duration in onTimer() moves to the next,
 * waits out a gap, repeats or ends the list. The current index, the order and the reference time
 * advance together, and a timer counts only while its armed flag is set. attach() has to precede
 * play(), and the attached records have to stay alive until detach().
 */
#include "ContentListMachine.h"

#include "DocumentRecords.h"

#include <algorithm>
#include <limits>

// 10 s less 300 ms gives 9700; 0 s less 300 ms gives 0; 5,000,000 s is cut to 4,294,967,295.
uint32_t ContentListMachine::delayMs(uint64_t seconds, uint32_t shortMs)
{
    // Whole seconds of a document can exceed 32 bits of milliseconds, and a short content less
    // the early correction would wrap round to 49 days: keep both within range.
    const uint64_t ms = seconds * 1000;
    if (ms <= shortMs)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(ms - shortMs, std::numeric_limits<uint32_t>::max()));
}

void ContentListMachine::attach(const stRegion& region, TimerIds ids)
{
    m_list = &region.ptrContent;
    // The smaller count keeps each index inside the list when the record claims more contents than
    // it holds.
    m_nContent = std::min<size_t>(region.nContent, region.ptrContent.size());
    m_bRepeat = region.repeat != 0;
    m_ids = ids;
    m_current.reset();
    m_nConOdr = 0;
    m_dwRefTime = 0;
    m_bDurationArmed = m_bStartDelayArmed = m_bReplayArmed = false;
}

void ContentListMachine::detach()
{
    stop();
    m_list = nullptr;
    m_nContent = 0;
    m_current.reset();
}

void ContentListMachine::arm(uint32_t id, uint32_t ms, bool& armed)
{
    if (m_timers)
        m_timers->set(id, ms);
    armed = true;
}

void ContentListMachine::disarm(uint32_t id, bool& armed)
{
    if (armed && m_timers)
        m_timers->kill(id);
    armed = false;
}

bool ContentListMachine::play()
{
    if (!m_list || m_nContent == 0)
        return false;
    m_current = 0;
    m_nConOdr = 1;
    m_dwRefTime = 0;
    m_plannedMs = 0;
    m_replays = 0;
    const uint32_t start = m_list->timing(0).startTime;
    if (start > m_dwRefTime) {
        if (!m_rules.keepInGaps)
            m_player.stopPlay();
        m_startDelayMs = delayMs(start - m_dwRefTime, m_rules.firstDelayShortMs);
        arm(m_ids.startDelay, m_startDelayMs, m_bStartDelayArmed);
    } else {
        playNext();
    }
    return true;
}

void ContentListMachine::armTimersOf(size_t index)
{
    const stContentTiming& timing = m_list->timing(index);
    if (m_rules.replay && m_ids.replay != 0) {
        auto media = m_list->records<stContent>();
        if (index < media.size()) {
            const uint64_t playTime = media[index].playTime;
            // A playTime of 10 with a margin of 2 replays within a duration of 30, but not within
            // one of 12, as 12 < 12 fails.
            if (playTime > 0 && playTime + m_rules.replayMarginSec < timing.duration) {
                m_replayMs = replayPeriodMs(playTime);
                arm(m_ids.replay, m_replayMs, m_bReplayArmed);
            }
        }
    }
    // Without zeroDurationHolds a duration of 0 arms a timer of 0 ms, and the list moves on.
    if (timing.duration != 0 || !m_rules.zeroDurationHolds) {
        m_durationMs = delayMs(timing.duration, m_rules.durationShortMs);
        arm(m_ids.duration, m_durationMs, m_bDurationArmed);
    }
}

bool ContentListMachine::playNext()
{
    if (!m_list || !m_current || *m_current >= m_nContent)
        return false;
    const size_t index = *m_current;
    // Content first keeps a slow start from eating into the duration, and NotNow leaves nothing to
    // undo. Failed still gets its timers, or the list would stall on it.
    if (m_rules.contentFirst) {
        const Start start = m_player.playContent(index);
        if (start == Start::NotNow)
            return false;
        armTimersOf(index);
        return start == Start::Shown;
    }
    armTimersOf(index);
    const Start start = m_player.playContent(index);
    // The timers already run here; left armed, they would end a content that has not started.
    if (start == Start::NotNow) {
        disarm(m_ids.duration, m_bDurationArmed);
        disarm(m_ids.replay, m_bReplayArmed);
    }
    return start == Start::Shown;
}

bool ContentListMachine::onTimer(uint32_t id)
{
    if (id == m_ids.duration && m_bDurationArmed) {
        disarm(m_ids.duration, m_bDurationArmed);
        disarm(m_ids.replay, m_bReplayArmed);
        // Adds the armed length, not the time that passed, so late ticks do not shift the planned
        // line.
        m_plannedMs += m_durationMs;
        m_replays = 0;
        if (!m_list || !m_current)
            return true;
        ++m_nConOdr;
        m_player.durationStep(Player::Step::Order, m_nConOdr, static_cast<uint32_t>(m_nContent));
        if (m_nConOdr > m_nContent) {
            m_player.durationStep(Player::Step::Trig, m_bTrig, 0);
            // The trigger is asked before repeat, so a trigger zone does not loop by itself.
            if (m_bTrig) {
                // The pass is over: the last content stays until the canvas is stopped.
                m_player.listEnded();
                return true;
            }
            m_player.durationStep(Player::Step::Repeat, m_bRepeat, 0);
            if (m_bRepeat) {
                m_current = 0;
                m_nConOdr = 1;
                // Back at 0, so a first content with a start of 3 waits for it again in the next
                // round.
                m_dwRefTime = 0;
            } else {
                m_current.reset();
            }
        } else {
            const stContentTiming& done = m_list->timing(*m_current);
            // With start 0 and duration 10, a next start of 15 leaves a gap of 5 s; a next start
            // of 8 plays without one.
            m_dwRefTime = done.startTime + done.duration;
            m_current = *m_current + 1;
        }
        m_player.durationStep(Player::Step::Content, m_current ? m_nConOdr : 0, 0);
        if (!m_current) {
            m_player.stopPlay();
            return true;
        }
        const uint32_t start = m_list->timing(*m_current).startTime;
        m_player.durationStep(m_dwRefTime < start ? Player::Step::Gap : Player::Step::NoGap, m_dwRefTime, start);
        if (m_dwRefTime < start) {
            if (!m_rules.keepInGaps)
                m_player.stopPlay();
            m_startDelayMs = delayMs(start - m_dwRefTime, m_rules.gapShortMs);
            arm(m_ids.startDelay, m_startDelayMs, m_bStartDelayArmed);
        } else {
            m_player.afterTimedPlayNext(playNext());
        }
        return true;
    }
    if (id == m_ids.startDelay && m_bStartDelayArmed) {
        disarm(m_ids.startDelay, m_bStartDelayArmed);
        m_plannedMs += m_startDelayMs;
        m_player.afterTimedPlayNext(playNext());
        return true;
    }
    if (m_ids.replay != 0 && id == m_ids.replay && m_bReplayArmed) {
        // Periodic: the medium restarts every playTime until the duration ends.
        ++m_replays;
        if (m_list && m_current)
            m_player.playContent(*m_current);
        return true;
    }
    // A tick of an own id that is no longer armed still gives true, so the zone does not take it
    // for another timer.
    return id == m_ids.duration || id == m_ids.startDelay || (m_ids.replay != 0 && id == m_ids.replay);
}

uint32_t ContentListMachine::replayPeriodMs(uint64_t playTime) const
{
    const uint64_t ms = playTime * 1000 + m_rules.replayExtraMs;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

void ContentListMachine::restartReplay()
{
    if (m_bReplayArmed && m_list && m_current) {
        auto media = m_list->records<stContent>();
        // With a period of 10 s, a restart after 4 s moves the next replay to 14 s.
        if (*m_current < media.size())
            arm(m_ids.replay, replayPeriodMs(media[*m_current].playTime), m_bReplayArmed);
    }
}

void ContentListMachine::stop()
{
    disarm(m_ids.startDelay, m_bStartDelayArmed);
    disarm(m_ids.duration, m_bDurationArmed);
    disarm(m_ids.replay, m_bReplayArmed);
}

void ContentListMachine::restartDuration()
{
    if (!m_bDurationArmed || !m_list || !m_current || *m_current >= m_nContent)
        return;
    // m_durationMs stays as it was: a 10 s content restarted after 3 s ends at 13 s but still
    // counts 10 s on the planned line.
    arm(m_ids.duration, delayMs(m_list->timing(*m_current).duration, m_rules.durationShortMs), m_bDurationArmed);
}
