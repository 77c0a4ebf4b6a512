#include "platform/WindowTimers.h"

#include <map>
#include <mutex>

namespace platform {

struct WindowTimers::State {
    GMainContext* context;
    std::function<void(std::uint32_t)> onTimer;
    std::mutex mutex;
    struct Timer {
        GSource* source;
        std::uint64_t generation;
    };
    std::map<std::uint32_t, Timer> timers;
    std::uint64_t nextGeneration = 1;
    bool closed = false;
};

namespace {

struct Tick {
    std::weak_ptr<WindowTimers::State> state;
    std::uint32_t id;
    std::uint64_t generation;
};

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
        g_source_destroy(it->second.source);
        g_source_unref(it->second.source);
        m_state->timers.erase(it);
    }
    std::uint64_t generation = m_state->nextGeneration++;
    GSource* source = g_timeout_source_new(std::max(periodMs, kMinimumPeriodMs));
    g_source_set_callback(source, [](gpointer data) -> gboolean {
        auto* tick = static_cast<Tick*>(data);
        auto state = tick->state.lock();
        if (!state) return G_SOURCE_REMOVE;
        {
            // A timer killed or re-armed after this tick became due does not fire for it.
            std::lock_guard<std::mutex> lock(state->mutex);
            auto it = state->timers.find(tick->id);
            if (state->closed || it == state->timers.end() || it->second.generation != tick->generation)
                return G_SOURCE_REMOVE;
        }
        state->onTimer(tick->id);
        return G_SOURCE_CONTINUE;
    }, new Tick{m_state, id, generation}, [](gpointer data) { delete static_cast<Tick*>(data); });
    m_state->timers[id] = {source, generation};
    g_source_attach(source, m_state->context);
}

bool WindowTimers::kill(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->timers.find(id);
    if (it == m_state->timers.end()) return false;
    g_source_destroy(it->second.source);
    g_source_unref(it->second.source);
    m_state->timers.erase(it);
    return true;
}

bool WindowTimers::isSet(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->timers.count(id) > 0;
}

void WindowTimers::killAll() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto& [id, timer] : m_state->timers) {
        g_source_destroy(timer.source);
        g_source_unref(timer.source);
    }
    m_state->timers.clear();
}

}  // namespace platform
