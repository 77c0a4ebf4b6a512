/*
 * Runs background work on threads that stay in a list until they are joined. start() adds a
 * worker, whose thread marks it done once its body returns; a later start() or stopAndJoin() then
 * joins it. Lanes build on this: queue() appends a job and starts a worker on drainLane() when the
 * lane has none running, so a lane's jobs run one after the other. m_mutex guards the list, the
 * lanes and the stop flag; once stopAndJoin() sets that flag, starts are refused, sleeps end and
 * queued jobs are dropped.
 */
#include "CAgentWorkers.h"

#include "AgentLog.h"

#include <future>

CAgentWorkers& CAgentWorkers::instance() {
    static CAgentWorkers workers;
    return workers;
}

// Moves the done workers to `finished` and leaves the joining to the caller, who must hold
// m_mutex.
void CAgentWorkers::joinFinishedLocked(std::list<Worker>& finished) {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done) {
            // Taken before the splice: afterwards `it` belongs to `finished`, and stepping on from
            // it would walk that list.
            auto next = std::next(it);
            finished.splice(finished.end(), m_workers, it);
            it = next;
        } else {
            ++it;
        }
    }
}

bool CAgentWorkers::start(const std::string& name, std::function<void()> body) {
    std::list<Worker> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        joinFinishedLocked(finished);
        if (m_stopping) {
            agentLog(AgentTag::Perivox, "[STATUS]\t%s is not started: the agent is ending", name.c_str());
        } else {
            m_workers.emplace_back();
            // The thread keeps this pointer. Splicing does not move list nodes in memory, so it
            // stays valid when stopAndJoin() takes the worker over.
            Worker* worker = &m_workers.back();
            try {
                worker->thread = std::thread([this, worker, body = std::move(body)] {
                    body();
                    // start() holds m_mutex until the thread object is stored, so even a body that
                    // returns at once cannot be marked done before it can be joined.
                    std::lock_guard<std::mutex> done(m_mutex);
                    worker->done = true;
                });
            } catch (const std::system_error& error) {
                m_workers.pop_back();
                agentLog(AgentTag::Perivox, "[ERROR]\tAfxBeginThread(%s) failed: %s", name.c_str(), error.what());
                return false;
            }
            for (Worker& w : finished) w.thread.join();
            return true;
        }
    }
    for (Worker& w : finished) w.thread.join();
    return false;
}

bool CAgentWorkers::queue(const std::string& lane, std::function<void()> job) {
    std::list<std::function<void()>> dropped;  // destroyed outside the lock
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            dropped.push_back(std::move(job));
        } else {
            Lane& l = m_lanes[lane];
            l.jobs.push_back(std::move(job));
            // drainLane() finds the list empty and clears `running` under this same lock, so a job
            // added here is still seen by the running thread.
            if (l.running) return true;
            l.running = true;
        }
    }
    if (!dropped.empty()) {
        agentLog(AgentTag::Perivox, "[STATUS]\t%s is not started: the agent is ending", lane.c_str());
        return false;
    }
    if (start(lane, [this, lane] { drainLane(lane); })) return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Lane& l = m_lanes[lane];
        dropped.swap(l.jobs);
        l.running = false;
    }
    return false;
}

void CAgentWorkers::drainLane(const std::string& name) {
    for (;;) {
        std::function<void()> job;
        // Declared outside the lock's scope, so that dropped jobs, and whatever they captured, are
        // destroyed after m_mutex is released.
        std::list<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Lane& lane = m_lanes[name];
            if (lane.jobs.empty() || m_stopping) {
                dropped.swap(lane.jobs);
                lane.running = false;
                lane.thread = {};
                return;
            }
            lane.thread = std::this_thread::get_id();
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        job();
    }
}

void CAgentWorkers::queueAndWait(const std::string& lane, std::function<void()> job) {
    bool onLaneThread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lanes.find(lane);
        onLaneThread = it != m_lanes.end() && it->second.thread == std::this_thread::get_id();
    }
    if (onLaneThread) {
        // Called by a job of this very lane: the job runs now, as a send to one's own window does.
        job();
        return;
    }
    // The promise lives in the job: run, it is kept; dropped unrun, it breaks. Either wakes us.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    queue(lane, [job = std::move(job), done]() mutable {
        job();
        done->set_value();
    });
    // Leaves the job with the last reference to the promise. If this one were kept, a job dropped
    // unrun would not break the promise and the wait would never end.
    done.reset();
    finished.wait();
}

bool CAgentWorkers::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopping; });
}

bool CAgentWorkers::stopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

void CAgentWorkers::stopAndJoin(GMainContext* serve) {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Setting the flag and taking the list under one lock means that a start() is either in
        // `all` or refused.
        all.splice(all.end(), m_workers);
    }
    m_wake.notify_all();
    auto allDone = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Worker& w : all)
            if (!w.done) return false;
        return true;
    };
    while (!allDone()) {
        if (serve) {
            while (g_main_context_iteration(serve, FALSE)) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Worker& w : all)
        if (w.thread.joinable()) w.thread.join();
}

void CAgentWorkers::reset() {
    stopAndJoin(nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
}
