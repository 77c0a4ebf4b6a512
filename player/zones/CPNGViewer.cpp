/*
 * Decodes a picture through the loader to the size asked for, keeps the surface and paints it from
 * the window's draw callback, over black unless the file has alpha. ShowImage and Clear change the
 * kept surface first and then ask for a redraw, which ends in paint.
 */
#include "CPNGViewer.h"

#include "DocumentPath.h"

#include <fcntl.h>
#include <unistd.h>

bool CPNGViewer::create(const ZoneRect& rect)
{
    return m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); });
}

bool CPNGViewer::HasAlpha(const std::string& path)
{
    const std::string native = DocumentPath::toNative(path);
    // Non-blocking: a named pipe in the media folder must not hang the player.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char header[26];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    // A file shorter than 26 bytes has no byte 25 to judge and answers false.
    return got == static_cast<ssize_t>(sizeof header) && (header[25] == 4 || header[25] == 6);
}

bool CPNGViewer::ShowImage(const std::string& path, int x, int y, int width, int height, PictureLoader& loader)
{
    // Loaded into a local first: if that fails, the picture shown before stays as it is.
    PictureLoader::Surface picture = loader.take(path, width, height);
    if (!picture)
        return false;
    m_picture = std::move(picture);
    m_alpha = HasAlpha(path);
    m_wnd.move({x, y, width, height});
    m_wnd.redraw();
    return true;
}

void CPNGViewer::Clear()
{
    m_picture.reset();
    m_wnd.redraw();
}

void CPNGViewer::paint(cairo_t* cr, int width, int height)
{
    if (!m_picture)
        return;
    const int pw = cairo_image_surface_get_width(m_picture.get());
    const int ph = cairo_image_surface_get_height(m_picture.get());
    if (pw <= 0 || ph <= 0)
        return;
    cairo_save(cr);
    if (!m_alpha) {
        // Without alpha in the file the window is opaque.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // A surface 400 wide in a window 800 wide is drawn at scale 2; both axes scale separately, so
    // the picture fills the window.
    cairo_scale(cr, static_cast<double>(width) / pw, static_cast<double>(height) / ph);
    cairo_set_source_surface(cr, m_picture.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}
