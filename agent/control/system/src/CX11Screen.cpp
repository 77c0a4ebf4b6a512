/*
 * Reads the monitor layout and turns the screen through Xlib and its RandR extension. The layout
 * comes from the configured text when there is one, otherwise from the X server; reading and
 * setting the orientation go to the server in either case. Both orientation methods use the same
 * table, so a number read by one can be given to the other. Failures come back as an empty
 * optional or a DISP_CHANGE code.
 */
#include "system/CX11Screen.h"

#include <platform/Config.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Closes the connection on every early return of the methods below. unique_ptr does not call it
// for a null display.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Xlib's default handler ends the process on any protocol error (a refused rotation, an output
// that went away); the agent only needs the request to fail.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Each call opens its own connection: the settings threads never share one.
DisplayPtr openDisplay() {
    // The error handler belongs to the whole process, not to one connection, so it is installed
    // once, before the first connection opens. The returned pointer is null when no server
    // answers, and callers have to check it.
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(ignoreXError); });
    return DisplayPtr(XOpenDisplay(nullptr));
}

// Has to be true before other RandR requests are made. The two numbers are outputs the call
// demands and are not used.
bool hasRandr(Display* display) {
    int event = 0, error = 0;
    return XRRQueryExtension(display, &event, &error);
}

// The index is the orientation in quarter turns. The order matters in both directions, for reading
// and for setting.
constexpr Rotation kRotations[4] = {RR_Rotate_0, RR_Rotate_90, RR_Rotate_180, RR_Rotate_270};

}  // namespace

// Reads entries of the form width x height, then signed x and y, separated by semicolons.
// 1920x1080+0+0;1280x1024+1920+0 gives the rectangles 0,0,1920,1080 and 1920,0,3200,1024. Entries
// that do not fit are left out and the rest are kept.
std::vector<stMonitorRect> CX11Screen::parseMonitors(std::string_view setting) {
    std::vector<stMonitorRect> monitors;
    while (!setting.empty()) {
        size_t semicolon = setting.find(';');
        std::string entry(setting.substr(0, semicolon));
        int width = 0, height = 0, x = 0, y = 0, used = 0;
        // %n stores how many characters were read and does not add to the count of 4. Comparing it
        // with the entry's length rejects trailing text, while the blank before it allows trailing
        // spaces.
        if (std::sscanf(entry.c_str(), " %dx%d%d%d %n", &width, &height, &x, &y, &used) == 4 &&
            used == static_cast<int>(entry.size()) && width > 0 && height > 0)
            monitors.push_back({x, y, x + width, y + height});
        if (semicolon == std::string_view::npos) break;
        setting.remove_prefix(semicolon + 1);
    }
    return monitors;
}

std::optional<stScreenLayout> CX11Screen::layout() {
    std::string setting = platform::Config::instance().monitors();
    if (!setting.empty()) {
        stScreenLayout l;
        l.monitors = parseMonitors(setting);
        // A configured text without one usable entry is a failure; the X server is not asked
        // instead. Otherwise the first entry is the primary monitor.
        if (l.monitors.empty()) return std::nullopt;
        l.primaryWidth = l.monitors.front().right - l.monitors.front().left;
        l.primaryHeight = l.monitors.front().bottom - l.monitors.front().top;
        return l;
    }
    DisplayPtr display = openDisplay();
    if (!display) return std::nullopt;
    Display* d = display.get();
    stScreenLayout l;
    // The size of the whole default screen is the starting value, replaced below if RandR marks a
    // monitor as primary.
    l.primaryWidth = DisplayWidth(d, DefaultScreen(d));
    l.primaryHeight = DisplayHeight(d, DefaultScreen(d));
    if (hasRandr(d)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            l.monitors.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
            if (m.primary) {
                l.primaryWidth = m.width;
                l.primaryHeight = m.height;
            }
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    // Without RandR or without active monitors, the whole screen counts as one, so a returned
    // layout has at least one rectangle.
    if (l.monitors.empty()) l.monitors.push_back({0, 0, l.primaryWidth, l.primaryHeight});
    return l;
}

// Tests single bits instead of comparing for equality, because the rotation value can also carry
// reflection bits.
std::optional<int> CX11Screen::orientation() {
    DisplayPtr display = openDisplay();
    if (!display || !hasRandr(display.get())) return std::nullopt;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display.get(), DefaultRootWindow(display.get()));
    if (!config) return std::nullopt;
    Rotation current = 0;
    XRRConfigCurrentConfiguration(config, &current);
    XRRFreeScreenConfigInfo(config);
    for (int i = 0; i < 4; ++i)
        if (current & kRotations[i]) return i;
    return std::nullopt;
}

int CX11Screen::setOrientation(int orientation) {
    if (orientation < 0 || orientation > 3) return DISP_CHANGE_BADMODE;
    DisplayPtr display = openDisplay();
    if (!display || !hasRandr(display.get())) return DISP_CHANGE_FAILED;
    Window root = DefaultRootWindow(display.get());
    XRRScreenConfiguration* config = XRRGetScreenInfo(display.get(), root);
    if (!config) return DISP_CHANGE_FAILED;
    Rotation current = 0;
    // The current size index is handed back unchanged in the request, so only the rotation
    // changes.
    SizeID size = XRRConfigCurrentConfiguration(config, &current);
    Rotation supported = XRRConfigRotations(config, &current);
    int result = DISP_CHANGE_BADMODE;
    // A rotation that the server does not list stays DISP_CHANGE_BADMODE and is never requested;
    // one that is requested but refused becomes DISP_CHANGE_FAILED.
    if (supported & kRotations[orientation]) {
        // The server swaps width and height itself when the turn is odd.
        Status status = XRRSetScreenConfig(display.get(), config, root, size, kRotations[orientation], CurrentTime);
        result = status == RRSetConfigSuccess ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    }
    XRRFreeScreenConfigInfo(config);
    return result;
}
