/*
 * Keeps a zone's lines with their finished layouts, so that painting and measuring need no new
 * layout.
 */
#include "TextBlock.h"

#include "TextFont.h"

#include <algorithm>
#include <utility>

void TextBlock::set(const std::vector<std::string>& lines, const TextFont& font)
{
    m_lines.clear();
    m_lines.reserve(lines.size());
    for (const std::string& text : lines)
        m_lines.push_back(TextLine::laidOut(text, font.layout(text)));
}

void TextBlock::adopt(std::vector<TextLine> lines, const TextFont& font)
{
    for (TextLine& line : lines)
        if (line.needsLayout())
            line = TextLine::laidOut(line.text(), font.layout(line.text()));
    // The new lines are in place before the old ones are handed to TextLine::dispose().
    TextLine::dispose(std::exchange(m_lines, std::move(lines)));
}

int TextBlock::widest() const
{
    // Stays 0 for a block without lines.
    int widest = 0;
    for (const TextLine& line : m_lines)
        widest = std::max(widest, line.width());
    return widest;
}

void TextBlock::draw(cairo_t* cr, size_t i, int x, int y) const
{
    // An index past the end draws nothing.
    if (i < m_lines.size())
        m_lines[i].draw(cr, x, y);
}
