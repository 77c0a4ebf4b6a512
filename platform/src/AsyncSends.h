#pragma once
// Asynchronous SENDs (RemoteWindow::sendAsync). Those from one thread to one title go one after
// another: the next is sent once the one before has been answered or has timed out, so they arrive
// and run in the order they were asked for, and a hung receiver holds one connection, not one per
// send. Each times out on its own, counted from when it was asked for; its outcome reaches its
// callback on its context, never inline, and a failure is logged when it comes. At most
// kMaxWaiting sends wait behind the one under way; beyond that a send fails at once (logged).

#include "platform/Message.h"
#include "platform/RemoteWindow.h"

#include <glib.h>

#include <chrono>
#include <string>

namespace platform {

class AsyncSends {
public:
    static constexpr size_t kMaxWaiting = RemoteWindow::kMaxWaitingSends;
    // While the window's backlog is full: the pause before connecting again.
    static constexpr std::chrono::milliseconds kBusyPause{5};

    static void start(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                      RemoteWindow::Reply onReply, GMainContext* context);
};

}  // namespace platform
