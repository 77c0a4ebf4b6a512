#pragma once
// Windows of other processes (or of this one), found by title through their endpoints:
// FindWindow, SendMessage and PostMessage by title.
//
// send() blocks the calling thread until the receiver's window procedure has returned, at most
// `timeout`; meanwhile the thread still runs the SENDs that arrive for its own windows (nested),
// but not its posts or timers. A timed-out or refused send is logged and returns nothing.
// Main loops that must not block use sendAsync().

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

    // True when a window with this title is listening (a connect succeeds).
    static bool find(const std::string& title);

    // SendMessage: the window procedure's result, or nothing (no such window, time-out, refused).
    static std::optional<std::int64_t> send(const std::string& title, const Message& message,
                                            std::chrono::milliseconds timeout = kDefaultTimeout);
    // PostMessage: true when the message was handed to the window's endpoint.
    static bool post(const std::string& title, const Message& message);

    // SendMessage without blocking: `onReply` runs later on `context`'s loop (nullptr: the calling
    // thread's), never inline, with the result or nothing. The callback must keep alive (or check)
    // whatever it touches.
    using Reply = std::function<void(std::optional<std::int64_t>)>;
    static void sendAsync(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                          Reply onReply, GMainContext* context = nullptr);
};

}  // namespace platform
