#pragma once
// Sync managers on threads of their own (each thread stands for one player's main thread), and a
// bare TCP end that speaks the frames by hand (RawSyncPeer.h), for the group tests.

#include "CPlstSyncMgr.h"
#include "RawSyncPeer.h"
#include "SyncMessages.h"

#include "LoopThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sync_test {

using namespace std::chrono_literals;

// Waits for a condition checked from the test thread; generous limits, never a fixed sleep.
template <typename P>
bool waitFor(P done, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline stSyncInfo groupInfo(int index, int count, bool master, int masterChannel = 2) {
    stSyncInfo info;
    info.Master_IP = "127.0.0.1";
    info.bSyncPlay = 1;
    info.bIs_Master = master ? 1 : 0;
    info.Sync_Count = count;
    info.Sync_Index = index;
    info.Master_Channel = masterChannel;
    return info;
}

// One player: a main thread with its sync manager, and what the manager told the player.
class Member {
public:
    std::atomic<bool> holdsCanvas{true};
    std::atomic<bool> escapeHandled{false};
    std::atomic<bool> scheduleSync{true};
    std::atomic<bool> playlistSync{false};

    ~Member() { destroy(); }

    void make(const stSyncInfo& info, std::function<bool(const std::string&)> admit = nullptr) {
        m_thread.call([&] {
            m_thread.onThreadMessage = [this](const platform::Message& m) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_posted.push_back(m);
            };
            SyncPlayerLink link;
            link.mainThread = m_thread.threadId();
            link.channel = 1;
            link.holdsCanvas = [this] { return holdsCanvas.load(); };
            link.escapeHandled = [this] { return escapeHandled.load(); };
            link.scheduleSync = [this] { return scheduleSync.load(); };
            link.playlistSync = [this] { return playlistSync.load(); };
            link.tellChannelManager = [this](const std::string& text) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_toChannelManager.push_back(text);
            };
            m_manager = std::make_unique<CPlstSyncMgr>(link);
            m_manager->m_admit = admit;
            m_manager->Create();
            m_manager->SetSyncInfo(info, "127.0.0.1");
            m_manager->PrePare();
            return 0;
        });
    }
    void destroy() {
        m_thread.call([&] {
            if (m_manager) m_manager->DestroyDestroy();
            m_manager.reset();
            return 0;
        });
    }

    // Runs f(manager) on the member's thread.
    template <typename F>
    auto with(F f) -> decltype(f(std::declval<CPlstSyncMgr&>())) {
        return m_thread.call([&] { return f(*m_manager); });
    }
    // Runs f() on the member's thread.
    template <typename F>
    auto call(F f) -> decltype(f()) {
        return m_thread.call(std::move(f));
    }

    size_t count(uint32_t msg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const platform::Message& m : m_posted) n += m.msg == msg;
        return n;
    }
    std::vector<uint64_t> wParams(uint32_t msg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint64_t> out;
        for (const platform::Message& m : m_posted)
            if (m.msg == msg) out.push_back(m.wParam);
        return out;
    }
    std::vector<std::string> toChannelManager() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_toChannelManager;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.clear();
        m_toChannelManager.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<platform::Message> m_posted;
    std::vector<std::string> m_toChannelManager;
    std::unique_ptr<CPlstSyncMgr> m_manager;
    // Last, so that its thread ends first: nothing it runs outlives what it touches.
    testing_support::LoopThread m_thread;
};

// A timer on a member's main thread, ticking beside its sync manager as the player's own work
// does: at the loop's default priority as the player's timers, or at the priority of the
// screen's redraws (GDK_PRIORITY_REDRAW), which run only when nothing more urgent is ready.
class TickWatch {
public:
    static constexpr int kRedrawPriority = G_PRIORITY_HIGH_IDLE + 20;

    TickWatch(Member& member, std::chrono::milliseconds period, int priority = G_PRIORITY_DEFAULT)
        : m_member(member), m_last(std::chrono::steady_clock::now()) {
        m_member.call([&] {
            m_source = g_timeout_source_new(static_cast<guint>(period.count()));
            g_source_set_priority(m_source, priority);
            g_source_set_callback(
                m_source,
                [](gpointer self) -> gboolean {
                    static_cast<TickWatch*>(self)->tick();
                    return G_SOURCE_CONTINUE;
                },
                this, nullptr);
            g_source_attach(m_source, platform::MessageLoop::current().context());
            return 0;
        });
    }
    ~TickWatch() {
        m_member.call([&] {
            g_source_destroy(m_source);
            g_source_unref(m_source);
            return 0;
        });
    }
    // The longest time between two ticks (or since the last tick, or since the start) since the
    // last call.
    std::chrono::milliseconds longestGap() {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto longest = std::max(m_longest, std::chrono::steady_clock::now() - m_last);
        m_longest = {};
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }
    size_t ticks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks;
    }

private:
    void tick() {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }
    Member& m_member;
    GSource* m_source = nullptr;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
    size_t m_ticks = 0;
};
}  // namespace sync_test
