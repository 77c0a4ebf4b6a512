#pragma once
// A window of this process in place of an HWND: a window procedure on the thread that made it,
// its timers (WM_TIMER, wParam = timer id) and, when titled, its endpoint where other processes
// find it by title. Make and destroy it on its own thread; post, send and set timers from any.

#include "platform/Message.h"
#include "platform/MessageLoop.h"
#include "platform/WindowEndpoint.h"
#include "platform/WindowTimers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Window {
public:
    // The window belongs to the calling thread's loop.
    explicit Window(MessageLoop::Handler handler);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id() const { return m_id; }
    MessageLoop& loop() const { return m_loop; }

    // PostMessage to this window (queued on its thread).
    bool post(Message message) const { return MessageLoop::postMessage(m_id, std::move(message)); }
    // SendMessage to this window from this process.
    std::optional<std::int64_t> send(Message message,
                                     std::chrono::milliseconds timeout = MessageLoop::kDefaultSendTimeout) const {
        return MessageLoop::sendMessage(m_id, std::move(message), timeout);
    }

    // Gives the window its title: other processes find it there (WindowEndpoint). False when the
    // endpoint could not be made; endpointError() says why. An empty title takes the endpoint away.
    bool setTitle(const std::string& title);
    std::string endpointError() const { return m_endpoint ? m_endpoint->error() : std::string(); }

    // SetTimer / KillTimer (see WindowTimers).
    void setTimer(std::uint32_t id, std::uint32_t periodMs) { m_timers.set(id, periodMs); }
    bool killTimer(std::uint32_t id) { return m_timers.kill(id); }
    bool hasTimer(std::uint32_t id) const { return m_timers.isSet(id); }

private:
    MessageLoop& m_loop;
    WindowId m_id;
    WindowTimers m_timers;
    std::unique_ptr<WindowEndpoint> m_endpoint;
};

}  // namespace platform
