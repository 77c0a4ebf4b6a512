// The web guard without a display: which addresses a page may load from (by the page's own
// origin), which connections pass (by the address a host resolves to, the player's grants and the
// PC's own addresses), the log that a looping page cannot flood, and the SOCKS5 proxy that WebKit's
// network process goes through, driven by libsoup as WebKit drives it.
#include "AddressRules.h"
#include "FakeHttpServer.h"
#include "RefusalLog.h"
#include "Socks5Request.h"
#include "WebGrants.h"
#include "WebGuardProxy.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One row for AddressRules::judge: the address asked for, the address of the page asking, and the
// expected verdict. The reason is compared as exact text, so it is empty in each row that expects
// a pass.
struct PageCase {
    const char* uri;
    const char* page;
    bool allowed;
    const char* reason;
};

// The verdict here rests on two address strings alone, with no resolved address given. A named
// host is therefore refused only when the name itself means loopback, as "localhost" or
// "app.localhost." does; other names are left to the connection check tested further down.
TEST(WebGuardRules, RequestsOfAPageByItsOwnOrigin)
{
    const PageCase cases[] = {
        {"http://127.0.0.1:6951/RebootPlay", "vitrel-local://0123abcd/index.html", false, "loopback"},
        {"http://127.0.0.1:8000/logo.png", "http://127.0.0.1:8000/index.html", true, ""},
        {"http://127.0.0.1:6951/RebootPlay", "http://127.0.0.1:8000/index.html", false, "loopback"},
        {"ws://127.0.0.1:8000/feed", "http://127.0.0.1:8000/", true, ""},
        {"https://127.0.0.1:8000/", "http://127.0.0.1:8000/", false, "loopback"},
        {"http://127.0.0.1/x", "http://127.0.0.1:80/", true, ""},
        {"http://localhost:6951/", "https://example.com/", false, "loopback"},
        {"http://app.localhost./", "https://example.com/", false, "loopback"},
        {"http://127.0.0.1./x", "https://example.com/", false, "loopback"},
        {"http://[::1]:6951/", "https://example.com/", false, "loopback"},
        {"http://[::ffff:7f00:1]:6951/", "https://example.com/", false, "loopback"},
        {"http://0.0.0.0:6951/", "https://example.com/", false, "unspecified address"},
        {"http://[::]:6951/", "https://example.com/", false, "unspecified address"},
        {"http://169.254.169.254/latest", "https://example.com/", false, "link-local"},
        {"http://[fe80::1]/", "https://example.com/", false, "link-local"},
        {"http://192.168.1.20/a.png", "http://192.168.1.5/", true, ""},
        {"http://10.0.0.1/", "http://192.168.1.5/", false, "private network"},
        {"http://172.31.0.1/", "http://172.16.0.9/", true, ""},
        {"http://172.32.0.1/", "vitrel-local://0123abcd/index.html", true, ""},
        {"http://[fd00::5]/", "http://[fd12::1]/", true, ""},
        {"http://10.0.0.1/", "vitrel-local://0123abcd/index.html", false, "private network"},
        {"http://10.0.0.1/", "http://93.184.216.34/", false, "private network"},
        // Where a named page came from is known only at connection.
        {"http://10.0.0.1/", "https://intranet.example/", true, ""},
        {"https://example.com/", "vitrel-local://0123abcd/index.html", true, ""},
        {"http://93.184.216.34/", "", true, ""},
        {"vitrel-local://fedc/x.png", "vitrel-local://0123abcd/", true, ""},
    };
    // The checks are EXPECT, so one wrong row does not hide the rows after it.
    for (const PageCase& c : cases) {
        const AddressRules::Verdict verdict = AddressRules::judge(c.uri, c.page);
        EXPECT_EQ(verdict.allowed, c.allowed) << c.uri << " from " << c.page;
        EXPECT_EQ(verdict.reason, c.reason) << c.uri << " from " << c.page;
    }
}

// One row for WebGrants::judge. The host is what the client asked for and the address is what that
// name is taken to resolve to, so the table can send any name anywhere without a DNS lookup.
struct ConnectionCase {
    const char* host;
    int port;
    const char* address;
    bool allowed;
    const char* reason;
};

// Judges the rows in order against the same grants, which are not const because an allowed
// connection can widen what later rows may reach. Reordering a table can therefore change its
// results.
void expectConnections(WebGrants& grants, const std::vector<ConnectionCase>& cases, const char* stage)
{
    const std::vector<std::string> own = {"127.0.0.1", "::1", "192.168.1.10"};
    for (const ConnectionCase& c : cases) {
        const AddressRules::Verdict verdict = grants.judge(c.host, c.port, c.address, own);
        EXPECT_EQ(verdict.allowed, c.allowed) << stage << ": " << c.host << ":" << c.port << " at " << c.address;
        EXPECT_EQ(verdict.reason, c.reason) << stage << ": " << c.host << ":" << c.port << " at " << c.address;
    }
}

TEST(WebGuardRules, ConnectionsByTheAddressReachedAndThePlayersGrants)
{
    WebGrants grants;
    const uint64_t loopbackPage = grants.add("http://127.0.0.1:8000/index.html");
    // The capital letter and the closing dot are deliberate: the rows ask for "intranet.example",
    // so the grant must match in spite of both.
    const uint64_t intranetPage = grants.add("http://Intranet.example./board");
    // A local page has no network origin to grant, and id 0 says that nothing was added.
    EXPECT_EQ(grants.add("vitrel-local://0123abcd/index.html"), 0u);
    expectConnections(grants,
                      {
                          {"127.0.0.1", 8000, "127.0.0.1", true, ""},
                          {"127.0.0.1", 6951, "127.0.0.1", false, "loopback"},
                          {"localhost", 8000, "127.0.0.1", false, "loopback"},
                          {"example.com", 443, "93.184.216.34", true, ""},
                          {"rebound.example", 80, "127.0.0.1", false, "loopback"},
                          {"rebound.example", 80, "::ffff:127.0.0.1", false, "loopback"},
                          {"192.168.1.10", 80, "192.168.1.10", false, "the PC's own address"},
                          {"lan.example", 80, "192.168.1.10", false, "the PC's own address"},
                          {"10.1.1.2", 80, "10.1.1.2", false, "private network"},
                          // The intranet page's own host; from then on its network is reachable.
                          {"intranet.example", 80, "10.1.1.1", true, ""},
                          {"10.1.1.2", 80, "10.1.1.2", true, ""},
                          {"172.16.0.1", 80, "172.16.0.1", false, "private network"},
                          {"intranet.example", 80, "169.254.1.1", true, ""},
                      },
                      "granted");
    grants.remove(loopbackPage);
    grants.remove(intranetPage);
    expectConnections(grants,
                      {
                          {"127.0.0.1", 8000, "127.0.0.1", false, "loopback"},
                          {"10.1.1.2", 80, "10.1.1.2", false, "private network"},
                      },
                      "after the pages closed");
}

// Times are handed to refusedAt as arguments, so a whole log window passes without any waiting.
TEST(WebGuardRules, ALoopingPageCannotFloodTheLogNorHideAnothersRefusals)
{
    RefusalLog log;
    // Only the addresses of these two variables are passed, as the identities of two pages; they
    // must be distinct objects.
    const int looping = 1, other = 2;
    // Times are in microseconds, so the loop's step of 1000 is one millisecond.
    const int64_t second = 1000000;
    testing::internal::CaptureStderr();
    // Refusals 0 to kLines - 1 are written; the five after them are only counted, which gives the
    // "5 more" looked for below.
    for (int i = 0; i < RefusalLog::kLines + 5; ++i)
        log.refusedAt(i * 1000, &looping, "Web request", "loopback", "http://127.0.0.1:6951/RebootPlay?n=" + std::to_string(i));
    log.refusedAt(30000, &other, "Web request", "loopback", "http://127.0.0.1:6951/other");
    // Five milliseconds past the window that began at time 0: the count of unlogged refusals is
    // written first, then this refusal as the first of a new window.
    log.refusedAt(RefusalLog::kWindowSeconds * second + 5000, &looping, "Web request", "loopback", "http://127.0.0.1:6951/later");
    const std::string out = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = out.find(" refused (loopback): "); at != std::string::npos; at = out.find(" refused (loopback): ", at + 1))
        ++lines;
    // The looping page's kLines lines, plus one for the other page and one for the later refusal.
    // The summary line is worded differently and does not match the search.
    EXPECT_EQ(lines, static_cast<size_t>(RefusalLog::kLines) + 2) << out;
    EXPECT_NE(out.find(" : Web request refused (loopback): http://127.0.0.1:6951/RebootPlay?n=0\n"), std::string::npos) << out;
    // Numbering starts at 0, so the number kLines belongs to the first refusal over the limit. The
    // newline makes the match exact, not a prefix of a longer number.
    EXPECT_EQ(out.find("RebootPlay?n=" + std::to_string(RefusalLog::kLines) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" : Web request refused (loopback): http://127.0.0.1:6951/other\n"), std::string::npos) << out;
    const size_t count = out.find(" : 5 more web loads were refused and not logged");
    const size_t next = out.find(" : Web request refused (loopback): http://127.0.0.1:6951/later");
    // A missing text yields npos, the largest size_t, so without this stop the comparison below
    // would report a wrong order instead of a missing line.
    ASSERT_NE(count, std::string::npos) << out;
    EXPECT_LT(count, next) << out;
}

// A proxy of its own with grants of its own, and a libsoup session that goes through it.
class WebGuardProxyTest : public testing::Test {
protected:
    // The proxy starts before the session is made, because freshSession builds its resolver from
    // the proxy's address.
    void SetUp() override
    {
        // Fixed addresses keep the verdicts independent of the network interfaces of the machine
        // running the test.
        proxy.setOwnAddresses([] { return std::vector<std::string>{"127.0.0.1", "::1"}; });
        ASSERT_TRUE(proxy.start());
        freshSession();
        page.answer("/index.html", {200, "page", "text/html"});
        // The agent would answer 200, so a request that slipped through would show in the status
        // as well as in the agent's own record.
        agent.answer("/RebootPlay", {200, "done", "text/plain"});
    }
    // Runs before the fixture's members are destroyed, so the session is released while the proxy
    // and both servers still exist.
    void TearDown() override { g_object_unref(session); }

    // A session without connections yet (a grant is judged when a connection is made).
    void freshSession()
    {
        // Null on the first call, from SetUp. Later the old session must go, since libsoup keeps
        // connections open for reuse and a kept one would carry a request without a new judgement.
        if (session)
            g_object_unref(session);
        // The null list of ignored hosts matters: no address bypasses the proxy, loopback
        // included.
        GProxyResolver* resolver = g_simple_proxy_resolver_new(proxy.uri().c_str(), nullptr);
        session = soup_session_new_with_options("proxy-resolver", resolver, "timeout", 20, nullptr);
        // The session holds its own reference to the resolver, so the local one is given up here.
        g_object_unref(resolver);
    }

    // The status of a GET through the proxy; 0 when no answer came.
    unsigned get(const std::string& url)
    {
        SoupMessage* message = soup_message_new("GET", url.c_str());
        bool done = false;
        // The lambda captures nothing, as a C callback requires; `done` reaches it through the
        // user data pointer and ends the wait below.
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Null when the request failed. The error itself is not asked for, because the
                // status read afterwards already tells.
                GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (body)
                    g_bytes_unref(body);
                *static_cast<bool*>(data) = true;
            },
            &done);
        EXPECT_TRUE(FakeHttpServer::runUntil([&] { return done; }, 20000)) << url;
        // Stays 0 until a response arrives, so a connection refused by the proxy reads as 0 and
        // not as an HTTP error code.
        const unsigned status = soup_message_get_status(message);
        g_object_unref(message);
        return status;
    }

    // Declared before the proxy, which is built on it: members are constructed in this order and
    // destroyed in reverse. Tests change the grants while the proxy runs.
    WebGrants grants;
    WebGuardProxy proxy{grants};
    SoupSession* session = nullptr;
    FakeHttpServer page;
    FakeHttpServer agent;
};

TEST_F(WebGuardProxyTest, RelaysToAGrantedOriginAndRefusesEveryOtherLoopbackPort)
{
    // Covers the page server's port only; the agent listens on the same loopback address at
    // another port.
    const uint64_t grant = grants.add(page.url("/index.html"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get(page.url("/index.html")), 200u);
    EXPECT_EQ(page.count("/index.html"), 1);
    const std::string port = std::to_string(agent.port());
    EXPECT_EQ(get(agent.url("/RebootPlay")), 0u);
    EXPECT_EQ(get("http://localhost:" + port + "/RebootPlay"), 0u) << "a name for loopback";
    grants.remove(grant);
    // Without a new session the next request could travel over the connection made while the grant
    // still held.
    freshSession();
    EXPECT_EQ(get(page.url("/index.html")), 0u) << "the page's grant is gone";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(agent.requests().size(), 0u);
    // Still 1: the request after the grant's removal never reached the server.
    EXPECT_EQ(page.count("/index.html"), 1);
    EXPECT_NE(log.find(" : Web connection refused (loopback): 127.0.0.1:" + port), std::string::npos) << log;
    // The log names the host as the client asked for it, not the address it resolved to.
    EXPECT_NE(log.find(" : Web connection refused (loopback): localhost:" + port), std::string::npos) << log;
}

// Raw sockets are used because libsoup would not send such bytes.
TEST_F(WebGuardProxyTest, MalformedHandshakesAreDroppedAndTheProxyGoesOn)
{
    // Needed by the last line, where a proper request must still pass through the same proxy.
    grants.add(page.url("/index.html"));
    const std::vector<std::string> handshakes = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",                                         // not SOCKS at all
        std::string("\x05\x01\x02", 3),                                               // only user/password offered
        std::string("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x1f\x40", 13),      // BIND, not CONNECT
        std::string("\x05\x01\x00\x05\x01\x00\x09", 7),                               // an unknown address type
        std::string("\x05\x01\x00\x05\x01\x00\x03\x00\x00\x50", 10),                  // an empty host name
    };
    for (const std::string& bytes : handshakes) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(proxy.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The proxy may close early; MSG_NOSIGNAL turns a write to a closed connection into an
        // error instead of a signal that ends the test program.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // The proxy answers what it can and closes: the read ends.
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char reply[64];
        ssize_t got = 0, total = 0;
        // recv gives 0 when the proxy closes in order and -1 on a timeout or reset, so the final
        // value of `got` tells these apart.
        while ((got = recv(fd, reply, sizeof reply, 0)) > 0)
            total += got;
        EXPECT_EQ(got, 0) << "closed, not timed out: " << testing::PrintToString(bytes);
        // At most a 2-byte method answer and a 10-byte reply with an IPv4 address.
        EXPECT_LE(total, 12);
        close(fd);
    }
    EXPECT_EQ(get(page.url("/index.html")), 200u);
}

TEST(Socks5Request, MessagesCutShortAskForMore)
{
    // Four fixed bytes, one length byte (9), nine letters and two port bytes make 16; 1f 40 is 31
    // * 256 + 64 = 8000.
    const std::string request("\x05\x01\x00\x03\x09localhost\x1f\x40", 16);
    size_t used = 0;
    Socks5Request::Connect connect;
    // Tries each prefix from 0 to 15 bytes, so a cut inside the header, the name or the port is
    // covered. The full size is left to the check after the loop.
    for (size_t size = 0; size < request.size(); ++size)
        EXPECT_EQ(Socks5Request::parseConnect(reinterpret_cast<const uint8_t*>(request.data()), size, used, connect),
                  Socks5Request::Status::NeedMore)
            << size;
    ASSERT_EQ(Socks5Request::parseConnect(reinterpret_cast<const uint8_t*>(request.data()), request.size(), used, connect),
              Socks5Request::Status::Done);
    EXPECT_EQ(used, request.size());
    EXPECT_EQ(connect.host, "localhost");
    // False for a name, which still has to be resolved; the IPv6 request below gives true.
    EXPECT_FALSE(connect.literal);
    EXPECT_EQ(connect.port, 8000);
    // Type 4 carries 16 address bytes, so the length is 4 + 16 + 2 = 22. Fifteen zeros and a 1
    // must come out in the short form "::1".
    const std::string v6("\x05\x01\x00\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\x00\x50", 22);
    ASSERT_EQ(Socks5Request::parseConnect(reinterpret_cast<const uint8_t*>(v6.data()), v6.size(), used, connect),
              Socks5Request::Status::Done);
    EXPECT_EQ(connect.host, "::1");
    EXPECT_TRUE(connect.literal);
}

}  // namespace
