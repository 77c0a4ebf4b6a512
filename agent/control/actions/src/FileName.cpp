/*
 * Decides byte by byte whether an outside name may become a file name, and folds ASCII letters
 * without using the locale.
 */
#include "actions/FileName.h"

#include <algorithm>

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The byte is taken as unsigned, so the bytes of UTF-8 letters (0x80 and above) do not count
    // as negative and fall under the control byte test.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) {
        return c == '/' || c == '\\' || c == '"' || c == '\'' || c < 0x20 || c == 0x7f;
    });
}

// Checks the characters only, not the length or the places of the dashes.
bool isUuidFileName(const std::string& uuid) {
    if (uuid.empty()) return false;
    return std::all_of(uuid.begin(), uuid.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

std::string toLowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string toUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
