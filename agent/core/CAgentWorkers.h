#pragma once
// The agent's worker threads (settings threads, capture follow-up, first-run notice, USB copy)
// and its lanes. Every one is started here, so that the agent's end can ask them to stop and wait
// for them before it deletes the objects they use. Long waits inside a worker go through
// sleepFor(), which returns early when the agent ends.
//
// A lane runs work that the main loop hands off (it may wait on the database lock, a tool or a
// peer) one job after the other, in the order queued, on a worker thread of its own that exists
// while the lane has work. So the main loop never waits, and the jobs of one kind keep the order
// in which the main loop took their requests.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The agent's lanes.
constexpr const char* kSettingsLane = "settings lane";  // start-up settings sync, settings passes
constexpr const char* kClockLane = "clock lane";        // clock and time-zone changes
constexpr const char* kManagerLane = "manager lane";    // manager addresses from discovery
constexpr const char* kUpdateLane = "update lane";      // update requests of the UI
constexpr const char* kUILane = "UI lane";              // the main loop's lines to the UI client
constexpr const char* kLauncherLane = "launcher lane";  // heartbeats

class CAgentWorkers {
public:
    static CAgentWorkers& instance();

    // Starts `body` on a thread of its own; false (and logged) when the agent is ending or the
    // thread could not be made.
    bool start(const std::string& name, std::function<void()> body);
    // Sleeps; false when the agent is ending (at once, or as soon as it begins to end).
    bool sleepFor(std::chrono::milliseconds duration);
    bool stopping() const;

    // Queues `job` on the lane `lane`. False (and logged) when the agent is ending: the job is
    // dropped, as are jobs still queued when it begins to end.
    bool queue(const std::string& lane, std::function<void()> job);
    // The same, and waits until the job has run or was dropped. Never on a main loop; on the
    // lane's own thread the job runs at once (it would otherwise wait for itself).
    void queueAndWait(const std::string& lane, std::function<void()> job);
    // Asks every worker to stop and waits for all of them. Later starts are refused. Called on
    // a thread whose windows the workers may still be sending to, pass its context: it is served
    // while waiting, so that such a send ends instead of waiting for its time-out.
    void stopAndJoin(GMainContext* serve = nullptr);
    // Tests: allows starts again after stopAndJoin.
    void reset();

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    struct Lane {
        std::list<std::function<void()>> jobs;
        bool running = false;
        std::thread::id thread;
    };
    void joinFinishedLocked(std::list<Worker>& finished);
    void drainLane(const std::string& name);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Worker> m_workers;
    std::map<std::string, Lane> m_lanes;
    bool m_stopping = false;
};
