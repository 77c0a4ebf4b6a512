/*
 * Measures a line, cuts its extent into tiles and draws those that meet the clip. laidOut() keeps
 * the layout and renders a tile's mask from it on demand, while prepared() renders the tiles into
 * images in passes and gives the layout up, so drawTile() copies from an image instead. Tile
 * positions count from m_left, and draw() adds that offset back. Layouts, masks and images belong
 * to the line and are freed by release().
 */
#include "TextLine.h"

#include "TextStyle.h"

#include <gio/gio.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

cairo_surface_t* alphaImage(int width, int height)
{
    return cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
}

}  // namespace

TextLine TextLine::laidOut(const std::string& text, PangoLayout* layout)
{
    TextLine line;
    line.m_text = text;
    line.m_layout = layout;
    line.measure(layout);
    // A taller line gets no tiles, and draw() then shows its layout directly.
    if (line.m_bottom - line.m_top <= kMaxTileHeight)
        line.cutTiles();
    return line;
}

TextLine TextLine::prepared(const std::string& text, PangoContext* context, const TextStyle& style)
{
    TextLine line;
    line.m_text = text;
    PangoLayout* layout = style.layout(context, text);
    line.measure(layout);
    const int height = line.m_bottom - line.m_top;
    if (height <= kMaxTileHeight)
        line.cutTiles();
    for (size_t first = 0; first < line.m_tiles.size(); first += kTilesPerPass) {
        const size_t last = std::min(line.m_tiles.size(), first + kTilesPerPass) - 1;
        const int passX = line.m_tiles[first].x;
        const int passWidth = line.m_tiles[last].x + line.m_tiles[last].width - passX;
        cairo_surface_t* pass = alphaImage(passWidth, height);
        cairo_t* cr = cairo_create(pass);
        // Moves the pass's first column and the line's top edge to the image's origin; cairo clips
        // the rest of the layout away.
        cairo_move_to(cr, -line.m_left - passX, -line.m_top);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_flush(pass);
        line.m_art.push_back(pass);
    }
    g_object_unref(layout);
    return line;
}

void TextLine::dispose(std::vector<TextLine> lines)
{
    auto* elsewhere = new std::vector<TextLine>();
    for (TextLine& line : lines) {
        // Lines skipped here stay in the vector and are freed on the calling thread by the clear()
        // below.
        if (line.m_layout || line.m_art.empty())
            continue;
        // Masks go before the line is handed over, so the worker finds only images and text to
        // free.
        for (Tile& tile : line.m_tiles)
            if (tile.mask)
                cairo_surface_destroy(std::exchange(tile.mask, nullptr));
        elsewhere->push_back(std::move(line));
    }
    lines.clear();
    if (elsewhere->empty()) {
        delete elsewhere;
        return;
    }
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, elsewhere, [](gpointer data) { delete static_cast<std::vector<TextLine>*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        static_cast<std::vector<TextLine>*>(data)->clear();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}

TextLine::~TextLine()
{
    release();
}

TextLine::TextLine(TextLine&& other) noexcept
{
    *this = std::move(other);
}

TextLine& TextLine::operator=(TextLine&& other) noexcept
{
    if (this != &other) {
        release();
        m_text = std::move(other.m_text);
        m_width = other.m_width;
        m_left = other.m_left;
        m_top = other.m_top;
        m_right = other.m_right;
        m_bottom = other.m_bottom;
        m_layout = std::exchange(other.m_layout, nullptr);
        m_tiles = std::move(other.m_tiles);
        m_art = std::move(other.m_art);
        // The emptied vectors leave the other line nothing to release, so no mask or image is
        // freed twice.
        other.m_tiles.clear();
        other.m_art.clear();
    }
    return *this;
}

void TextLine::release()
{
    if (m_layout)
        g_object_unref(std::exchange(m_layout, nullptr));
    for (Tile& tile : m_tiles)
        if (tile.mask)
            cairo_surface_destroy(std::exchange(tile.mask, nullptr));
    for (cairo_surface_t* art : m_art)
        cairo_surface_destroy(art);
    m_tiles.clear();
    m_art.clear();
}

void TextLine::measure(PangoLayout* layout)
{
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    m_width = std::max(0, logical.width);
    // Ink can reach beyond the line box, as with a slanted letter. With ink from -3 and the box
    // from 0, m_left is -3, and the tiles begin there so that the overhang is not cut off.
    m_left = std::min(ink.x, logical.x);
    m_top = std::min(ink.y, logical.y);
    m_right = std::max(ink.x + ink.width, logical.x + logical.width);
    m_bottom = std::max(ink.y + ink.height, logical.y + logical.height);
}

void TextLine::cutTiles()
{
    const int width = m_right - m_left;
    if (width <= 0 || m_bottom <= m_top)
        return;
    // The last tile takes what remains: a width of 10000 gives tiles at 0, 4096 and 8192, the last
    // one 1808 wide.
    for (int x = 0; x < width; x += kTileWidth)
        m_tiles.push_back({x, std::min(kTileWidth, width - x), nullptr});
}

void TextLine::drawTile(cairo_t* cr, const Tile& tile) const
{
    // The tile's index comes from its address, so the tile must be an element of m_tiles and not a
    // copy.
    const size_t pass = static_cast<size_t>(&tile - m_tiles.data()) / kTilesPerPass;
    tile.mask = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_ALPHA, tile.width, m_bottom - m_top);
    cairo_t* mc = cairo_create(tile.mask);
    if (pass < m_art.size()) {
        // Only the tile's columns of the pass go to the display.
        const int passX = m_tiles[pass * kTilesPerPass].x;
        cairo_set_operator(mc, CAIRO_OPERATOR_SOURCE);
        // Shifts the image so that the tile's first column falls on 0. Tile 5 starts at 20480 and
        // its pass at 16384, so the image moves by -4096.
        cairo_set_source_surface(mc, m_art[pass], passX - tile.x, 0);
        cairo_paint(mc);
    } else if (m_layout) {
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_move_to(mc, -m_left - tile.x, -m_top);
        pango_cairo_show_layout(mc, m_layout);
    }
    cairo_destroy(mc);
}

void TextLine::draw(cairo_t* cr, int x, int y) const
{
    if (m_tiles.empty()) {
        // Taller than any mask: drawn glyph by glyph.
        if (m_layout && m_bottom - m_top > kMaxTileHeight) {
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, m_layout);
        }
        return;
    }
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    const int originX = x + m_left;
    const int originY = y + m_top;
    // A line wholly above or below the clip returns here, before the loop, and its masks stay as
    // they are.
    if (originY >= clipBottom || originY + (m_bottom - m_top) <= clipTop)
        return;
    for (const Tile& tile : m_tiles) {
        const int tileX = originX + tile.x;
        const bool inView = tileX < clipRight && tileX + tile.width > clipLeft;
        if (!inView) {
            // A mask out of view is copied again from its image when it comes back; masks of a
            // line laid out here are kept, as making them again would cost the frame.
            if (tile.mask && !m_art.empty())
                cairo_surface_destroy(std::exchange(tile.mask, nullptr));
            continue;
        }
        if (!tile.mask)
            drawTile(cr, tile);
        // The mask holds only alpha and the colour comes from the context's source, so a change of
        // colour needs no new masks.
        cairo_mask_surface(cr, tile.mask, tileX, originY);
    }
}
