#pragma once
// One HTTP request of a zone, run on the main loop (libsoup 3) without ever blocking it. The reply
// comes back on the main loop once the whole body is read. A request that outlives its time limit,
// or whose body grows beyond its size limit, ends as a failure. Cancelling the request, or
// destroying its object, means the reply is never delivered.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class HttpRequest {
public:
    static constexpr size_t kDefaultMaxBody = 4 * 1024 * 1024;

    struct Options {
        std::string method = "GET";
        std::string url;
        // Sent in this order; "Content-Type" here is also the body's type.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;  // sent byte for byte (with a terminating zero when it holds one)
        // Through the system's proxy settings, or straight to the server.
        bool useProxy = false;
        size_t maxBody = kDefaultMaxBody;
        unsigned timeoutSeconds = 30;
    };
    struct Reply {
        bool responded = false;  // a status line came back
        unsigned status = 0;
        std::string body;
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
