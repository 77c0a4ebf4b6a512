/*
 * Turns a zone's text settings into a Pango style, then lays out texts with it. configure()
 * settles the pixel size first, because the line height is measured from the font at that size;
 * layout() uses whatever style was configured last.
 */
#include "TextFont.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLogPixelsY = TextStyle::kLogPixelsY;

// The pixel em size of a point size given as the zone does: tenths of a point at 96 dpi,
// truncated, then back to whole pixels.
double pointsToPixels(int points, double scale)
{
    // A larger scale makes the text smaller: at 96 dpi, 12 points give 90 tenths and 12 pixels at
    // scale 1, but 60 tenths and 8 pixels at scale 1.5.
    const double tenths = std::trunc(points * 720.0 / (kLogPixelsY * scale));
    return std::clamp(std::round(tenths * kLogPixelsY / 720.0), 1.0, TextFont::kMaxPixels);
}

int ascentPlusDescent(PangoContext* context, const PangoFontDescription* description)
{
    // The sum is in Pango units, not pixels; the metrics belong to the caller and have to be
    // released.
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    const int units = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    return units;
}

}  // namespace

TextFont::TextFont()
    : m_context(TextStyle::newContext())
{
}

TextFont::~TextFont()
{
    g_object_unref(m_context);
}

void TextFont::configure(const stTextCommon& content, double scale, SizeRule rule)
{
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(scale > 0))
        scale = 1;
    // Starting from a new style keeps nothing of an earlier configure().
    m_style = TextStyle();
    PangoFontDescription* description = m_style.description();
    const std::string family = validUtf8(content.font);
    pango_font_description_set_family(description, family.empty() ? "Sans" : family.c_str());
    pango_font_description_set_weight(description, content.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, content.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    if (rule == SizeRule::Points) {
        m_pixelSize = pointsToPixels(std::min<int>(content.fontSize, kMaxPoints), scale);
    } else {
        // The cell (ascent plus descent) is to be this high: the em size follows from the font's
        // own proportion of cell to em.
        const double cell = std::clamp(std::trunc(content.fontSize / scale), 1.0, kMaxPixels);
        // Measures the font once at a large size, where rounding hardly counts, and scales down:
        // if 1000 pixels of em give a cell of 1200, a cell of 40 needs an em of 33.3. A font
        // without usable metrics takes the cell height as its em size.
        constexpr double reference = 1000;
        pango_font_description_set_absolute_size(description, reference * PANGO_SCALE);
        const int units = ascentPlusDescent(m_context, description);
        m_pixelSize = std::min(units > 0 ? cell * reference * PANGO_SCALE / units : cell, kMaxPixels);
    }
    pango_font_description_set_absolute_size(description, m_pixelSize * PANGO_SCALE);
    // Rounded up so that no part of a line is cut off, and at least 1.
    m_lineHeight = std::max(1, PANGO_PIXELS_CEIL(ascentPlusDescent(m_context, description)));

    // Rounds to the nearest pixel: a spacing of 3 at scale 2 gives 2. Zero or less adds no spacing
    // attribute below.
    m_charExtra = static_cast<int>(std::min(std::trunc(content.charSpace / scale + 0.5), kMaxPixels));
    // Attributes inserted without a range cover the whole text.
    PangoAttrList* attributes = pango_attr_list_new();
    if (content.underline)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (m_charExtra > 0)
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(m_charExtra * PANGO_SCALE));
    m_style.setAttributes(attributes);
}

PangoLayout* TextFont::layout(const std::string& text) const
{
    return m_style.layout(m_context, text);
}

int TextFont::width(PangoLayout* layout)
{
    // The logical box, unlike the inked one, includes spaces at the ends of the text.
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return std::max(0, logical.width);
}

std::string TextFont::validUtf8(const std::string& text)
{
    // Pango expects valid UTF-8. With the length given, a zero byte inside the text counts as
    // invalid too, and invalid bytes are replaced by the Unicode replacement character.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}
