/*
 * Reads the player's start flags and a language number from small text files. Read loads the file
 * within a size limit, Tokens cuts it into words, and Parse takes them two by two as key and
 * value. What is missing or unknown leaves the defaults of SetupFlags in place.
 */
#include "engine/SetupIni.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lumora {

namespace {
bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
}

SetupFlags SetupIni::Read(const std::string& path) {
    SetupFlags flags;
    std::ifstream in(path, std::ios::binary);
    if (!in) return flags;
    std::string text;
    // One byte more than allowed is requested, so a file that is too long shows itself and is
    // ignored whole, not parsed in part.
    text.resize(kMaxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxBytes) return flags;
    Parse(text, flags);
    return flags;
}

std::vector<std::string> SetupIni::Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false, quoted = false, comment = false;
    auto finish = [&] {
        // inToken, not the length, decides, so "" in quotes counts as an empty value. Tokens
        // beyond kMaxTokens are dropped.
        if (inToken && tokens.size() < kMaxTokens) tokens.push_back(current);
        current.clear();
        inToken = false;
        quoted = false;
    };
    for (char c : text) {
        // A line end closes even an open quote, so a missing quote mark can't swallow the next
        // line.
        if (c == '\n' || c == '\r') {
            finish();
            comment = false;
            continue;
        }
        if (comment) continue;
        if (quoted) {
            if (c == '"') finish();
            else current += c;
            continue;
        }
        if (c == '"') {
            finish();
            inToken = true;
            quoted = true;
        } else if (c == '#') {
            finish();
            comment = true;
        } else if (c == ' ' || c == '\t' || c == '=') {
            finish();
        } else {
            current += c;
            inToken = true;
        }
    }
    finish();
    return tokens;
}

void SetupIni::Parse(std::string_view text, SetupFlags& flags) {
    std::vector<std::string> tokens = Tokens(text);
    // Pairs go by position, not by line; a last key without a value is ignored and a repeated key
    // takes its last value. PLAYER = "enable" yields two tokens and sets startHidden to false.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const std::string& key = tokens[i];
        const std::string& value = tokens[i + 1];
        if (sameText(key, "QKLOGO")) flags.logoEnable = sameText(value, "enable");
        else if (sameText(key, "PLAYER")) flags.startHidden = !sameText(value, "enable");
        else if (sameText(key, "MOUSE")) flags.mouseEnable = sameText(value, "enable");
    }
}

long SetupIni::ReadLanguageId(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    // The ninth byte stays zero and ends the string for strtol: "1042" and a line end give 1042,
    // text without a leading number gives 0.
    char head[9] = {};
    in.read(head, 8);
    return std::strtol(head, nullptr, 10);
}

}  // namespace lumora
