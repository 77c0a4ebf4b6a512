#pragma once
// Windows of other processes (or of this one), found by title through their endpoints:
// FindWindow, SendMessage and PostMessage by title.
//
// send() blocks the calling thread until the receiver's window procedure has returned, at most
// `timeout`; meanwhile the thread still runs the SENDs that arrive for its own windows (nested),
// but not its posts or timers. A timed-out or refused send is logged and returns nothing.
// Main loops that must not block use sendAsync().
//
// Posts from one thread to one window arrive in the order they were posted, whatever else the
// receiver is busy with (they share one connection per title and process); a SEND overtakes the
// posts that wait in the receiver's queue, as on Windows. post() never waits for the receiver:
// what its socket cannot take yet waits in an outbox (at most kMaxWaitingPosts) and goes out as
// the receiver reads.
//
// Asynchronous sends from one thread to one title likewise arrive and run in the order they were
// asked for: each goes once the one before has been answered or has timed out (see AsyncSends).

#include "platform/Message.h"

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class RemoteWindow {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    // Posts that may wait for one window's socket, as a thread's post queue is bounded on Windows.
    static constexpr size_t kMaxWaitingPosts = 10000;
    // Asynchronous sends of one thread that may wait behind the one under way to a window.
    static constexpr size_t kMaxWaitingSends = 1000;

    // True when a window with this title is listening (a connect succeeds).
    static bool find(const std::string& title);

    // SendMessage: the window procedure's result, or nothing (no such window, time-out, refused).
    static std::optional<std::int64_t> send(const std::string& title, const Message& message,
                                            std::chrono::milliseconds timeout = kDefaultTimeout);
    // PostMessage: true when the message was handed to the window's endpoint or waits in the
    // outbox for it; false at once when no window has the title or the outbox is full (logged).
    static bool post(const std::string& title, const Message& message);

    // SendMessage without blocking: `onReply` runs later on `context`'s loop (nullptr: the calling
    // thread's loop; a thread without one gets its replies on its thread-default context, else on
    // the main context), never inline, with the result or nothing. A time-out or a missing reply
    // is logged when it comes. The callback must keep alive (or check) whatever it touches.
    using Reply = std::function<void(std::optional<std::int64_t>)>;
    static void sendAsync(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                          Reply onReply, GMainContext* context = nullptr);
};

}  // namespace platform
