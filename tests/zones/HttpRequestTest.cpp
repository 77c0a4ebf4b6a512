// The zones' HTTP client on its own: which redirects it follows (and that a refused one never
// connects), and that a reply counts only when its body came whole.
#include "FakeHttpServer.h"
#include "FakeResolver.h"
#include "HttpRequest.h"
#include "RawHttpServer.h"
#include "RedirectPolicy.h"

#include <platform/LocalAddress.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// These tests check the HTTP client at two levels. The redirect policy is asked directly about
// pairs of addresses, and whole requests are run against local servers that redirect, cut a body
// short or stall. The helper fetch starts one request and runs the main loop until its reply is
// there, so each test reads as a plain sequence of calls. A second server that must never be
// reached counts its connections, which shows that a refusal comes before connecting.
TEST(RedirectPolicy, JudgesTheTarget)
{
    struct Case {
        const char* from;
        std::string to;
        const char* refusal;  // "" when followed
    } cases[] = {
        {"http://feeds.example/a", "http://news.example:8080/b?c", ""},
        {"http://feeds.example/a", "https://news.example/b", "another scheme (https)"},
        {"https://feeds.example/a", "http://news.example/b", "another scheme (http)"},
        {"http://feeds.example/a", "http://192.0.2.10/", ""},
        {"http://feeds.example/a", "http://127.0.0.1:6951/RebootPlay", "a loopback address"},
        {"http://feeds.example/a", "http://127.8.9.10/", "a loopback address"},
        {"http://feeds.example/a", "http://localhost:6951/", "a loopback address"},
        {"http://feeds.example/a", "http://LocalHost./", "a loopback address"},
        {"http://feeds.example/a", "http://ui.localhost/", "a loopback address"},
        {"http://feeds.example/a", "http://[::1]:6951/", "a loopback address"},
        {"http://feeds.example/a", "http://[::ffff:127.0.0.1]:6951/", "a loopback address"},
        {"http://feeds.example/a", "http://0.0.0.0:6951/", "an address of this PC"},
        {"http://feeds.example/a", "http://[::]:6951/", "an address of this PC"},
        {"http://feeds.example/a", "http://169.254.10.1/", "a link-local address"},
        {"http://feeds.example/a", "http://[fe80::1]/", "a link-local address"},
        // Within the server the content names: nothing new is reached.
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", ""},
        {"http://127.0.0.1/a", "http://127.0.0.1:80/b", ""},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:6951/b", "a loopback address"},
    };
    for (const Case& c : cases) {
        // Parsed with the flags libsoup uses for HTTP, which fill in a default port; that makes an
        // address without a port and one with :80 the same server.
        GUri* from = g_uri_parse(c.from, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        GUri* to = g_uri_parse(c.to.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        ASSERT_TRUE(from && to) << c.to;
        EXPECT_EQ(RedirectPolicy::refusal(from, to), c.refusal) << c.from << " -> " << c.to;
        g_uri_unref(from);
        g_uri_unref(to);
    }
    // This PC's own address on its network.
    const std::string own = platform::LocalAddress::ipv4();
    // Gives null when the text is not an IP address, for instance when it is empty, so the check
    // below must come before the policy is asked.
    GInetAddress* address = g_inet_address_new_from_string(own.c_str());
    ASSERT_NE(address, nullptr);
    // Any reason will do here; the test asks only that the address is refused when a connection to
    // it is about to be made.
    EXPECT_NE(RedirectPolicy::connectRefusal(address), "") << own;
    g_object_unref(address);
}

// One request, run on the main loop until its reply (or `ms`).
std::optional<HttpRequest::Reply> fetch(HttpRequest::Options options, int ms = 10000)
{
    HttpRequest request;
    std::optional<HttpRequest::Reply> reply;
    // The callback writes into a local variable, so the request must not outlive this function;
    // being a local itself, it ends here too.
    request.start(options, [&](const HttpRequest::Reply& r) { reply = r; });
    // When `ms` pass without a reply the result stays empty. Callers assert on that first, since a
    // failed request is different: it has a reply with an error.
    FakeHttpServer::runUntil([&] { return reply.has_value(); }, ms);
    return reply;
}

HttpRequest::Options get(const std::string& url)
{
    // Only the address is set; the tests for POST start from this as well and change the method
    // and body.
    HttpRequest::Options options;
    options.url = url;
    return options;
}

TEST(HttpRequestRedirects, FollowedWithinTheServerAndRefusedTowardsThisPC)
{
    FakeHttpServer server;
    RawHttpServer agent;  // stands in for a service that listens only for this PC
    // The name passes any check of the address as text, so this target can be caught only after it
    // is resolved.
    FakeResolver names(std::map<std::string, std::string>{{"agent.test", "127.0.0.1"}});
    const std::string port = std::to_string(agent.port());
    server.answer("/new", {200, "news"});
    server.redirect("/old", 302, "/new");
    server.redirect("/form", 303, server.url("/new"));
    server.redirect("/keep", 307, "/new");
    server.redirect("/loop", 302, "/loop");
    const std::vector<std::string> awayTargets = {
        "http://127.0.0.1:" + port + "/RebootPlay", "http://localhost:" + port + "/RequestSerial",
        // A name that resolves to loopback: judged where the connection is made.
        "http://agent.test:" + port + "/TileReset", "https://127.0.0.1:" + port + "/"};
    // Target i is reached through /away0 to /away3. The agent is another server than the one
    // redirecting, so the exception for the same server does not apply.
    for (size_t i = 0; i < awayTargets.size(); ++i)
        server.redirect("/away" + std::to_string(i), 302, awayTargets[i]);

    // The status and body are those of the final page, not of the 302 that led to it.
    std::optional<HttpRequest::Reply> reply = fetch(get(server.url("/old")));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->complete);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, "news");

    // A POST answered 303 goes on as a GET without its body; 307 keeps the POST, so libsoup's own
    // rule hands it back as it is.
    HttpRequest::Options post = get(server.url("/form"));
    post.method = "POST";
    post.body = "x";
    reply = fetch(post);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "news");
    // The last request the server saw is the one for /new, so this checks the method after the
    // redirect.
    EXPECT_EQ(server.requests().back().method, "GET");
    // Method and body are still those of the POST above; only the address changes.
    post.url = server.url("/keep");
    reply = fetch(post);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 307u);

    reply = fetch(get(server.url("/loop")));
    ASSERT_TRUE(reply);
    // Too many redirects count as no response at all, although the server answered each of them.
    EXPECT_FALSE(reply->responded);
    EXPECT_NE(reply->error.find("more than 20 redirects"), std::string::npos) << reply->error;

    for (size_t i = 0; i < awayTargets.size(); ++i) {
        reply = fetch(get(server.url("/away" + std::to_string(i))));
        ASSERT_TRUE(reply) << awayTargets[i];
        EXPECT_FALSE(reply->responded) << awayTargets[i];
        EXPECT_FALSE(reply->complete) << awayTargets[i];
        // Only the common part of the message is compared, because the reasons differ: the https
        // target already fails on its scheme.
        EXPECT_NE(reply->error.find("is refused: "), std::string::npos) << reply->error;
    }
    // Checked after all four targets: not even a connection was opened, so nothing could have been
    // sent.
    EXPECT_EQ(agent.connections(), 0);
    EXPECT_EQ(agent.received(), "");
}

TEST(HttpRequestBodies, OnlyAWholeBodyCounts)
{
    // A chunk of 100 bytes of which 31 come.
    const std::string chunkedHalf =
        RawHttpServer::reply("Transfer-Encoding: chunked\r\n", "5\r\nHello\r\n64\r\n" + std::string(31, 'v'));
    const std::string value(100, 'v');
    // Where the body is cut, the expected body is empty: the 31 bytes that did come are not handed
    // out. A reply without a length that ends with the close still counts as whole.
    struct Case {
        const char* name;
        RawHttpServer::Answer answer;
        bool complete;
        std::string body;
    } cases[] = {
        {"whole", {RawHttpServer::reply("Content-Length: 100\r\n", value)}, true, value},
        {"whole chunked", {RawHttpServer::reply("Transfer-Encoding: chunked\r\n", "5\r\nHello\r\n0\r\n\r\n")}, true,
         "Hello"},
        {"ended by the close", {RawHttpServer::reply("Connection: close\r\n", "all of it")}, true, "all of it"},
        {"closed before its length", {RawHttpServer::reply("Content-Length: 100\r\n", value.substr(0, 31))}, false, ""},
        {"cut chunked", {chunkedHalf}, false, ""},
        {"stalled past the time limit",
         {RawHttpServer::reply("Content-Length: 100\r\n", value.substr(0, 31)), RawHttpServer::Then::Stall},
         false,
         ""},
    };
    for (const Case& c : cases) {
        // Each case has a server of its own, so a stalled or cut connection cannot affect the next
        // one.
        RawHttpServer server;
        server.answer("/v", c.answer);
        HttpRequest::Options options = get(server.url("/v"));
        // Must stay well below the 10 s that fetch waits. The stalled case then ends by the
        // request's own limit and still gives a reply to look at.
        options.timeLimit = std::chrono::milliseconds(1000);
        std::optional<HttpRequest::Reply> reply = fetch(options);
        ASSERT_TRUE(reply) << c.name;
        // True in the cut cases as well, because the headers had arrived; only `complete` tells
        // whether the body can be used.
        EXPECT_TRUE(reply->responded) << c.name;
        EXPECT_EQ(reply->complete, c.complete) << c.name;
        EXPECT_EQ(reply->body, c.body) << c.name;
        // An error text is present exactly when the body is not whole.
        EXPECT_EQ(reply->error.empty(), c.complete) << c.name;
    }
}

}  // namespace
