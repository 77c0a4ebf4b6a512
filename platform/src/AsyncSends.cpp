/*
 * Sends messages to windows and hands each outcome to a callback on the given GMainContext.
 * start() enters a send in the queue of its thread and title; launch() connects and writes it, and
 * then a readable descriptor, a retry timer or the deadline moves it on. finish() releases a send
 * and launches the next, and tidy() drops a queue left empty. These callbacks may run on another
 * thread than start(), so the queue's mutex also guards the state of its entries. Replies run with
 * no mutex held.
 */
#include "AsyncSends.h"

#include "EndpointClient.h"
#include "platform/DebugOutput.h"
#include "platform/MessagePacket.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace {

struct Entry;

// The sends of one thread to one title: the one under way and those waiting behind it.
struct Queue {
    std::mutex mutex;
    std::shared_ptr<Entry> current;
    // Oldest first, and filled only while `current` is set: finish() goes on launching until one
    // send stays under way or none is left.
    std::deque<std::shared_ptr<Entry>> waiting;
};

struct Entry {
    std::shared_ptr<Queue> queue;
    ThreadId thread = 0;  // that asked for it
    std::string title;
    std::string packet;  // empty when the message is too large to send
    std::chrono::milliseconds timeout{0};
    RemoteWindow::Reply onReply;
    GMainContext* context = nullptr;
    int fd = -1;
    GSource* deadline = nullptr;
    GSource* readable = nullptr;
    GSource* retry = nullptr;
    // Set under the queue's mutex once the outcome is settled. A callback that was waiting for
    // that mutex sees it and leaves, so no second reply is given.
    bool finished = false;

    ~Entry() {
        if (fd >= 0) ::close(fd);
        g_main_context_unref(context);
    }
};

using Key = std::pair<ThreadId, std::string>;
std::mutex g_queuesMutex;  // taken before a queue's own mutex, never after
std::map<Key, std::shared_ptr<Queue>> g_queues;

// Also breaks a circle of ownership: the entry holds the source, whose data holds the entry.
// Nulling the pointer makes a repeated call harmless.
void destroySource(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// A source on the entry's context whose callback gets the entry (a timer's or a descriptor's).
using EntryCallback = gboolean (*)(std::shared_ptr<Entry>&);
struct SourceData {
    std::shared_ptr<Entry> entry;
    EntryCallback callback;
};

// `descriptor` picks the callback's signature: GLib calls a descriptor source with (fd, condition,
// data) but a timer with the data alone. The returned source keeps its creation reference, which
// destroySource() drops later.
GSource* attach(const std::shared_ptr<Entry>& entry, GSource* source, EntryCallback callback, bool descriptor) {
    auto* data = new SourceData{entry, callback};
    auto destroy = [](gpointer d) { delete static_cast<SourceData*>(d); };
    if (descriptor) {
        g_source_set_callback(source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer d) -> gboolean {
            auto* s = static_cast<SourceData*>(d);
            return s->callback(s->entry);
        }), data, destroy);
    } else {
        g_source_set_callback(source, [](gpointer d) -> gboolean {
            auto* s = static_cast<SourceData*>(d);
            return s->callback(s->entry);
        }, data, destroy);
    }
    g_source_attach(source, entry->context);
    return source;
}

// Called without a mutex held, so the callback may itself call start(), which locks both.
void runReply(const std::shared_ptr<Entry>& entry, std::optional<std::int64_t> result) {
    RemoteWindow::Reply reply = std::move(entry->onReply);
    if (reply) reply(result);
}

// Hands the outcome to the callback later, on the entry's context (never inline).
void replyLater(const std::shared_ptr<Entry>& entry, std::optional<std::int64_t> result) {
    struct Data {
        std::shared_ptr<Entry> entry;
        std::optional<std::int64_t> result;
    };
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_DEFAULT);  // as a reply or a time-out would come
    g_source_set_callback(idle, [](gpointer data) -> gboolean {
        auto* d = static_cast<Data*>(data);
        runReply(d->entry, d->result);
        return G_SOURCE_REMOVE;
    }, new Data{entry, result}, [](gpointer data) { delete static_cast<Data*>(data); });
    g_source_attach(idle, entry->context);
    g_source_unref(idle);
}

bool launch(const std::shared_ptr<Entry>& entry);
void tidy(const std::shared_ptr<Entry>& entry);

// With the queue's lock held: the entry is done with; the next waiting one goes.
void finish(const std::shared_ptr<Entry>& entry) {
    // One of the sources destroyed here may be the one now being dispatched; GLib keeps its
    // callback data until the dispatch returns, so the entry stays valid.
    Queue& queue = *entry->queue;
    entry->finished = true;
    destroySource(entry->deadline);
    destroySource(entry->readable);
    destroySource(entry->retry);
    if (entry->fd >= 0) {
        ::close(entry->fd);
        entry->fd = -1;
    }
    // The deadline struck while the entry was still waiting: it just leaves the line, and the send
    // under way goes on.
    if (queue.current != entry) {
        for (auto it = queue.waiting.begin(); it != queue.waiting.end(); ++it) {
            if (*it == entry) {
                queue.waiting.erase(it);
                break;
            }
        }
        return;
    }
    queue.current.reset();
    // Passes over sends that fail at once. If A is done, B is too large and C is good, B is
    // popped, launch() queues its failure and returns false, then C becomes current and the loop
    // ends.
    while (!queue.current && !queue.waiting.empty()) {
        auto next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        queue.current = next;
        if (!launch(next)) queue.current.reset();
    }
}

// With the queue's lock held: connects and writes the entry's packet. False when it failed at once
// (its callback then runs later with nothing).
bool launch(const std::shared_ptr<Entry>& entry) {
    // Settles the entry alone and leaves `current` to the caller, so a row of failures is worked
    // off by the loop in finish() and not by recursion.
    auto fail = [&](const char* why) {
        if (why) EndpointClient::log(entry->title, std::string("SendMessage failed: ") + why);
        entry->finished = true;
        destroySource(entry->deadline);
        destroySource(entry->retry);
        if (entry->fd >= 0) {
            ::close(entry->fd);
            entry->fd = -1;
        }
        replyLater(entry, std::nullopt);
        return false;
    };
    if (entry->packet.empty()) return fail("message too large to send");
    EndpointClient::Outcome outcome;
    entry->fd = EndpointClient::connect(entry->title, outcome);
    switch (outcome) {
    case EndpointClient::Outcome::Connected:
        break;
    case EndpointClient::Outcome::NoWindow:
        return fail(nullptr);  // the caller logs a missing window, as for send()
    case EndpointClient::Outcome::Failed:
        return fail(std::strerror(errno));
    case EndpointClient::Outcome::Busy:
        // A full backlog is no failure: the send stays current and tries again after a pause. The
        // deadline ends the tries; 100 ms of time-out leave room for about 20 at 5 ms.
        destroySource(entry->retry);
        entry->retry = attach(entry, g_timeout_source_new(AsyncSends::kBusyPause.count()),
                              [](std::shared_ptr<Entry>& e) -> gboolean {
                                  {
                                      std::lock_guard<std::mutex> lock(e->queue->mutex);
                                      if (e->finished || e->queue->current != e) return G_SOURCE_REMOVE;
                                      destroySource(e->retry);
                                      // True also when the window is still busy: e->retry then
                                      // holds a fresh timer, and G_SOURCE_REMOVE ends just the old
                                      // one.
                                      if (launch(e)) return G_SOURCE_REMOVE;
                                      // launch() has already queued the failed reply, so this
                                      // merely moves the queue on.
                                      finish(e);
                                  }
                                  // Outside the block because tidy() takes the table's mutex
                                  // first; still holding the queue's would reverse the lock order
                                  // and could deadlock.
                                  tidy(e);
                                  return G_SOURCE_REMOVE;
                              }, false);
        return true;
    }
    if (EndpointClient::write(entry->fd, entry->packet) != EndpointClient::Write::Done)
        return fail(std::strerror(errno));
    // HUP and ERR are watched too, so a peer that closes without answering ends the send at once
    // and not at the deadline.
    GSource* readable = g_unix_fd_source_new(entry->fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    entry->readable = attach(entry, readable, [](std::shared_ptr<Entry>& e) -> gboolean {
        std::optional<std::int64_t> result;
        {
            std::lock_guard<std::mutex> lock(e->queue->mutex);
            if (e->finished) return G_SOURCE_REMOVE;
            result = EndpointClient::readReply(e->fd);
            if (!result) EndpointClient::log(e->title, "SendMessage was not answered");
            finish(e);
        }
        tidy(e);
        runReply(e, result);
        return G_SOURCE_REMOVE;
    }, true);
    return true;
}

// Drops the entry's queue from the table once nothing is under way or waiting in it.
void tidy(const std::shared_ptr<Entry>& entry) {
    // start() holds both mutexes from making a queue until its entry is in, so a queue found empty
    // here is not one about to be filled.
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    auto it = g_queues.find(Key{entry->thread, entry->title});
    if (it == g_queues.end()) return;
    std::lock_guard<std::mutex> queueLock(it->second->mutex);
    if (!it->second->current && it->second->waiting.empty()) g_queues.erase(it);
}

}  // namespace

void AsyncSends::start(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                       RemoteWindow::Reply onReply, GMainContext* context) {
    auto entry = std::make_shared<Entry>();
    entry->title = title;
    if (message.data.size() <= MessagePacket::kMaxData) entry->packet = MessagePacket::encode(MessagePacket::kSend, message);
    entry->timeout = std::max(timeout, std::chrono::milliseconds(0));
    entry->onReply = std::move(onReply);
    entry->context = g_main_context_ref(context);
    entry->thread = static_cast<ThreadId>(::gettid());

    // Held to the end. Released sooner, it would let tidy() drop the queue before this entry is in
    // it, and a later send would get a second queue and could overtake.
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    auto& slot = g_queues[Key{entry->thread, title}];
    if (!slot) slot = std::make_shared<Queue>();
    std::shared_ptr<Queue> queue = slot;
    entry->queue = queue;
    std::lock_guard<std::mutex> queueLock(queue->mutex);
    if (queue->current && queue->waiting.size() >= kMaxWaiting) {
        EndpointClient::log(title, formatText(0, "SendMessage failed: %zu sends already wait for the window",
                                              queue->waiting.size()));
        replyLater(entry, std::nullopt);
        return;
    }
    // The time-out counts from now, also while the send waits behind others.
    entry->deadline = attach(entry, g_timeout_source_new(static_cast<guint>(entry->timeout.count())),
                             [](std::shared_ptr<Entry>& e) -> gboolean {
                                 {
                                     std::lock_guard<std::mutex> lock(e->queue->mutex);
                                     if (e->finished) return G_SOURCE_REMOVE;
                                     EndpointClient::log(e->title,
                                                         formatText(0, "SendMessage timed out after %lld ms",
                                                                    static_cast<long long>(e->timeout.count())));
                                     finish(e);
                                 }
                                 tidy(e);
                                 runReply(e, std::nullopt);
                                 return G_SOURCE_REMOVE;
                             }, false);
    if (queue->current) {
        queue->waiting.push_back(entry);
        return;
    }
    queue->current = entry;
    if (!launch(entry)) {
        queue->current.reset();
        g_queues.erase(Key{entry->thread, title});  // it was empty: nothing else under way
    }
}

}  // namespace platform
