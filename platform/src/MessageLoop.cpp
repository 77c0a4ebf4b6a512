/*
 * Gives a thread a Windows-like message queue on top of a GLib main context. Posted messages go
 * into m_posted and wake the loop through one eventfd; messages sent from another thread go into
 * m_sent and use a second one, while the sender waits on an eventfd of its own. A process-wide
 * registry maps threads and windows to loops, so that any thread can find its target. A thread
 * with a loop that waits for an answer keeps serving the sends that reach it, but not its posts,
 * so two threads can send to each other without blocking one another.
 */
#include "platform/MessageLoop.h"

#include "platform/DebugOutput.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

// One cross-thread send, shared by sender and receiver. The mutex guards abandoned, done and
// result. Shared ownership keeps doneFd open until both sides let go, so a late answer cannot
// signal a descriptor that was closed and reused.
struct MessageLoop::SentCall {
    Message message;
    std::shared_ptr<Handler> handler;
    std::mutex mutex;
    bool abandoned = false;  // the sender stopped waiting
    bool done = false;
    std::int64_t result = 0;
    int doneFd = -1;  // eventfd the sender waits on
    ~SentCall() {
        if (doneFd >= 0) ::close(doneFd);
    }
};

struct MessageLoop::Watch {
    int fd;
    std::function<void()> onReadable;
    GSource* source = nullptr;
    bool removed = false;
};

namespace {

// Which loop runs on which thread, which window belongs to which loop. Never destroyed, so that
// threads ending after main() are still served.
struct Registry {
    // Where both locks are held, this one is taken before a loop's m_mutex; the reverse order
    // could deadlock. Holding it also keeps a loop that was looked up alive, because the
    // destructor needs it to unregister.
    std::mutex mutex;
    std::map<ThreadId, MessageLoop*> loops;
    std::map<WindowId, MessageLoop*> windows;
    // Ids start at 1 because 0 marks a message addressed to the thread.
    std::atomic<WindowId> nextWindow{1};
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

thread_local std::unique_ptr<MessageLoop> t_loop;

// Adds one to the eventfd's counter. Several signals before a read merge into one wake-up, so the
// woken side must look at its whole queue.
void signal(int fd) {
    std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void logSend(WindowId window, const std::string& text) {
    writeDebugOutput(formatText(0, "[Window] window %llu: %s\n", static_cast<unsigned long long>(window), text.c_str()));
}

// One read resets the counter to zero, however many signals it holds.
void clearSignal(int fd) {
    std::uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace

MessageLoop& MessageLoop::current() {
    if (!t_loop) t_loop.reset(new MessageLoop());
    return *t_loop;
}

MessageLoop* MessageLoop::existing() { return t_loop.get(); }

MessageLoop::MessageLoop() {
    m_threadId = static_cast<ThreadId>(::gettid());
    // Uses the thread's own default context if it has one and GLib's global context on the main
    // thread, where thread and process ids are equal. Other threads get a new context, which the
    // destructor must pop again.
    GMainContext* own = g_main_context_get_thread_default();
    if (own) {
        m_context = g_main_context_ref(own);
    } else if (::gettid() == ::getpid()) {
        m_context = g_main_context_ref(g_main_context_default());
    } else {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_pushedContext = true;
    }

    m_postFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Skipped when the first eventfd failed, so that one test covers both and errno still tells
    // the cause.
    m_sentFd = m_postFd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_sentFd < 0) {
        // A loop that nothing can wake would leave the thread deaf for good: end the program, as
        // GLib itself does when it cannot make its wake-up descriptor.
        writeDebugOutput(formatText(0, "[Window] cannot make the message loop of thread %u: %s\n", m_threadId,
                                    std::strerror(errno)));
        std::abort();
    }

    m_postSource = g_unix_fd_source_new(m_postFd, G_IO_IN);
    g_source_set_can_recurse(m_postSource, TRUE);  // a modal loop inside a handler still gets its posts
    g_source_set_callback(m_postSource, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<MessageLoop*>(self)->drainPosted();
        return G_SOURCE_CONTINUE;
    }), this, nullptr);
    g_source_attach(m_postSource, m_context);

    // Being a watch, this descriptor is also polled in waitRunningSends(). The post descriptor is
    // not, so posts wait until the sender has its answer.
    addSendWatch(m_sentFd, [this] { runSent(); });  // removed with the others at the end

    // Registered last, so other threads cannot find the loop before its descriptors and sources
    // work.
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().loops[m_threadId] = this;
}

MessageLoop::~MessageLoop() {
    {
        // Unregistering comes first: after it no other thread can queue anything here, and the
        // m_sent taken below is complete.
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().loops.erase(m_threadId);
        for (auto it = registry().windows.begin(); it != registry().windows.end();)
            it = it->second == this ? registry().windows.erase(it) : std::next(it);
    }
    // Senders still waiting learn that nothing will answer.
    std::deque<std::shared_ptr<SentCall>> sent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sent.swap(m_sent);
    }
    for (auto& call : sent) {
        std::lock_guard<std::mutex> lock(call->mutex);
        // Signalled with done still false, which sendMessage() reports as unanswered.
        signal(call->doneFd);
    }
    for (auto& [id, watch] : m_watches) {
        g_source_destroy(watch->source);
        g_source_unref(watch->source);
    }
    m_watches.clear();
    g_source_destroy(m_postSource);
    g_source_unref(m_postSource);
    ::close(m_postFd);
    ::close(m_sentFd);
    if (m_mainLoop) g_main_loop_unref(m_mainLoop);
    if (m_pushedContext) g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

void MessageLoop::setThreadHandler(ThreadHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Held by shared pointer so that dispatch() can call it without the lock, and a replaced
    // handler lives on until its running call returns.
    m_threadHandler = std::make_shared<ThreadHandler>(std::move(handler));
}

// --- posted messages ------------------------------------------------------------------------

bool MessageLoop::enqueue(Message message) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(message));
    }
    // Signalled after the push, so the woken thread finds the message.
    signal(m_postFd);
    return true;
}

bool MessageLoop::postThreadMessage(ThreadId thread, Message message) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().loops.find(thread);
    if (it == registry().loops.end()) return false;
    message.window = 0;
    return it->second->enqueue(std::move(message));
}

bool MessageLoop::postMessage(WindowId window, Message message) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().windows.find(window);
    if (window == 0 || it == registry().windows.end()) return false;
    message.window = window;
    return it->second->enqueue(std::move(message));
}

void MessageLoop::postQuit(int exitCode) {
    // A negative code survives the round trip: -1 widens to 64 one bits and dispatch() narrows it
    // back to -1.
    enqueue(Message::of(WM_QUIT, static_cast<std::uint64_t>(exitCode)));
}

void MessageLoop::drainPosted() {
    // Cleared before the queue is counted, so a message that arrives later raises the signal again
    // and is not missed.
    clearSignal(m_postFd);
    // Only what is queued now: messages that handlers post meanwhile wait for the next round, so
    // the other sources of the context (drawing, sockets, timers) are never starved.
    size_t count;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        count = m_posted.size();
    }
    for (size_t i = 0; i < count; ++i) {
        Message message;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A nested loop inside a handler may have taken some of the counted messages.
            if (m_posted.empty()) return;
            message = std::move(m_posted.front());
            m_posted.pop_front();
        }
        bool quit = message.window == 0 && message.msg == WM_QUIT;
        dispatch(message);
        if (quit) break;  // what follows WM_QUIT waits for a loop that runs again
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Wakes the loop for what is left. With three messages queued and the first handler posting a
    // fourth, three run now and this signal brings the fourth.
    if (!m_posted.empty()) signal(m_postFd);
}

// Returns a shared pointer so that a handler can remove its own window while it runs without
// destroying itself.
std::shared_ptr<MessageLoop::Handler> MessageLoop::handlerOf(WindowId window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second;
}

void MessageLoop::dispatch(const Message& message) {
    if (message.window != 0) {
        if (auto handler = handlerOf(message.window)) (*handler)(message);
        return;  // a window destroyed meanwhile loses its messages, as on Windows
    }
    if (message.msg == WM_QUIT) {
        m_exitCode = static_cast<int>(message.wParam);
        if (m_mainLoop) g_main_loop_quit(m_mainLoop);
    }
    // WM_QUIT comes here too, so the thread handler sees it after the loop was told to stop.
    std::shared_ptr<ThreadHandler> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_threadHandler;
    }
    if (handler && *handler) (*handler)(message);
}

int MessageLoop::run() {
    if (!m_mainLoop) m_mainLoop = g_main_loop_new(m_context, FALSE);
    g_main_loop_run(m_mainLoop);
    return m_exitCode;
}

// --- windows --------------------------------------------------------------------------------

WindowId MessageLoop::addWindow(Handler handler) {
    // The handler is stored before the window is registered, so a message that finds the window
    // also finds its handler. removeWindow() goes the other way round.
    WindowId id = registry().nextWindow++;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[id] = std::make_shared<Handler>(std::move(handler));
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().windows[id] = this;
    return id;
}

void MessageLoop::removeWindow(WindowId window) {
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().windows.erase(window);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows.erase(window);
}

std::optional<std::int64_t> MessageLoop::callWindow(WindowId window, const Message& message) {
    auto handler = handlerOf(window);
    if (!handler) return std::nullopt;
    Message m = message;
    m.window = window;
    return (*handler)(m);
}

bool MessageLoop::windowExists(WindowId window) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().windows.count(window) > 0;
}

// --- sent messages --------------------------------------------------------------------------

std::optional<std::int64_t> MessageLoop::sendMessage(WindowId window, Message message,
                                                     std::chrono::milliseconds timeout) {
    message.window = window;
    message.sent = true;
    // A thread without a loop gets none made here: it waits plainly (it has no windows to serve).
    MessageLoop* self = existing();
    auto call = std::make_shared<SentCall>();
    {
        // Held until the call is queued, so the target loop cannot vanish in between. If it ends
        // later, its destructor finds the call and wakes the sender.
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().windows.find(window);
        if (window == 0 || it == registry().windows.end()) return std::nullopt;
        MessageLoop* target = it->second;
        if (target == self) {
            call->handler = target->handlerOf(window);
        } else {
            call->doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (call->doneFd < 0) {
                logSend(window, std::string("SendMessage failed: ") + std::strerror(errno));
                return std::nullopt;
            }
            call->message = std::move(message);
            target->deliverSent(call);
        }
    }
    // The handler runs after the registry lock is released, since it may post, send or add
    // windows, which take that lock. The timeout does not apply to this path.
    if (call->doneFd < 0) {  // same thread: the window procedure runs now
        if (!call->handler) return std::nullopt;
        return (*call->handler)(message);
    }
    bool signalled = waitForReadable(call->doneFd, std::chrono::steady_clock::now() + timeout);
    std::lock_guard<std::mutex> lock(call->mutex);
    // Tested before the wait's outcome, so an answer that came just after the timeout is still
    // returned.
    if (call->done) return call->result;
    call->abandoned = true;  // not started yet: it never will be; running: its result is dropped
    if (signalled)
        logSend(window, "SendMessage was not answered: the window or its thread's loop has ended");
    else
        logSend(window, formatText(0, "SendMessage timed out after %lld ms", static_cast<long long>(timeout.count())));
    return std::nullopt;
}

bool MessageLoop::waitForReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    if (MessageLoop* loop = existing()) return loop->waitRunningSends(fd, deadline);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast to milliseconds cuts fractions, so 1.7 ms left becomes 1 and then 2. The cap of
        // one hour keeps the value within an int; longer waits go round the loop again.
        int timeoutMs = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 3600 * 1000));
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (r == 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void MessageLoop::deliverSent(const std::shared_ptr<SentCall>& call) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(call);
    }
    signal(m_sentFd);
}

void MessageLoop::runSent() {
    clearSignal(m_sentFd);
    while (true) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sent.empty()) return;
            // Taken off the queue before its handler runs, so a nested runSent() during that
            // handler goes on with the next call.
            call = std::move(m_sent.front());
            m_sent.pop_front();
        }
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->abandoned) continue;
        }
        auto handler = handlerOf(call->message.window);
        std::int64_t result = handler ? (*handler)(call->message) : 0;
        // The lock was free while the handler ran, so the sender could time out meanwhile; the
        // result stored here is then ignored.
        std::lock_guard<std::mutex> lock(call->mutex);
        call->result = result;
        // Without a handler the sender is woken but gets no result.
        call->done = handler != nullptr;
        signal(call->doneFd);
    }
}

// --- descriptors that bring sends -----------------------------------------------------------

MessageLoop::WatchId MessageLoop::addSendWatch(int fd, std::function<void()> onReadable) {
    // m_watches has no lock, so watches are added, removed and polled on the loop's own thread.
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->onReadable = std::move(onReadable);
    // Hang-up and error are included so that a closed peer also reaches the handler.
    watch->source = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_can_recurse(watch->source, TRUE);
    auto* weak = new std::weak_ptr<Watch>(watch);
    g_source_set_callback(watch->source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
        // lock() keeps the Watch, and the function inside it, alive during the call even if that
        // function removes its own watch.
        if (auto w = static_cast<std::weak_ptr<Watch>*>(data)->lock())
            if (!w->removed) w->onReadable();
        return G_SOURCE_CONTINUE;
    }), weak, [](gpointer data) { delete static_cast<std::weak_ptr<Watch>*>(data); });
    g_source_attach(watch->source, m_context);
    WatchId id = m_nextWatch++;
    m_watches[id] = std::move(watch);
    return id;
}

void MessageLoop::removeSendWatch(WatchId id) {
    auto it = m_watches.find(id);
    if (it == m_watches.end()) return;
    // Tells waitRunningSends(), which may still hold this watch in its current round, not to call
    // it.
    it->second->removed = true;
    g_source_destroy(it->second->source);
    g_source_unref(it->second->source);
    m_watches.erase(it);
}

bool MessageLoop::waitRunningSends(int fd, std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Watch>> watches;
    while (true) {
        // Built anew in each round because handlers may add or remove watches. The awaited
        // descriptor is entry 0, so fds[i] belongs to watches[i - 1].
        fds.assign(1, pollfd{fd, POLLIN, 0});
        watches.clear();
        for (auto& [id, watch] : m_watches) {
            fds.push_back(pollfd{watch->fd, POLLIN, 0});
            watches.push_back(watch);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Round up so that a wait never ends a little before its deadline.
        int timeoutMs = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 3600 * 1000));
        int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0 && errno != EINTR) return false;
        // The answer is checked first, so a ready result returns before further sends are served.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
        if (r > 0) {
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents && !watches[i - 1]->removed) watches[i - 1]->onReadable();
            continue;  // look at our own descriptor again before the deadline
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace platform
