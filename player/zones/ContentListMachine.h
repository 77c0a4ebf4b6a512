#pragma once
// The content-list state machine that every list-playing zone follows: one content after the
// other on the region's time line, parked in the gaps, the list repeated or ended, the end of the
// trigger zone's list reported. Each content's start is measured from the planned end of the one
// before, so contents that overlap in the document play one after the other, each for its full
// duration. The machine owns no window and no medium: the zone shows and stops the contents, the
// zone's timer set runs the clock (a virtual one in the tests).

#include "ContentList.h"
#include "ZoneTimers.h"

#include <cstddef>
#include <cstdint>
#include <optional>

struct stRegion;

class ContentListMachine {
public:
    // How PlayContent went.
    enum class Start {
        Shown,   // the content is on screen
        Failed,  // nothing could be shown; its time still runs, the list goes on
        NotNow,  // not started yet (the medium is busy): no timers; the zone calls playNext() again
    };

    // The class-specific part of a zone.
    class Player {
    public:
        virtual ~Player() = default;
        virtual Start playContent(size_t index) = 0;
        virtual void stopPlay() = 0;
        // The trigger zone's list is over (post WM_CNVSLOOP).
        virtual void listEnded() = 0;
        // After a playNext that the duration or start-delay timer ran.
        virtual void afterTimedPlayNext(bool shown) {}
        // The decisions of a duration timer's step, in the order they are taken (for a zone that
        // logs them): the order moved on (a = order, b = count); the list is over, trigger or not
        // (a = trig) and repeating or not (a = repeat); the content that follows (a = its order,
        // 0 for none); a gap before it (a = planned end of the one before, b = its start) or none.
        enum class Step { Order, Trig, Repeat, Content, Gap, NoGap };
        virtual void durationStep(Step step, uint32_t a, uint32_t b) {}
    };

    // Per-class variants of the common pattern.
    struct Rules {
        uint32_t durationShortMs = 0;    // taken off every duration timer
        uint32_t gapShortMs = 0;         // taken off every start delay after a content
        uint32_t firstDelayShortMs = 0;  // taken off the start delay that Play arms
        bool contentFirst = false;       // PlayContent before the timers are armed
        bool zeroDurationHolds = false;  // a duration of 0 arms no duration timer: the content stays
        bool replay = false;             // restart a medium every playTime seconds
        uint32_t replayMarginSec = 0;    // ... when playTime + margin < duration
        uint32_t replayExtraMs = 0;      // ... the period being playTime seconds and this
        bool keepInGaps = false;         // a gap before a content leaves the last one as it is
    };

    struct TimerIds {
        uint32_t duration = 0;
        uint32_t startDelay = 0;
        uint32_t replay = 0;  // 0: the class has no replay timer
    };

    ContentListMachine(Player& player, Rules rules) : m_player(player), m_rules(rules) {}

    void setTimers(ZoneTimers* timers) { m_timers = timers; }
    void setRules(Rules rules) { m_rules = rules; }
    // The region's list (the zone only points into it; the canvas record owns it).
    void attach(const stRegion& region, TimerIds ids);
    // Forget the list: nothing reads the records afterwards.
    void detach();

    void setTrig() { m_bTrig = true; }
    bool trig() const { return m_bTrig; }

    // Starts the list from its first content; false for an empty list.
    bool play();
    // Plays the current content and arms its timers; true when it was shown.
    bool playNext();
    // A timer of the machine: true when the id was one of its own.
    bool onTimer(uint32_t id);
    // Kills every armed timer (the zone parks and stops its medium itself).
    void stop();
    // The replay period starts again from now (the medium restarted by itself), when it runs.
    void restartReplay();
    const TimerIds& timerIds() const { return m_ids; }
    // Counts the current content's duration again from now, for a zone whose content came on
    // screen some time after it was started. Nothing when no duration runs.
    void restartDuration();

    // The current content's index, or nothing once the list is over (or before Play).
    std::optional<size_t> current() const { return m_current; }
    // Where the current run of the current content (its start, or its latest replay) lies on
    // the list's planned time line: milliseconds from Play, added up from the timers as they were
    // armed, so it is the same on every player that started the list at one moment, however late
    // each one's timers fired. A replay that the medium restarted by itself is off that line.
    uint64_t plannedRunStartMs() const { return m_plannedMs + m_replays * m_replayMs; }
    uint8_t order() const { return m_nConOdr; }
    uint32_t refTime() const { return m_dwRefTime; }
    size_t count() const { return m_nContent; }
    const ContentList* list() const { return m_list; }

    // Milliseconds of `seconds` less `shortMs`, within 0 .. 2^32-1.
    static uint32_t delayMs(uint64_t seconds, uint32_t shortMs);

private:
    void arm(uint32_t id, uint32_t ms, bool& armed);
    void disarm(uint32_t id, bool& armed);
    void armTimersOf(size_t index);
    uint32_t replayPeriodMs(uint64_t playTime) const;

    Player& m_player;
    Rules m_rules;
    ZoneTimers* m_timers = nullptr;
    TimerIds m_ids;

    const ContentList* m_list = nullptr;
    size_t m_nContent = 0;
    bool m_bRepeat = false;
    bool m_bTrig = false;
    std::optional<size_t> m_current;
    uint8_t m_nConOdr = 0;
    uint32_t m_dwRefTime = 0;
    bool m_bDurationArmed = false;
    bool m_bStartDelayArmed = false;
    bool m_bReplayArmed = false;
    // The planned time line: the current content's start, the timers' armed lengths, replays so far.
    uint64_t m_plannedMs = 0;
    uint32_t m_durationMs = 0;
    uint32_t m_startDelayMs = 0;
    uint32_t m_replayMs = 0;
    uint64_t m_replays = 0;
};
