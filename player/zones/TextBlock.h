#pragma once
// The lines of a text-family zone, laid out in its font and drawn as often as the zone paints
// (see TextLine). Lines come from set(), laid out on the calling thread, or are taken over
// ready from a TextLayoutJob, which prepared them beside the main loop.

#include "TextLine.h"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;
class TextFont;

class TextBlock {
public:
    void set(const std::vector<std::string>& lines, const TextFont& font);
    // Takes over prepared lines; a line too tall to prepare elsewhere is laid out here in `font`.
    void adopt(std::vector<TextLine> lines, const TextFont& font);

    size_t size() const { return m_lines.size(); }
    const std::string& text(size_t i) const { return m_lines[i].text(); }
    int width(size_t i) const { return m_lines[i].width(); }
    int widest() const;

    // Draws line i in the current source colour, the top-left corner of its line box at (x, y).
    void draw(cairo_t* cr, size_t i, int x, int y) const;

private:
    std::vector<TextLine> m_lines;
};
