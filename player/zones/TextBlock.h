#pragma once
// The lines of a text-family zone laid out in its font, measured once, and drawn as often as the
// zone paints. Each line's glyphs are rendered once into an alpha mask kept beside the screen's
// surfaces; a frame of a flowing text then only composites the masks at their new places.

#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
class TextFont;

class TextBlock {
public:
    TextBlock() = default;
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    void set(const std::vector<std::string>& lines, const TextFont& font);
    void clear();

    size_t size() const { return m_lines.size(); }
    const std::string& text(size_t i) const { return m_lines[i].text; }
    int width(size_t i) const { return m_lines[i].width; }
    int widest() const;

    // Draws line i in the current source colour, the top-left corner of its line box at (x, y).
    void draw(cairo_t* cr, size_t i, int x, int y) const;

private:
    struct Line {
        std::string text;
        PangoLayout* layout = nullptr;
        int width = 0;
        // Ink and line box together, relative to the line box's corner.
        int left = 0, top = 0, right = 0, bottom = 0;
        mutable cairo_surface_t* mask = nullptr;
    };
    std::vector<Line> m_lines;
};
