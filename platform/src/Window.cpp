#include "platform/Window.h"

namespace platform {

Window::Window(MessageLoop::Handler handler)
    : m_loop(MessageLoop::current()),
      m_id(m_loop.addWindow(std::move(handler))),
      m_timers(m_loop.context(), [this](std::uint32_t timer) {
          // WM_TIMER goes straight to the window procedure, as DispatchMessage does.
          MessageLoop::sendMessage(m_id, Message::of(WM_TIMER, timer));
      }) {}

Window::~Window() {
    m_timers.killAll();
    m_loop.removeWindow(m_id);
}

}  // namespace platform
