/*
 * Lends zones the channel window's layout, its timers and the main thread's queue. Timers made
 * here run on the default main context, whatever context the caller's thread has, and a failed
 * post leaves its reason for lastPostError().
 */
#include "GtkZoneHost.h"

#include "platform/MessageLoop.h"
#include "platform/WindowTimers.h"

#include <cerrno>

namespace {

class WindowZoneTimers : public ZoneTimers {
public:
    explicit WindowZoneTimers(std::function<void(uint32_t)> onTimer)
        : m_timers(g_main_context_default(), std::move(onTimer)) {}
    void set(uint32_t id, uint32_t periodMs) override { m_timers.set(id, periodMs); }
    void kill(uint32_t id) override { m_timers.kill(id); }
    void killAll() override { m_timers.killAll(); }

private:
    platform::WindowTimers m_timers;
};

}  // namespace

GtkZoneHost::GtkZoneHost(GtkLayout* layout, int originX, int originY, platform::ThreadId mainThread)
    : m_layout(layout), m_originX(originX), m_originY(originY), m_mainThread(mainThread)
{
}

std::unique_ptr<ZoneTimers> GtkZoneHost::makeTimers(std::function<void(uint32_t id)> onTimer)
{
    return std::make_unique<WindowZoneTimers>(std::move(onTimer));
}

bool GtkZoneHost::postThreadMessage(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (platform::MessageLoop::postThreadMessage(m_mainThread, platform::Message::of(msg, wParam, lParam)))
        return true;
    // A later successful post does not clear this, so the value tells something only right after
    // postThreadMessage() returned false.
    m_lastError = ESRCH;  // no loop runs on that thread
    return false;
}
