#pragma once
// Reads a news feed for the RSS zone: fetched over HTTP on the main loop, parsed on a worker
// thread, the titles handed back on the main loop. A reader destroyed (or started anew) while a
// read is under way never hears of the old one.

#include "FeedParser.h"
#include "HttpRequest.h"

#include <functional>
#include <memory>
#include <string>

class FeedReader {
public:
    struct Outcome {
        bool ok = false;     // a document was read; `titles` holds its line
        std::string titles;
        std::string root;
        std::string error;   // why not
    };
    using Done = std::function<void(const Outcome&)>;

    FeedReader() = default;
    ~FeedReader();
    FeedReader(const FeedReader&) = delete;
    FeedReader& operator=(const FeedReader&) = delete;

    void start(const std::string& url, const std::string& separator, Done done);
    void cancel();
    bool busy() const { return m_http.busy() || m_parsing; }

private:
    void parsed(const FeedParser::Result& result);

    HttpRequest m_http;
    Done m_done;
    bool m_parsing = false;
    // Shared with the parse under way: cleared when this reader no longer waits for it.
    std::shared_ptr<FeedReader*> m_self;
};
