// News feed bodies as the RSS zone parses them: any XML (or none), the titles of RSS 1.0, RSS 2.0
// and Atom joined into one line.
#include "FeedParser.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    FeedParser::Result result = FeedParser::parse(body, " | ");
    if (!result.loaded && !result.text.empty()) __builtin_trap();
    FeedParser::oneLine(body);
    return 0;
}
