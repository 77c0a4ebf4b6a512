#pragma once
// One message loop per thread, on that thread's GLib main context: the player's main thread uses
// GTK's (the default context), other threads get a context of their own.
//
// Posted messages (PostMessage to a window of this process, PostThreadMessage to a thread) go
// through a FIFO queue per thread, drained by that thread's loop; they never run inline, even when
// posted on the same thread. Sent messages (SendMessage to a window of this process from another
// thread) run on the window's thread while the sender waits; while a thread waits for a send of its
// own it still runs the sends that arrive for its windows (nested), but no posts and no timers.
//
// Threads without a loop: a loop is made only by current() (a thread that owns windows or runs
// run()); sending never makes one. A worker thread that sends waits for the reply with a plain
// wait: it has no windows, so there is nothing for it to serve meanwhile. A send to a window whose
// thread is not running its loop (not yet, or stuck in a handler) waits for its time-out, then
// fails with a log line; a send to a window that is gone, or whose thread's loop has ended, fails
// at once (with a log line when it goes while the sender waits). So a worker must not call
// current() unless it runs the loop: posts to its thread would wait for ever.

#include "platform/Message.h"

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

class MessageLoop {
public:
    // A window procedure: the result is what SendMessage returns.
    using Handler = std::function<std::int64_t(const Message&)>;
    // Receives the thread messages (window 0), WM_QUIT included.
    using ThreadHandler = std::function<void(const Message&)>;
    using WatchId = std::uint64_t;

    static constexpr std::chrono::milliseconds kDefaultSendTimeout{10000};

    // The calling thread's loop, made on first use. The main thread's runs on the default context;
    // another thread's runs on its thread-default context, made and pushed when there is none.
    static MessageLoop& current();
    // The calling thread's loop when it has one, else nullptr (nothing is made).
    static MessageLoop* existing();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    GMainContext* context() const { return m_context; }
    ThreadId threadId() const { return m_threadId; }

    void setThreadHandler(ThreadHandler handler);

    // PostThreadMessage: false when no loop runs on that thread (the message is dropped).
    static bool postThreadMessage(ThreadId thread, Message message);
    // PostMessage to a window of this process, from any thread: false when there is no such window.
    static bool postMessage(WindowId window, Message message);
    // SendMessage to a window of this process: on the window's own thread the handler runs at once;
    // from another thread it runs on the window's thread while this one waits (running the sends
    // for its own windows). Nothing when there is no such window or the time-out passed (logged).
    static std::optional<std::int64_t> sendMessage(WindowId window, Message message,
                                                   std::chrono::milliseconds timeout = kDefaultSendTimeout);

    // Runs the window procedure of a window of this thread now (timers use it); nothing when the
    // window is not this thread's.
    std::optional<std::int64_t> callWindow(WindowId window, const Message& message);

    // Runs the context until WM_QUIT is taken from the queue; returns its exit code.
    int run();
    // PostQuitMessage: WM_QUIT (wParam = exit code) behind the messages already queued.
    void postQuit(int exitCode);
    int exitCode() const { return m_exitCode; }

    // Windows of this thread (the Window class uses these).
    WindowId addWindow(Handler handler);
    void removeWindow(WindowId window);
    static bool windowExists(WindowId window);

    // A descriptor whose readiness brings a send for this thread (window endpoints use these):
    // `onReadable` runs from this loop and from nested waits alike, always on this thread.
    WatchId addSendWatch(int fd, std::function<void()> onReadable);
    void removeSendWatch(WatchId id);
    // Waits until `fd` is readable (true) or the deadline passes (false), running the sends that
    // arrive for this thread meanwhile. Call only on this loop's thread.
    bool waitRunningSends(int fd, std::chrono::steady_clock::time_point deadline);
    // The same for the calling thread: with its loop's sends served when it has a loop, a plain
    // wait when it has none.
    static bool waitForReadable(int fd, std::chrono::steady_clock::time_point deadline);

private:
    struct SentCall;
    struct Watch;
    MessageLoop();
    bool enqueue(Message message);
    void deliverSent(const std::shared_ptr<SentCall>& call);
    void drainPosted();
    void runSent();
    void dispatch(const Message& message);
    std::shared_ptr<Handler> handlerOf(WindowId window);

    GMainContext* m_context = nullptr;
    bool m_pushedContext = false;
    ThreadId m_threadId = 0;

    std::mutex m_mutex;  // guards the two queues and the windows
    std::deque<Message> m_posted;
    std::deque<std::shared_ptr<SentCall>> m_sent;
    std::map<WindowId, std::shared_ptr<Handler>> m_windows;
    std::shared_ptr<ThreadHandler> m_threadHandler;

    int m_postFd = -1;
    int m_sentFd = -1;
    GSource* m_postSource = nullptr;

    std::map<WatchId, std::shared_ptr<Watch>> m_watches;  // this thread only
    WatchId m_nextWatch = 1;

    GMainLoop* m_mainLoop = nullptr;
    int m_exitCode = 0;
};

}  // namespace platform
