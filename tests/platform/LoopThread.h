#pragma once
// A thread that runs a message loop of its own until destroyed; `call` runs a function on it.

#include "platform/MessageLoop.h"

#include <functional>
#include <future>
#include <thread>

namespace testing_support {

class LoopThread {
public:
    LoopThread() {
        std::promise<platform::MessageLoop*> ready;
        auto started = ready.get_future();
        m_thread = std::thread([&ready, this] {
            platform::MessageLoop& loop = platform::MessageLoop::current();
            loop.setThreadHandler([this](const platform::Message& m) {
                if (m.msg == platform::WM_USER + 999) (*reinterpret_cast<std::function<void()>*>(m.lParam))();
                else if (onThreadMessage) onThreadMessage(m);
            });
            ready.set_value(&loop);
            loop.run();
        });
        m_loop = started.get();
    }
    ~LoopThread() {
        call([this] { m_loop->postQuit(0); });
        m_thread.join();
    }
    platform::MessageLoop& loop() { return *m_loop; }
    // The other thread messages; set it through call().
    std::function<void(const platform::Message&)> onThreadMessage;
    platform::ThreadId threadId() { return m_loop->threadId(); }

    // Runs `f` on the thread (through its queue) and waits for it.
    template <typename F>
    auto call(F f) -> decltype(f()) {
        using R = decltype(f());
        std::packaged_task<R()> task(std::move(f));
        auto result = task.get_future();
        std::function<void()> run = [&task] { task(); };
        platform::MessageLoop::postThreadMessage(threadId(),
                                                 platform::Message::of(platform::WM_USER + 999, 0,
                                                                       reinterpret_cast<std::int64_t>(&run)));
        return result.get();
    }

private:
    std::thread m_thread;
    platform::MessageLoop* m_loop = nullptr;
};

// Iterates the calling thread's loop until `done` holds or the time is up; true when it holds.
template <typename P>
bool runUntil(P done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    GMainContext* context = platform::MessageLoop::current().context();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(context, FALSE);
        if (!done()) g_usleep(1000);
    }
    return true;
}

}  // namespace testing_support
