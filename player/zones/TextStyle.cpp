/*
 * Owns a font description and an attribute list, and applies both to every layout it makes. Copies
 * are deep, so a style handed to a worker shares neither object with the one it came from. Layouts
 * are made in a context that the caller supplies, usually from newContext() on the same thread.
 */
#include "TextStyle.h"

#include "TextFont.h"

#include <pango/pangocairo.h>

TextStyle::TextStyle()
    : m_description(pango_font_description_new())
    , m_attributes(pango_attr_list_new())
{
}

TextStyle::~TextStyle()
{
    pango_attr_list_unref(m_attributes);
    pango_font_description_free(m_description);
}

TextStyle::TextStyle(const TextStyle& other)
    : m_description(pango_font_description_copy(other.m_description))
    , m_attributes(pango_attr_list_copy(other.m_attributes))
{
}

TextStyle& TextStyle::operator=(const TextStyle& other)
{
    if (this != &other) {
        pango_font_description_free(m_description);
        m_description = pango_font_description_copy(other.m_description);
        // setAttributes() frees the old list and takes over the fresh copy, so nothing is
        // unreferenced here.
        setAttributes(pango_attr_list_copy(other.m_attributes));
    }
    return *this;
}

void TextStyle::setAttributes(PangoAttrList* attributes)
{
    pango_attr_list_unref(m_attributes);
    // Null becomes an empty list, so m_attributes is never null and the other methods need no
    // check.
    m_attributes = attributes ? attributes : pango_attr_list_new();
}

PangoLayout* TextStyle::layout(PangoContext* context, const std::string& text) const
{
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, m_description);
    pango_layout_set_attributes(layout, m_attributes);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::string valid = TextFont::validUtf8(text);
    // Pango copies the text, so the local string may go when this returns.
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    return layout;
}

PangoContext* TextStyle::newContext()
{
    // The default font map belongs to Pango and is not unreferenced here; only the new context
    // passes to the caller.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, kLogPixelsY);
    // Glyph positions unhinted, so that a flowing text moves by whole pixels without jitter.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    return context;
}
