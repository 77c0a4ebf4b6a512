/*
 * Finds the monitor rectangles and fills the channel's display table from them. The rectangles
 * come from the configured setting if there is one, otherwise from GDK. In the setting, entries
 * such as 1920x1080+0+0 are separated by semicolons, and a malformed one is logged and skipped
 * without losing the others.
 */
#include "engine/DisplayTable.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/DebugLog.h"
#include "platform/Config.h"

namespace lumora {

namespace {
constexpr int kMaxMonitors = 4;

// Reads a number off the front of text and removes it; on failure text is left as it was.
// std::from_chars takes a minus but no plus, so a leading plus is stepped over first, which also
// lets "+-5" read as -5.
bool readInt(std::string_view& text, int& value, bool allowSign) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!allowSign && begin != end && (*begin == '-' || *begin == '+')) return false;
    if (begin != end && *begin == '+') ++begin;
    auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next == begin) return false;
    // Measured from text.data(), not from begin, so that a skipped plus is removed as well.
    text.remove_prefix(static_cast<size_t>(next - text.data()));
    return true;
}

bool expect(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Reads width, height, x and y in that order and accepts nothing after them: "1920x1080+1920+0"
// becomes left 1920, top 0, right 3840, bottom 1080.
std::optional<stRect> parseOne(std::string_view entry) {
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    int width = 0, height = 0, x = 0, y = 0;
    if (!readInt(entry, width, false) || !expect(entry, 'x') || !readInt(entry, height, false)) return std::nullopt;
    if (entry.empty() || (entry.front() != '+' && entry.front() != '-')) return std::nullopt;
    if (!readInt(entry, x, true)) return std::nullopt;
    if (entry.empty() || (entry.front() != '+' && entry.front() != '-')) return std::nullopt;
    if (!readInt(entry, y, true) || !entry.empty()) return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    auto within = [](int64_t edge) { return edge >= -DisplayTable::kMaxCoordinate && edge <= DisplayTable::kMaxCoordinate; };
    // The sums are made in 64 bits because x + width could overflow an int before it is checked;
    // the int sums below rely on this check.
    if (!within(x) || !within(y) || !within(int64_t{x} + width) || !within(int64_t{y} + height)) return std::nullopt;
    return stRect{x, y, x + width, y + height};
}
}  // namespace

std::vector<stRect> DisplayTable::ParseMonitors(std::string_view setting) {
    std::vector<stRect> monitors;
    while (!setting.empty()) {
        size_t semicolon = setting.find(';');
        std::string_view entry = setting.substr(0, semicolon);
        if (auto rect = parseOne(entry)) {
            monitors.push_back(*rect);
        } else if (entry.find_first_not_of(' ') != std::string_view::npos) {
            std::string text(entry);
            writeDebugLog(g_szLogPrefix, "Monitors: malformed entry \"%s\" skipped", text.c_str());
        }
        if (semicolon == std::string_view::npos) break;
        setting.remove_prefix(semicolon + 1);
    }
    return monitors;
}

std::vector<stRect> DisplayTable::QueryMonitors() {
    std::string setting = platform::Config::instance().monitors();
    // A setting that is not empty decides alone: if none of its entries is valid the list is
    // empty, and GDK is not asked.
    if (!setting.empty()) return ParseMonitors(setting);
    std::vector<stRect> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return monitors;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        // GDK reports geometry in application pixels; the scale factor turns it into device
        // pixels, so a width of 960 at scale 2 becomes 1920.
        monitors.push_back({area.x * scale, area.y * scale, (area.x + area.width) * scale,
                            (area.y + area.height) * scale});
    }
    return monitors;
}

// The desktop rectangle starts at 0,0 and spans every monitor passed in, while the table takes
// only the first four. With no monitors the desktop is empty, nMonitor is 0 and the result is
// false.
bool DisplayTable::Build(stChannelInfo& info, const std::vector<stRect>& monitors) {
    int right = 0, bottom = 0;
    for (const stRect& r : monitors) {
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
    info.rcDesktop = {0, 0, right, bottom};
    info.nMonitor = std::min(static_cast<int>(monitors.size()), kMaxMonitors);

    // Cut to the limit before sorting, so the order of the list, not the position on the desktop,
    // decides which monitors are kept.
    std::vector<stRect> used(monitors.begin(), monitors.begin() + info.nMonitor);
    // Rows from top to bottom, then left to right: monitors at (0,1080), (1920,0) and (0,0) end up
    // as (0,0), (1920,0), (0,1080). Monitors with the same corner keep their list order.
    std::stable_sort(used.begin(), used.end(), [](const stRect& a, const stRect& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    // Entries from nMonitor on are not touched here, so nMonitor tells which ones this call has
    // filled.
    for (size_t k = 0; k < used.size(); ++k) {
        info.stDisplay[k].rcDisplay = used[k];
        info.stDisplay[k].nWidth = used[k].right - used[k].left;
        info.stDisplay[k].nHeight = used[k].bottom - used[k].top;
    }
    return !used.empty();
}

}  // namespace lumora
