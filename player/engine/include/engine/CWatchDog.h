#pragma once
// The watchdog's hidden window on its own thread. It proves to the launcher that the player is
// alive; the heartbeat itself is added with the launcher messages.

#include <memory>

#include "platform/Window.h"

namespace lumora {

class CWatchDog {
public:
    // Makes the window on the calling thread; false when it cannot be made.
    bool Create();
    platform::WindowId Id() const { return m_window ? m_window->id() : 0; }

private:
    std::unique_ptr<platform::Window> m_window;
};

}  // namespace lumora
