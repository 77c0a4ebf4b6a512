#pragma once
// Sync managers on threads of their own (each thread stands for one player's main thread), and a
// bare TCP end that speaks the frames by hand (RawSyncPeer.h), for the group tests.

#include "CPlstSyncMgr.h"
#include "RawSyncPeer.h"
#include "SyncMessages.h"

#include "LoopThread.h"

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
            m_manager->SetSyncInfo(info, stSyncInfo{}, "127.0.0.1");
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

}  // namespace sync_test
