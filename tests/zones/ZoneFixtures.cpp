#include "ZoneFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>

namespace zone_fixtures {

bool writePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type, bool alpha)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    if (!pixbuf)
        return false;
    gdk_pixbuf_fill(pixbuf, alpha ? rgba : (rgba | 0xFF));
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
    if (error)
        g_error_free(error);
    g_object_unref(pixbuf);
    return saved;
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/zones-test-XXXXXX";
    m_path = g_mkdtemp(pattern) ? pattern : "";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zone_fixtures
