#pragma once
// A window that shows one picture with per-pixel alpha, so that the transparent parts of a PNG
// show what lies below it. A picture whose file has no alpha channel is drawn opaque.

#include "PictureLoader.h"
#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <string>

class ZoneHost;

class CPNGViewer {
public:
    explicit CPNGViewer(ZoneHost& host) : m_wnd(host) {}

    bool create(const ZoneRect& rect);
    void destroy() { m_picture.reset(); m_wnd.destroy(); }

    // True when the file is a PNG whose colour type (byte 25) carries alpha (4 or 6).
    static bool HasAlpha(const std::string& path);
    // Shows the picture (decoded at width x height) at (x, y); false when it could not be loaded.
    bool ShowImage(const std::string& path, int x, int y, int width, int height, PictureLoader& loader);
    // Nothing shown any more.
    void Clear();

    ZoneWindow& window() { return m_wnd; }
    const ZoneWindow& window() const { return m_wnd; }
    bool hasPicture() const { return m_picture != nullptr; }

private:
    void paint(cairo_t* cr, int width, int height);

    ZoneWindow m_wnd;
    PictureLoader::Surface m_picture;
    bool m_alpha = false;
};
