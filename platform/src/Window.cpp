/*
 * Ties a message handler, its timers and an optional titled endpoint to one window id in the
 * current thread's loop.
 */
#include "platform/Window.h"

namespace platform {

Window::Window(MessageLoop::Handler handler)
    : m_loop(MessageLoop::current()),
      m_id(m_loop.addWindow(std::move(handler))),
      m_timers(m_loop.context(), [this](std::uint32_t timer) {
          // WM_TIMER goes straight to the window procedure, as DispatchMessage does.
          m_loop.callWindow(m_id, Message::of(WM_TIMER, timer));
      }) {}

Window::~Window() {
    // Messages and timers are stopped first, while the window id they use is still registered.
    m_endpoint.reset();
    m_timers.killAll();
    m_loop.removeWindow(m_id);
}

}  // namespace platform

namespace platform {

bool Window::setTitle(const std::string& title) {
    // The old endpoint must go first: setting the same title again would otherwise find its own
    // socket live and be refused.
    m_endpoint.reset();
    if (title.empty()) return true;
    m_endpoint = std::make_unique<WindowEndpoint>(title, m_id);
    return m_endpoint->listening();
}

}  // namespace platform
