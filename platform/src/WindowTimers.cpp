#include "platform/WindowTimers.h"

#include "platform/DebugOutput.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace platform {

struct WindowTimers::State {
    GMainContext* context;
    std::function<void(std::uint32_t)> onTimer;
    std::mutex mutex;
    std::condition_variable tickEnded;
    struct Timer {
        GSource* source;
        std::uint64_t generation;
    };
    std::map<std::uint32_t, Timer> timers;
    std::uint64_t nextGeneration = 1;
    bool closed = false;
    // The ticks whose callbacks run now (more than one when a callback runs a nested loop), and
    // the thread they run on (0: none).
    std::map<std::uint32_t, int> running;
    pid_t runningThread = 0;
};

namespace {

struct Tick {
    std::weak_ptr<WindowTimers::State> state;
    std::uint32_t id;
    std::uint64_t generation;
};

// Which thread waits in kill() for a tick that runs on which thread: a kill that would close a
// circle of such waits (two ticks killing each other's timers) does not wait.
std::mutex g_waitsMutex;
std::map<pid_t, pid_t> g_waits;

bool waitWouldCloseACircle(pid_t self, pid_t ticking) {
    for (pid_t at = ticking; at != 0;) {
        if (at == self) return true;
        auto it = g_waits.find(at);
        at = it == g_waits.end() ? 0 : it->second;
    }
    return false;
}

pid_t thisThread() { return ::gettid(); }

// Called with the state's lock held: returns once no tick of `matches` runs on another thread, or
// after kKillWaitLimit (logged: the tick waits for something that waits for us).
template <typename Matches>
void waitForRunningTick(WindowTimers::State& state, std::unique_lock<std::mutex>& lock, Matches matches) {
    pid_t self = thisThread();
    auto deadline = std::chrono::steady_clock::now() + WindowTimers::kKillWaitLimit;
    while (state.runningThread != 0 && state.runningThread != self && matches(state.running)) {
        {
            std::lock_guard<std::mutex> waits(g_waitsMutex);
            if (waitWouldCloseACircle(self, state.runningThread)) return;
            g_waits[self] = state.runningThread;
        }
        bool ended = state.tickEnded.wait_until(lock, deadline) == std::cv_status::no_timeout;
        {
            std::lock_guard<std::mutex> waits(g_waitsMutex);
            g_waits.erase(self);
        }
        if (!ended && state.runningThread != 0 && matches(state.running)) {
            writeDebugOutput(formatText(0, "[Window] KillTimer: a tick still runs after %lld s; not waiting for it\n",
                                        static_cast<long long>(WindowTimers::kKillWaitLimit.count())));
            return;
        }
    }
}

void destroySource(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}

}  // namespace

WindowTimers::WindowTimers(GMainContext* context, std::function<void(std::uint32_t)> onTimer)
    : m_state(std::make_shared<State>()) {
    m_state->context = g_main_context_ref(context);
    m_state->onTimer = std::move(onTimer);
}

WindowTimers::~WindowTimers() {
    killAll();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->closed = true;
    g_main_context_unref(m_state->context);
}

void WindowTimers::set(std::uint32_t id, std::uint32_t periodMs) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->closed) return;
    auto it = m_state->timers.find(id);
    if (it != m_state->timers.end()) {
        destroySource(it->second.source);
        m_state->timers.erase(it);
    }
    std::uint64_t generation = m_state->nextGeneration++;
    GSource* source = g_timeout_source_new(std::max(periodMs, kMinimumPeriodMs));
    g_source_set_callback(source, [](gpointer data) -> gboolean {
        auto* tick = static_cast<Tick*>(data);
        auto state = tick->state.lock();
        if (!state) return G_SOURCE_REMOVE;
        pid_t self = thisThread();
        {
            // A timer killed or re-armed after this tick became due does not fire for it. The check
            // and the mark that the tick runs are one step for kill(), which waits on the mark.
            std::lock_guard<std::mutex> lock(state->mutex);
            auto it = state->timers.find(tick->id);
            if (state->closed || it == state->timers.end() || it->second.generation != tick->generation)
                return G_SOURCE_REMOVE;
            ++state->running[tick->id];
            state->runningThread = self;
        }
        state->onTimer(tick->id);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            auto it = state->running.find(tick->id);
            if (--it->second == 0) state->running.erase(it);
            if (state->running.empty()) state->runningThread = 0;
        }
        state->tickEnded.notify_all();
        return G_SOURCE_CONTINUE;
    }, new Tick{m_state, id, generation}, [](gpointer data) { delete static_cast<Tick*>(data); });
    m_state->timers[id] = {source, generation};
    g_source_attach(source, m_state->context);
}

bool WindowTimers::kill(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    auto it = m_state->timers.find(id);
    bool live = it != m_state->timers.end();
    if (live) {
        destroySource(it->second.source);
        m_state->timers.erase(it);
    }
    waitForRunningTick(*m_state, lock, [id](const auto& running) { return running.count(id) > 0; });
    return live;
}

bool WindowTimers::isSet(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->timers.count(id) > 0;
}

void WindowTimers::killAll() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    for (auto& [id, timer] : m_state->timers) destroySource(timer.source);
    m_state->timers.clear();
    waitForRunningTick(*m_state, lock, [](const auto& running) { return !running.empty(); });
}

}  // namespace platform
