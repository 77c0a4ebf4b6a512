#include "TextBlock.h"

#include "TextFont.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace {

// Masks are surfaces of the display; wider lines (long feeds) are drawn glyph by glyph instead.
constexpr int kMaxMaskSide = 16384;

}  // namespace

TextBlock::~TextBlock()
{
    clear();
}

void TextBlock::clear()
{
    for (Line& line : m_lines) {
        if (line.layout)
            g_object_unref(line.layout);
        if (line.mask)
            cairo_surface_destroy(line.mask);
    }
    m_lines.clear();
}

void TextBlock::set(const std::vector<std::string>& lines, const TextFont& font)
{
    clear();
    m_lines.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = m_lines[i];
        line.text = lines[i];
        line.layout = font.layout(lines[i]);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(line.layout, &ink, &logical);
        line.width = std::max(0, logical.width);
        line.left = std::min(ink.x, logical.x);
        line.top = std::min(ink.y, logical.y);
        line.right = std::max(ink.x + ink.width, logical.x + logical.width);
        line.bottom = std::max(ink.y + ink.height, logical.y + logical.height);
    }
}

int TextBlock::widest() const
{
    int widest = 0;
    for (const Line& line : m_lines)
        widest = std::max(widest, line.width);
    return widest;
}

void TextBlock::draw(cairo_t* cr, size_t i, int x, int y) const
{
    if (i >= m_lines.size())
        return;
    const Line& line = m_lines[i];
    const int w = line.right - line.left;
    const int h = line.bottom - line.top;
    if (w <= 0 || h <= 0)
        return;
    if (w > kMaxMaskSide || h > kMaxMaskSide) {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, line.layout);
        return;
    }
    if (!line.mask) {
        line.mask = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_ALPHA, w, h);
        cairo_t* mc = cairo_create(line.mask);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_move_to(mc, -line.left, -line.top);
        pango_cairo_show_layout(mc, line.layout);
        cairo_destroy(mc);
    }
    cairo_mask_surface(cr, line.mask, x + line.left, y + line.top);
}
