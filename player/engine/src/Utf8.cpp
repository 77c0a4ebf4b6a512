/*
 * Cuts UTF-8 text without splitting a character, by count or by bytes, and repairs invalid text
 * through GLib. Both cutters step with sequenceLength and return views into the caller's text,
 * which must outlive them.
 */
#include "engine/Utf8.h"

#include <glib.h>

namespace lumora {

namespace {
// Length of the sequence that starts at text[i], or 1 for a stray byte.
size_t sequenceLength(std::string_view text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts as single stray bytes, so the callers never
    // step past the end.
    if (i + length > text.size()) return 1;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return length;
}
}  // namespace

std::string_view Utf8Head(std::string_view text, size_t maxChars) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < maxChars; ++chars) i += sequenceLength(text, i);
    return text.substr(0, i);
}

std::string_view Utf8HeadBytes(std::string_view text, size_t maxBytes) {
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i + sequenceLength(text, i);
        // With "aé" (1 + 2 bytes) and a limit of 2, next becomes 3, so the result is "a".
        if (next > maxBytes) break;
        i = next;
    }
    return text.substr(0, i);
}

std::string Utf8Valid(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

}  // namespace lumora
