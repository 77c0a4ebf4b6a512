#pragma once
// The character style of a text-family zone as Pango draws it: the family by name through
// fontconfig, the size by the zone's rule, weight, slant, underline and the extra space between
// characters. Texts are laid out as one line each and are never read as markup; bytes that are
// not UTF-8 show as replacement characters.

#include "ContentRecords.h"
#include "TextStyle.h"

#include <string>


class TextFont {
public:
    enum class SizeRule {
        // The text zone: the size in points (at most 128) at 96 dpi, shrunk by the canvas scale;
        // it sets the height of the characters.
        Points,
        // Date, time, RSS and data service: the size in pixels shrunk by the canvas scale (at
        // least 1); it sets the height of the whole character cell.
        CellPixels,
    };
    static constexpr int kMaxPoints = 128;
    // Sizes and spacings shrunk by a tiny canvas scale stop here: no zone is larger, and the
    // numbers stay within the font engine's 16 bits and an int's pixel sums.
    static constexpr double kMaxPixels = 65535;

    TextFont();
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    void configure(const stTextCommon& content, double scale, SizeRule rule);

    // The em size in pixels that the font is drawn at.
    double pixelSize() const { return m_pixelSize; }
    // Ascent plus descent: the height of one line without the line gap.
    int lineHeight() const { return m_lineHeight; }
    int charExtra() const { return m_charExtra; }

    // A new layout of one line of text (the caller unrefs it).
    PangoLayout* layout(const std::string& text) const;
    // The style alone, to lay out text on another thread.
    const TextStyle& style() const { return m_style; }
    // The width of a laid-out line in pixels.
    static int width(PangoLayout* layout);

    // Valid UTF-8: each byte that is not part of a sequence becomes U+FFFD.
    static std::string validUtf8(const std::string& text);

private:
    PangoContext* m_context = nullptr;
    TextStyle m_style;
    double m_pixelSize = 1;
    int m_lineHeight = 1;
    int m_charExtra = 0;
};
