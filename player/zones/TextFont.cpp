#include "TextFont.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLogPixelsY = 96.0;

// The pixel em size of a point size given as the zone does: tenths of a point at 96 dpi,
// truncated, then back to whole pixels.
double pointsToPixels(int points, double scale)
{
    const double tenths = std::trunc(points * 720.0 / (kLogPixelsY * scale));
    return std::clamp(std::round(tenths * kLogPixelsY / 720.0), 1.0, TextFont::kMaxPixels);
}

int ascentPlusDescent(PangoContext* context, const PangoFontDescription* description)
{
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    const int units = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    return units;
}

}  // namespace

TextFont::TextFont()
{
    m_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(m_context, kLogPixelsY);
    // Glyph positions unhinted, so that a flowing text moves by whole pixels without jitter.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
    m_description = pango_font_description_new();
    m_attributes = pango_attr_list_new();
}

TextFont::~TextFont()
{
    pango_attr_list_unref(m_attributes);
    pango_font_description_free(m_description);
    g_object_unref(m_context);
}

void TextFont::configure(const stTextCommon& content, double scale, SizeRule rule)
{
    if (!(scale > 0))
        scale = 1;
    pango_font_description_free(m_description);
    m_description = pango_font_description_new();
    const std::string family = validUtf8(content.font);
    pango_font_description_set_family(m_description, family.empty() ? "Sans" : family.c_str());
    pango_font_description_set_weight(m_description, content.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(m_description, content.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    if (rule == SizeRule::Points) {
        m_pixelSize = pointsToPixels(std::min<int>(content.fontSize, kMaxPoints), scale);
    } else {
        // The cell (ascent plus descent) is to be this high: the em size follows from the font's
        // own proportion of cell to em.
        const double cell = std::clamp(std::trunc(content.fontSize / scale), 1.0, kMaxPixels);
        constexpr double reference = 1000;
        pango_font_description_set_absolute_size(m_description, reference * PANGO_SCALE);
        const int units = ascentPlusDescent(m_context, m_description);
        m_pixelSize = std::min(units > 0 ? cell * reference * PANGO_SCALE / units : cell, kMaxPixels);
    }
    pango_font_description_set_absolute_size(m_description, m_pixelSize * PANGO_SCALE);
    m_lineHeight = std::max(1, PANGO_PIXELS_CEIL(ascentPlusDescent(m_context, m_description)));

    m_charExtra = static_cast<int>(std::min(std::trunc(content.charSpace / scale + 0.5), kMaxPixels));
    pango_attr_list_unref(m_attributes);
    m_attributes = pango_attr_list_new();
    if (content.underline)
        pango_attr_list_insert(m_attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (m_charExtra > 0)
        pango_attr_list_insert(m_attributes, pango_attr_letter_spacing_new(m_charExtra * PANGO_SCALE));
}

PangoLayout* TextFont::layout(const std::string& text) const
{
    PangoLayout* layout = pango_layout_new(m_context);
    pango_layout_set_font_description(layout, m_description);
    pango_layout_set_attributes(layout, m_attributes);
    // Line breaks inside a line are drawn as characters: each line is one line on screen.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    return layout;
}

int TextFont::width(PangoLayout* layout)
{
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return std::max(0, logical.width);
}

std::string TextFont::validUtf8(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}
