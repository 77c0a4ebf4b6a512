#pragma once
// The agent's main window "Halvex": never shown (the agent has no screen); players find it by
// its title and send it their texts. Closing it ends the agent.

#include <platform/Message.h>
#include <platform/Window.h>

#include <cstdint>
#include <memory>

class CMainFrame {
public:
    static constexpr const char* kTitle = "Halvex";

    CMainFrame();
    platform::WindowId id() const { return m_window->id(); }

    std::int64_t WindowProc(const platform::Message& message);

private:
    std::unique_ptr<platform::Window> m_window;
};
