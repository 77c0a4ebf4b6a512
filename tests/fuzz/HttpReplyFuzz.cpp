// Replies of feed and data servers as raw bytes from a server on 127.0.0.1: the feed reader, the
// data-value request, the registration and the bare HTTP request read them (status lines,
// framing, cut bodies, redirects), and the input may cancel the read part-way. The first byte
// picks the reader and the cancel point, the rest is the reply. The process runs in a network
// namespace of its own with a resolver that finds no name, so that whatever a reply redirects to,
// nothing leaves this machine; a short time limit keeps each input quick.
#include "FakeHttpServer.h"
#include "FakeResolver.h"
#include "FeedReader.h"
#include "HttpRequest.h"
#include "RawHttpServer.h"
#include "RestClient.h"

#include <gio/gio.h>
#include <glib.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// A network of this process's own, with only its loopback up.
bool isolateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0)
        close(s);
    return up;
}

RawHttpServer* server;

// Runs the main loop until `done` or the cancel point (counted in looks at the loop); then lets
// what was cancelled end, so that nothing of this input reaches the next.
void runUntil(const std::function<bool()>& done, unsigned cancelAfter, const std::function<void()>& cancel)
{
    unsigned looks = 0;
    FakeHttpServer::runUntil(
        [&] {
            if (done())
                return true;
            if (++looks != cancelAfter)
                return false;
            cancel();
            return true;
        },
        3000);
    // Until the loop has been quiet for 5 ms (at most 200 ms).
    const gint64 limit = g_get_monotonic_time() + G_USEC_PER_SEC / 5;
    for (int quiet = 0; quiet < 10 && g_get_monotonic_time() < limit;) {
        if (g_main_context_iteration(nullptr, FALSE)) {
            quiet = 0;
        } else {
            ++quiet;
            g_usleep(500);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!isolateNetwork()) {
        std::fprintf(stderr, "http_reply fuzzing needs a network namespace of its own (root or user namespaces)\n");
        std::exit(77);
    }
    static FakeResolver noNames;  // for the whole run: no name is found
    setenv("VITREL_TEST_HTTP_TIME_LIMIT_MS", "500", 1);
    static RawHttpServer replies;
    server = &replies;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned reader = data[0] & 3;
    const unsigned cancelAfter = data[0] >> 2;  // 0: never
    server->answerEveryPath({std::string(reinterpret_cast<const char*>(data + 1), size - 1)});

    bool answered = false;
    bool cancelled = false;
    auto once = [&] {
        if (answered || cancelled)
            __builtin_trap();  // a reply delivered twice, or after its read was cancelled
        answered = true;
    };
    if (reader == 0) {
        HttpRequest request;
        HttpRequest::Options options;
        options.url = server->url("/v");
        options.maxBody = 4096;
        request.start(options, [&](const HttpRequest::Reply& reply) {
            once();
            if (reply.complete ? reply.body.size() > options.maxBody : !reply.body.empty())
                __builtin_trap();  // a cut or refused body handed on
        });
        runUntil([&] { return answered; }, cancelAfter, [&] {
            cancelled = true;
            request.cancel();
        });
    } else if (reader == 1) {
        FeedReader feeds;
        feeds.start(server->url("/feed.xml"), " | ", [&](const FeedReader::Outcome& outcome) {
            once();
            if (outcome.ok != outcome.error.empty())
                __builtin_trap();
        });
        runUntil([&] { return answered; }, cancelAfter, [&] {
            cancelled = true;
            feeds.cancel();
        });
    } else {
        stDataServiceContent content;
        content.serverIP = "127.0.0.1";
        content.serverPort = static_cast<uint32_t>(server->port());
        content.dataTable = "t";
        content.selectColumn = "c";
        RestClient client;
        auto checkText = [&](const std::string& text) {
            once();
            if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
                __builtin_trap();
        };
        if (reader == 2)
            client.GetDataValue("k", content, checkText);
        else
            client.RegisterPlayer(content, {"Lobby", "UUID", "10.0.0.2", "00:11:22:33:44:55", "M"}, checkText);
        runUntil([&] { return answered; }, cancelAfter, [&] {
            cancelled = true;
            client.cancel();
        });
    }
    return 0;
}
