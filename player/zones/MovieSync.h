#pragma once
// What a movie zone asks of the synchronised group while the canvas plays in step with other
// players. The player installs the group's answers while a synchronised schedule or playlist
// runs and removes them when it ends; without them the default answers "not synchronised", and
// the movie zone plays on its own clock. Main thread only.
//
// Group times are microseconds since 1970-01-01 UTC on the group's clock, which every member
// reads alike; the PC's own clock may differ from it.

#include <cstdint>
#include <optional>

class MovieSync {
public:
    virtual ~MovieSync() = default;

    // A synchronised schedule or playlist is in force: files start at position 0, only the
    // master is heard, and the position is kept in step with the group's start.
    virtual bool IsSynchronised() const { return false; }
    // This player leads the group.
    virtual bool IsMaster() const { return false; }
    // An escape or user exit is under way: no more corrections.
    virtual bool IsEscaping() const { return false; }
    // The group time at which the group's current canvas pass starts; none while the group is
    // incomplete (then every player plays on its own clock).
    virtual std::optional<int64_t> PlayStartUs() const { return std::nullopt; }
    // The group time now.
    virtual int64_t GroupNowUs() const;
    // The moment of the steady clock (CLOCK_MONOTONIC, microseconds) at which the group clock
    // shows `groupUs`.
    virtual int64_t SteadyUsAt(int64_t groupUs) const;
    // Logs the reference clock and the play start (at a synchronised start).
    virtual void LogReferenceClock() {}

    // The steady clock now, microseconds.
    static int64_t SteadyNowUs();

    // The answers in force: the installed ones, else the default.
    static MovieSync& Current();
    // Installs `sync` (the caller keeps it alive until it installs nullptr, which restores the
    // default).
    static void Install(MovieSync* sync);
};
