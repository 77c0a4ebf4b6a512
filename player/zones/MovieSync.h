#pragma once
// What a movie zone asks of the synchronised group while the canvas plays in step with other
// players. The sync manager installs its own answers while a synchronised schedule or playlist
// runs and removes them when it ends; without it the default answers "not synchronised", and the
// movie zone plays on its own clock. Main thread only.

#include <cstdint>

class MovieSync {
public:
    // Where the group's common play start stands against now.
    struct StartDiff {
        bool started = true;  // the start has passed (an incomplete group counts as started)
        int64_t elapsed = 0;  // then: the time since the start, in units of 100 ns
        uint32_t waitMs = 0;  // else: the milliseconds still to wait
    };

    virtual ~MovieSync() = default;

    // A synchronised schedule or playlist is in force: files start at position 0, only the
    // master is heard, and the position is kept in step with the group's start.
    virtual bool IsSynchronised() const { return false; }
    // This player leads the group.
    virtual bool IsMaster() const { return false; }
    // An escape or user exit is under way: no more corrections.
    virtual bool IsEscaping() const { return false; }
    // The group's play start against the group clock's now.
    virtual StartDiff GetPlayStartDiff() { return {}; }
    // A content replays: the group's play start moves later by `ms`.
    virtual void UpdateStarttime(uint32_t ms) {}
    // Logs the reference clock and the play start (at a synchronised start).
    virtual void LogReferenceClock() {}

    // The answers in force: the installed ones, else the default.
    static MovieSync& Current();
    // Installs `sync` (the caller keeps it alive until it installs nullptr, which restores the
    // default).
    static void Install(MovieSync* sync);
};
