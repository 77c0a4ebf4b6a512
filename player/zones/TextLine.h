#pragma once
// One line of a text-family zone, measured once and drawn as often as the zone paints. Its
// glyphs are rendered into alpha masks of at most kTileWidth pixels across, kept beside the
// screen's surfaces, so that a frame of a flowing text only composites the one or two masks in
// view, however long the line (a feed's titles make lines of a hundred thousand pixels).
//
// A line laid out on the main thread keeps its layout and renders a mask when it first comes
// into view. A line prepared on another thread arrives with its masks already rendered into
// images; the main loop only copies a mask to the display when it comes into view.

#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
class TextStyle;

class TextLine {
public:
    static constexpr int kTileWidth = 4096;
    // A prepared line is rendered this many tiles at a time: each pass runs over the whole
    // layout, so fewer, wider passes cost less; the images stay within the image library's limits.
    static constexpr int kTilesPerPass = 4;
    // Taller lines are not prepared beside the main loop (no zone is that high).
    static constexpr int kMaxTileHeight = 16384;

    // A line of `layout`, which the line takes over.
    static TextLine laidOut(const std::string& text, PangoLayout* layout);
    // A line laid out in `context` and rendered into images, on the calling thread. A line too
    // tall for that is only measured: needsLayout() says so, and the main thread lays it out.
    static TextLine prepared(const std::string& text, PangoContext* context, const TextStyle& style);

    TextLine() = default;
    ~TextLine();
    TextLine(TextLine&& other) noexcept;
    TextLine& operator=(TextLine&& other) noexcept;
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    const std::string& text() const { return m_text; }
    int width() const { return m_width; }
    bool needsLayout() const { return !m_layout && m_art.empty() && m_right > m_left; }

    // Draws the line in the current source colour, the top-left corner of its line box at
    // (x, y); only the masks within the clip are touched.
    void draw(cairo_t* cr, int x, int y) const;

    // Lines done with, on the main thread: the images of prepared lines (megabytes for a long
    // feed) are freed on a worker; display masks and layouts go here, where they were made.
    static void dispose(std::vector<TextLine> lines);

private:
    struct Tile {
        int x = 0;      // from the line's left ink edge
        int width = 0;
        mutable cairo_surface_t* mask = nullptr;  // on the display
    };

    void measure(PangoLayout* layout);
    void cutTiles();
    void release();
    void drawTile(cairo_t* cr, const Tile& tile) const;

    std::string m_text;
    int m_width = 0;
    // Ink and line box together, relative to the line box's corner.
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    PangoLayout* m_layout = nullptr;
    std::vector<Tile> m_tiles;
    // Rendered beforehand, one A8 image per kTilesPerPass tiles; empty for a line laid out on the
    // main thread.
    std::vector<cairo_surface_t*> m_art;
};
