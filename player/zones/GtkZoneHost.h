#pragma once
// The zone host of a channel window: zone widgets go into a GtkLayout of the channel's toplevel,
// zone timers are window timers on the main loop, and thread messages go to the main thread's
// queue.

#include "ZoneHost.h"

#include "platform/Message.h"

class GtkZoneHost : public ZoneHost {
public:
    // `layout` stays owned by the window; (originX, originY) is where its (0, 0) is on the desktop.
    GtkZoneHost(GtkLayout* layout, int originX, int originY, platform::ThreadId mainThread);

    GtkLayout* surface() override { return m_layout; }
    int originX() const override { return m_originX; }
    int originY() const override { return m_originY; }
    void setOrigin(int x, int y) { m_originX = x; m_originY = y; }
    std::unique_ptr<ZoneTimers> makeTimers(std::function<void(uint32_t id)> onTimer) override;
    bool postThreadMessage(uint32_t msg, uint64_t wParam, int64_t lParam) override;
    int lastPostError() const override { return m_lastError; }

private:
    GtkLayout* m_layout;
    int m_originX;
    int m_originY;
    platform::ThreadId m_mainThread;
    int m_lastError = 0;
};
