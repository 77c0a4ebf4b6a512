// News feed bodies as the RSS zone parses them: any XML (or none), the titles of RSS 1.0, RSS 2.0
// and Atom joined into one line; read as they come, and with a charset named by the server.
#include "FeedParser.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    FeedParser::Result result = FeedParser::parse(body, " | ");
    if (!result.loaded && !result.text.empty()) __builtin_trap();
    // The server's charset counts only where the document names none: any of them, on any body.
    static const char* const types[] = {"text/xml; charset=windows-1252", "application/rss+xml; charset=\"Shift_JIS\"",
                                        "text/xml; charset=UTF-16", "text/xml; charset=bogus", "text/xml;charset"};
    const char* type = types[size > 0 ? data[0] % (sizeof types / sizeof types[0]) : 0];
    result = FeedParser::parse(body, " | ", type);
    if (!result.loaded && !result.text.empty()) __builtin_trap();
    FeedParser::oneLine(body);
    return 0;
}
