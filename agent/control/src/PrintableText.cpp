/*
 * Makes serial text readable in logs: carriage return, line feed and other control bytes become
 * escapes, while bytes from 0x80 pass unchanged, so UTF-8 survives.
 */
#include "control/PrintableText.h"

#include <cstdio>

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
