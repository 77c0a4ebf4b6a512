/*
 * Reports Escape, F6, F11 and F12 to a handler even while another program has the focus. Start
 * selects raw key events on the X root window and installs a GDK filter; the filter passes each
 * raw press or release to onRawKey, which drops repeats and translates the key. The destructor
 * undoes both steps, but only after a successful Start.
 */
#include "engine/RootKeyWatch.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "engine/DebugLog.h"

namespace lumora {

namespace {

// Null when GDK has no display or runs on a backend other than X11; the callers then do without
// the keys.
Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// With on false the mask stays all zero, which cancels the earlier selection.
void selectRawKeys(Display* display, bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
}

}  // namespace

struct RootKeyWatch::Filter {
    // GDK fetches a generic event's data before its filters run.
    static GdkFilterReturn run(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<RootKeyWatch*>(data);
        XEvent* event = static_cast<XEvent*>(native);
        XGenericEventCookie* cookie = &event->xcookie;
        // m_opcode is the number the server gave XInput in Start; it tells these generic events
        // from those of other extensions.
        if (event->type != GenericEvent || cookie->extension != self->m_opcode || !cookie->data)
            return GDK_FILTER_CONTINUE;
        if (cookie->evtype != XI_RawKeyPress && cookie->evtype != XI_RawKeyRelease) return GDK_FILTER_CONTINUE;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        self->onRawKey(raw->detail, cookie->evtype == XI_RawKeyPress);
        // Raw keys are only observed: GDK goes on handling them as usual.
        return GDK_FILTER_CONTINUE;
    }
};

RootKeyWatch::RootKeyWatch(Handler handler) : m_handler(std::move(handler)) {}

RootKeyWatch::~RootKeyWatch() {
    if (!m_active) return;
    // The filter holds a bare pointer to this object, so it must be gone before the object is.
    gdk_window_remove_filter(nullptr, &Filter::run, this);
    if (Display* display = xDisplay()) selectRawKeys(display, false);
}

bool RootKeyWatch::Start() {
    if (m_active) return true;
    Display* display = xDisplay();
    if (!display) return false;
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error)) {
        writeDebugLog(g_szLogPrefix, "No XInput on this display: hot keys only while the player has the focus");
        return false;
    }
    // GDK has already agreed an XInput2 version with the server for this connection (asking again
    // for another one is an error), so the selection itself tells whether raw events are there.
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    selectRawKeys(display, true);
    if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) {
        writeDebugLog(g_szLogPrefix, "No XInput2 on this display: hot keys only while the player has the focus");
        return false;
    }
    // Added only once the selection is accepted, so a failed Start leaves no filter behind and may
    // be tried again.
    gdk_window_add_filter(nullptr, &Filter::run, this);
    m_active = true;
    return true;
}

unsigned RootKeyWatch::VirtualKeyOf(unsigned long keysym) {
    switch (keysym) {
    case XK_Escape: return 27;
    case XK_F6: return 117;
    case XK_F11: return 122;
    case XK_F12: return 123;
    default: return 0;
    }
}

void RootKeyWatch::onRawKey(int keycode, bool pressed) {
    if (!pressed) {
        m_down.erase(keycode);
        return;
    }
    // A key that is still down repeats: only its first press counts.
    if (!m_down.insert(keycode).second) return;
    Display* display = xDisplay();
    // X key codes run from 8 to 255; the check also keeps the cast to KeyCode from cutting a
    // larger value.
    if (!display || keycode < 8 || keycode > 255) return;
    // Group 0 and level 0 give the key's plain symbol, whatever Shift or the active layout would
    // make of it.
    const unsigned key = VirtualKeyOf(XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0));
    if (key && m_handler) m_handler(key);
}

}  // namespace lumora
