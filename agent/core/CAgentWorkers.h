#pragma once
// The agent's worker threads (settings threads, capture follow-up, first-run notice, USB copy).
// Every one is started here, so that the agent's end can ask them to stop and wait for them
// before it deletes the objects they use. Long waits inside a worker go through sleepFor(),
// which returns early when the agent ends.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class CAgentWorkers {
public:
    static CAgentWorkers& instance();

    // Starts `body` on a thread of its own; false (and logged) when the agent is ending or the
    // thread could not be made.
    bool start(const std::string& name, std::function<void()> body);
    // Sleeps; false when the agent is ending (at once, or as soon as it begins to end).
    bool sleepFor(std::chrono::milliseconds duration);
    bool stopping() const;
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
    void joinFinishedLocked(std::list<Worker>& finished);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Worker> m_workers;
    bool m_stopping = false;
};
