#pragma once
// What the channel window lends its zones: the place where their widgets live, a timer set per
// zone window and the way to the main thread's queue. CPainter owns one host per channel window;
// tests use a host with a virtual clock and no display.

#include "ZoneTimers.h"

#include <cstdint>
#include <functional>
#include <memory>

typedef struct _GtkLayout GtkLayout;

class ZoneHost {
public:
    virtual ~ZoneHost() = default;

    // The container of the zone widgets inside the channel's toplevel (a GtkLayout; children are stacked in
    // the order they are added, the last on top); null when the zones run without a display.
    virtual GtkLayout* surface() = 0;
    // Desktop position of the container's top-left corner: zone rectangles are desktop pixels.
    virtual int originX() const = 0;
    virtual int originY() const = 0;

    // A timer set for one zone window; onTimer(id) runs on the main thread.
    virtual std::unique_ptr<ZoneTimers> makeTimers(std::function<void(uint32_t id)> onTimer) = 0;

    // PostThreadMessage to the player's main thread: false when the post failed.
    virtual bool postThreadMessage(uint32_t msg, uint64_t wParam, int64_t lParam) = 0;
    // The error code of the last failed post, for the log.
    virtual int lastPostError() const { return 0; }
};
