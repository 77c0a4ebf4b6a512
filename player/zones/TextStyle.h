#pragma once
// What a line of text is drawn in, apart from where: the font description and the attributes
// (underline, extra space between characters). A copy lays out text in any thread's Pango
// context, so that long lines can be laid out and drawn beside the main loop.

#include <string>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoAttrList PangoAttrList;

class TextStyle {
public:
    // Zones lay text out at 96 dots per inch, as the display's logical resolution.
    static constexpr double kLogPixelsY = 96.0;

    TextStyle();
    ~TextStyle();
    TextStyle(const TextStyle& other);
    TextStyle& operator=(const TextStyle& other);

    PangoFontDescription* description() { return m_description; }
    const PangoFontDescription* description() const { return m_description; }
    // Replaces the attributes with `attributes`, which the style takes over.
    void setAttributes(PangoAttrList* attributes);

    // A new layout of one line of text in `context` (the caller unrefs it). Line breaks inside
    // the text are drawn as characters; bytes that are not UTF-8 show as replacement characters.
    PangoLayout* layout(PangoContext* context, const std::string& text) const;

    // A context on the calling thread's own font map (Pango keeps one per thread), at the zones'
    // resolution and with unhinted glyph positions. The caller unrefs it.
    static PangoContext* newContext();

private:
    PangoFontDescription* m_description = nullptr;
    PangoAttrList* m_attributes = nullptr;
};
