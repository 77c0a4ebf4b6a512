#pragma once
// One HTTP request of a zone, run on the main loop (libsoup 3) without ever blocking it. The reply
// comes back on the main loop once the whole body is read. A request that outlives its time limit,
// whose body grows beyond its size limit, or whose connection ends before the body is whole, ends
// as a failure and hands on no part of the body. Redirects are followed as RedirectPolicy allows;
// a refused one ends the request as a failure. Cancelling the request, or destroying its object,
// means the reply is never delivered.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class HttpRequest {
public:
    static constexpr size_t kDefaultMaxBody = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeLimit{30000};

    // kTimeLimit, or the shorter one a test asks for (VITREL_TEST_HTTP_TIME_LIMIT_MS).
    static std::chrono::milliseconds defaultTimeLimit();

    struct Options {
        std::string method = "GET";
        std::string url;
        // Sent in this order; "Content-Type" here is also the body's type.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;  // sent byte for byte (with a terminating zero when it holds one)
        // Through the system's proxy settings, or straight to the server.
        bool useProxy = false;
        size_t maxBody = kDefaultMaxBody;
        // For the whole request, redirects included; 0: none.
        std::chrono::milliseconds timeLimit = defaultTimeLimit();
    };
    struct Reply {
        bool responded = false;  // a final status line came back
        unsigned status = 0;
        bool complete = false;   // the body was read to its end; only then is `body` filled
        std::string body;
        std::string contentType;  // the reply's Content-Type header as sent (a feed's charset)
        bool tooLarge = false;
        std::string error;  // why nothing (or nothing whole) came back
    };
    using Done = std::function<void(const Reply&)>;

    HttpRequest() = default;
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Starts the request (cancelling one still under way); `done` runs later on the main loop,
    // never inside start().
    void start(const Options& options, Done done);
    void cancel();
    bool busy() const { return m_job != nullptr; }

    struct Job;

private:
    Job* m_job = nullptr;
};
