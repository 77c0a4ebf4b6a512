#pragma once
// The timers of one window, each known by its id (SetTimer / KillTimer).
// Setting a live id re-arms it from now with the new period; a timer repeats until it is killed;
// periods run on the monotonic clock. Set and kill from any thread; the callback runs on the
// window's loop.
//
// Once kill() has returned, no tick of that timer starts and none still runs: a kill from another
// thread waits for a tick of that id whose callback is running (a kill from the loop's own thread,
// inside the tick or not, never waits). So a tick must not wait for a thread that may kill its
// timer (join it, or SEND to its windows): both would hold until the send times out or the kill
// gives up after kKillWaitLimit with a log line. Two ticks that kill each other's timers do not
// deadlock: the kill that would close the circle does not wait.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class WindowTimers {
public:
    // Windows' smallest period: shorter ones (0 included) run at this one.
    static constexpr std::uint32_t kMinimumPeriodMs = 10;
    // The longest a kill from another thread waits for a running tick of its timer.
    static constexpr std::chrono::seconds kKillWaitLimit{30};

    WindowTimers(GMainContext* context, std::function<void(std::uint32_t id)> onTimer);
    ~WindowTimers();
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    void set(std::uint32_t id, std::uint32_t periodMs);
    // True when the timer was live.
    bool kill(std::uint32_t id);
    bool isSet(std::uint32_t id) const;
    void killAll();

    struct State;  // shared with the timer sources, which may outlive this object by one dispatch

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
