// The RSS zone against a feed server inside the test: titles of RSS 2.0, RSS 1.0 and Atom feeds
// joined by the delimiter, "Not Connected" until a read worked, the open check, reloads that lay
// the zone out only when the text changed, refused bodies, redirects towards this PC and cut
// replies, and a zone closed mid-read.
#include "CRSSViewer.h"
#include "DocumentRecords.h"
#include "FakeHttpServer.h"
#include "FeedParser.h"
#include "RawHttpServer.h"
#include "VirtualClock.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The parser tests hand documents straight to FeedParser::parse and compare the joined titles and
// the loaded flag, while the zone tests run CRSSViewer against HTTP servers inside the process.
// Two kinds of time meet in the zone tests: replies arrive in real time, which runUntil waits for,
// but reloads and the open check come due only when the virtual clock is advanced. A test that
// depends on a finished read therefore waits for it before it moves the clock. The small string
// helpers build the feeds, and the fixture keeps regions and viewers alive for the whole test.
std::string rss2(const std::vector<std::string>& titles)
{
    std::string items;
    for (const std::string& t : titles)
        items += "<item><title>" + t + "</title><link>http://x/</link></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel</title>" + items + "</channel></rss>";
}

TEST(FeedParser, TitlesOfEachFeedKind)
{
    // The flag and the text are separate answers. Well-formed XML whose root is no feed gives
    // loaded true with an empty text, whereas broken XML or a document that declares its own
    // entities gives loaded false.
    struct Case {
        const char* name;
        std::string document;
        std::string text;
        bool loaded;
    } cases[] = {
        {"rss 2.0", rss2({"A", "B", "C"}), "A | B | C", true},
        {"rss 1.0",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
         "<channel><title>Not an item</title></channel><item><title>One</title></item><item><title>Two</title></item>"
         "</rdf:RDF>",
         "One | Two", true},
        {"atom, items ignored",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Feed</title><item><title>No</title></item>"
         "<entry><title type=\"html\">&lt;b&gt;Bold&lt;/b&gt;</title></entry><entry><title>Next</title></entry></feed>",
         "Bold | Next", true},
        {"item without title", rss2({"A"}).replace(rss2({"A"}).find("<item>"), 6, "<item><link/></item><item>"), "A",
         true},
        {"titles on one line", rss2({"\n  Two\n\tlines  \n"}), "Two lines", true},
        {"other root", "<html><item><title>A</title></item></html>", "", true},
        {"not xml", "<rss><channel>", "", false},
        {"entities refused",
         "<!DOCTYPE rss [<!ENTITY x \"boom\">]><rss><channel><item><title>&x;</title></item></channel></rss>", "",
         false},
    };
    for (const Case& c : cases) {
        FeedParser::Result result = FeedParser::parse(c.document, " | ");
        EXPECT_EQ(result.loaded, c.loaded) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
    // The delimiter is put between titles as it is, so an empty one runs them together.
    EXPECT_EQ(FeedParser::parse(rss2({"A", "B"}), "").text, "AB");
}

// The prefix is passed with its colon, because it goes straight before each element name. For the
// namespace declaration the colon is cut off: "a:" gives <a:feed xmlns:a="...">, and an empty
// prefix gives a default xmlns.
std::string atom(const std::string& entries, const std::string& prefix = "")
{
    const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    return "<" + prefix + "feed " + ns + "=\"http://www.w3.org/2005/Atom\">" + entries + "</" + prefix + "feed>";
}

// The text goes in unescaped, so the caller decides how many layers of escaping the title has:
// &lt;b&gt; arrives as the characters <b>, while a plain <b> becomes a child element.
std::string atomTitle(const std::string& attributes, const std::string& text)
{
    return atom("<entry><title " + attributes + ">" + text + "</title></entry>");
}

// The base64 alphabet has no character that is special in XML, so the result can stand in a title
// without escaping. GLib allocates the buffer, hence the copy before g_free.
std::string base64(const std::string& text)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string result(encoded);
    g_free(encoded);
    return result;
}

// The byte count from g_convert is needed because UTF-16 and UTF-32 text contains zero bytes, at
// which a string built from the pointer alone would end. The text must be expressible in the
// target charset.
std::string encoded(const std::string& utf8, const char* charset)
{
    gsize written = 0;
    gchar* bytes = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), charset, "UTF-8", nullptr, &written, nullptr);
    std::string result(bytes, written);
    g_free(bytes);
    return result;
}

// Feeds as they come from real servers: titles written as HTML, escaped or in base64, HTML entity
// names, prefixed elements and titles of other namespaces, charsets named only by the server or
// by no one, a blank before the declaration. Each is read as a person reads its titles; what is
// no feed is still refused.
TEST(FeedParser, TitlesAsPeopleReadThem)
{
    // XML itself defines only five entity names, and &hellip; or &nbsp; are not among them. They
    // also stand in the channel title and the descriptions, which are not shown, because one
    // unresolved name anywhere would keep the whole document from loading.
    const std::string rssItems = "<rss version=\"2.0\"><channel><title>Channel &hellip;</title><description>A&nbsp;B"
                                 "</description><item><title>Wait&hellip; &eacute;t&eacute;</title><description>"
                                 "x&nbsp;&copy;&mdash;</description></item></channel></rss>";
    // Rows that stop after the text expect a loaded feed sent as text/xml. HTML titles are
    // unescaped twice: &amp;#8217; becomes &#8217; through XML and then a curly apostrophe through
    // HTML, but a text title stops after the first step, so &amp;amp; shows as &amp;. Where a row
    // calls replace(19, 0, ...), offset 19 is the end of <?xml version="1.0", so the encoding
    // lands just before the closing ?>. The "bytes" row gives its length, 9, since its first byte
    // is zero.
    struct Case {
        const char* name;
        std::string document;
        std::string text;
        bool loaded = true;
        std::string contentType = "text/xml";
    } cases[] = {
        {"html title", atomTitle("type=\"html\"", "Example &lt;b&gt;Atom&lt;/b&gt;"), "Example Atom"},
        {"html references", atomTitle("type=\"html\"", "Don&amp;#8217;t panic &amp;#8211; it&amp;#8217;s fine"),
         "Don\u2019t panic \u2013 it\u2019s fine"},
        {"html entity", atomTitle("type=\"html\"", "Tom &amp;amp; Jerry &amp;hellip;"), "Tom & Jerry \u2026"},
        {"html breaks and blanks", atomTitle("type=\"html\"", "\n One&lt;br&gt;two &lt;p&gt;three&lt;/p&gt;  "),
         "One two three"},
        {"html script dropped", atomTitle("type=\"html\"", "A&lt;script&gt;alert(1)&lt;/script&gt;B"), "AB"},
        {"atom 0.3 escaped", atomTitle("mode=\"escaped\" type=\"text/html\"", "Example &lt;b&gt;Atom&lt;/b&gt;"),
         "Example Atom"},
        {"atom 0.3 escaped, no type", atomTitle("mode=\"escaped\"", "Example &lt;i&gt;Atom&lt;/i&gt;"), "Example Atom"},
        {"atom 0.3 inline html", atomTitle("type=\"text/html\"", "Example <b>Atom</b>"), "Example Atom"},
        {"atom 0.3 base64 html", atomTitle("mode=\"base64\" type=\"text/html\"", base64("Example <b>Atom</b>")),
         "Example Atom"},
        {"atom 0.3 base64 text", atomTitle("mode=\"base64\" type=\"text/plain\"", base64("Caf\u00e9 <3")),
         "Caf\u00e9 <3"},
        {"base64 not text", atomTitle("mode=\"base64\"", base64("\xff\xfe A")), "\ufffd\ufffd A"},
        {"xhtml title",
         atomTitle("type=\"xhtml\"", "<div xmlns=\"http://www.w3.org/1999/xhtml\">Example <b>Atom</b></div>"),
         "Example Atom"},
        {"text title keeps its signs", atomTitle("type=\"text\"", "a &lt;b&gt; &amp;amp; c"), "a <b> &amp; c"},
        {"html entity names", rssItems, "Wait\u2026 \u00e9t\u00e9"},
        {"entity names in CDATA stay", rss2({"<![CDATA[&nbsp;raw]]>"}), "&nbsp;raw"},
        {"unknown entity name", rss2({"A &bogus; B"}), "", false},
        {"prefixed items", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                           "xmlns:rss=\"http://purl.org/rss/1.0/\"><rss:channel><rss:title>No</rss:title></rss:channel>"
                           "<rss:item><rss:title>One</rss:title></rss:item><rss:item><rss:title>Two</rss:title>"
                           "</rss:item></rdf:RDF>",
         "One | Two"},
        {"prefixed root", atom("<a:entry><a:title>A</a:title></a:entry><a:entry><a:title>B</a:title></a:entry>", "a:"),
         "A | B"},
        {"other namespaces' titles",
         "<rss xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
         "<channel><item><media:title>Short</media:title><itunes:title>Short</itunes:title>"
         "<title>Episode 12: Short</title></item><item><media:title>Only media</media:title></item>"
         "<item><title>Next</title></item></channel></rss>",
         "Episode 12: Short | Next"},
        {"atom entry of another namespace", atom("<x:entry xmlns:x=\"urn:x\"><x:title>X</x:title></x:entry>"
                                                 "<entry><title>Own</title></entry>"),
         "Own"},
        {"charset from the header", "<rss><channel><item><title>Caf\xe9 \x93quoted\x94</title></item></channel></rss>",
         "Caf\u00e9 \u201cquoted\u201d", true, "application/rss+xml; charset=\"windows-1252\""},
        {"declared encoding before the header", rss2({"Caf\u00e9"}).replace(19, 0, " encoding=\"utf-8\""),
         "Caf\u00e9", true, "text/xml; charset=iso-8859-1"},
        {"declared latin-1", encoded(rss2({"Caf\u00e9"}).replace(19, 0, " encoding=\"ISO-8859-1\""), "ISO-8859-1"),
         "Caf\u00e9"},
        {"undeclared shift_jis", encoded(rss2({"\u65e5\u672c\u8a9e\u306e\u30cb\u30e5\u30fc\u30b9"}), "SHIFT_JIS"),
         "\u65e5\u672c\u8a9e\u306e\u30cb\u30e5\u30fc\u30b9"},
        {"utf-32 without a mark", encoded(rss2({"\u00dcber"}), "UTF-32LE"), "\u00dcber"},
        {"utf-32 with a mark", encoded("\ufeff" + rss2({"\u00dcber"}).replace(19, 0, " encoding=\"UTF-32\""), "UTF-32BE"),
         "\u00dcber"},
        {"utf-16 with a mark", encoded("\ufeff" + rss2({"\u00dcber"}), "UTF-16LE"), "\u00dcber"},
        {"blank before the declaration", "\r\n  " + rss2({"A"}), "A"},
        {"plain text", "Service unavailable &nbsp;", "", false},
        {"html page", "<!DOCTYPE html><html><body><p>Not a feed<br></body></html>", "", false},
        {"bytes", std::string("\x00\x01\x02\xff<rss>", 9), "", false},
    };
    for (const Case& c : cases) {
        // The content type's charset counts only when the document names no encoding. In the row
        // with both, the bytes are UTF-8 and the header says iso-8859-1; had the header won, the
        // accented letter would come out as two characters.
        FeedParser::Result result = FeedParser::parse(c.document, " | ", c.contentType);
        EXPECT_EQ(result.loaded, c.loaded) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
    // The root is reported as written, prefix included, though the titles are found by namespace.
    EXPECT_EQ(FeedParser::parse(atom("<a:entry><a:title>A</a:title></a:entry>", "a:"), "").root, "a:feed");
}

class FeedZone : public testing::Test {
protected:
    CRSSViewer& zone(const std::string& path, uint32_t refTime = 60, int speed = 5, const char* delimiter = "[ | ]")
    {
        stRSSContent c;
        // A path that begins with "http" is taken as a complete URL, which lets a zone read from a
        // server other than the fixture's own.
        c.url = path.rfind("http", 0) == 0 ? path : server.url(path);
        c.delimiter = delimiter;
        c.refTime = refTime;
        c.duration = 600;
        c.effect = EFFECT_GOLEFT;
        c.speed = static_cast<uint8_t>(speed);
        c.fontSize = 30;
        c.font = "DejaVu Sans";
        auto region = std::make_unique<stRegion>();
        region->type = ZONE_RSS;
        region->ptrContent = ContentList::make(ContentKind::RSS, 1);
        region->ptrContent.records<stRSSContent>()[0] = c;
        region->nContent = 1;
        auto viewer = std::make_unique<CRSSViewer>(host);
        EXPECT_TRUE(viewer->Create({0, 0, 800, 60}));
        EXPECT_TRUE(viewer->Init(region.get(), 1.0));
        regions.push_back(std::move(region));
        viewers.push_back(std::move(viewer));
        // The reference stays valid while more zones are added: a growing vector moves the
        // unique_ptrs, not the viewers they own.
        return *viewers.back();
    }
    static std::string line(const CRSSViewer& v) { return v.lines().empty() ? "<none>" : v.lines()[0]; }

    FakeHttpServer server;
    VirtualClock clock;
    // Holds a reference to the clock, so it must be declared after it. The viewers come last and
    // are destroyed before the host they were built on.
    VirtualZoneHost host{clock};
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CRSSViewer>> viewers;
};

TEST_F(FeedZone, ShowsTheTitlesOnceReadAndNotConnectedUntilThen)
{
    server.answer("/news.xml", {200, rss2({"A", "B", "C"})});
    testing::internal::CaptureStderr();
    CRSSViewer& viewer = zone("/news.xml");
    // The main loop has not run since the zone was created, so this is the text before any reply
    // is handled.
    EXPECT_EQ(line(viewer), "Not Connected");
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return viewer.opened() && !viewer.reading(); }));
    // The brackets of the delimiter "[ | ]" are not shown, only what stands between them. That
    // makes "A | B | C" nine characters long, the length expected in the log below.
    EXPECT_EQ(line(viewer), "A | B | C");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("XML rootEle : rss"), std::string::npos);
    EXPECT_NE(log.find("RSS string length : 9, return:1, (cx,cy)=("), std::string::npos) << log;
    // An ASSERT, because the next line reads the first element. One request also shows that the
    // zone did not read the feed twice.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The open check finds the feed read and leaves the text.
    clock.advance(CRSSViewer::kOpenCheckMs);
    EXPECT_EQ(line(viewer), "A | B | C");
}

// The charset of the reply's Content-Type reaches the parser: a windows-1252 feed that names no
// encoding, and a feed with an HTML entity name, are shown.
TEST_F(FeedZone, TheServersCharsetAndEntityNamesAreRead)
{
    // The literal is split after \x93 because A is a hexadecimal digit and would otherwise be
    // taken into the escape. rss2 writes a declaration without an encoding, so only the header can
    // tell what these bytes mean.
    server.answer("/cp1252.xml", {200, rss2({"Caf\xe9 \x93" "A\x94"}), "text/xml; charset=windows-1252"});
    server.answer("/nbsp.xml", {200, rss2({"A&nbsp;B"}), "application/rss+xml"});
    CRSSViewer& cp1252 = zone("/cp1252.xml");
    CRSSViewer& nbsp = zone("/nbsp.xml");
    ASSERT_TRUE(FakeHttpServer::runUntil(
        [&] { return cp1252.opened() && nbsp.opened() && !cp1252.reading() && !nbsp.reading(); }));
    EXPECT_EQ(line(cp1252), "Caf\u00e9 \u201cA\u201d");
    // The no-break space stays U+00A0 and is not turned into an ordinary blank.
    EXPECT_EQ(line(nbsp), "A\u00a0B");
}

TEST_F(FeedZone, FeedsThatCannotBeReadKeepNotConnectedThenEmpty)
{
    std::string huge = rss2({"X"});
    // Blanks before <channel> leave the document well formed, so its size is the only reason to
    // refuse it: 5 MB against the limit of 4 MB named in the log.
    huge.insert(huge.find("<channel>"), std::string(5 * 1024 * 1024, ' '));
    server.answer("/bad.xml", {200, "<rss><channel><item>"});
    server.answer("/huge.xml", {200, huge});
    // The body is a good feed, so that only the status 500 can make this read fail.
    server.answer("/gone.xml", {500, rss2({"A"})});
    testing::internal::CaptureStderr();
    std::vector<CRSSViewer*> zones = {&zone("/bad.xml"), &zone("/huge.xml"), &zone("/gone.xml"), &zone(""),
                                      &zone("file:///etc/hostname")};
    // None of these zones will ever be open, so the wait is for the end of reading alone.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] {
        for (CRSSViewer* z : zones)
            if (z->reading())
                return false;
        return true;
    }));
    for (CRSSViewer* z : zones) {
        EXPECT_EQ(line(*z), "Not Connected");
        EXPECT_FALSE(z->opened());
    }
    // The open check empties a zone whose feed has not been read, where it would leave the titles
    // of one that has.
    clock.advance(CRSSViewer::kOpenCheckMs);
    for (CRSSViewer* z : zones)
        EXPECT_EQ(line(*z), "");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("LoadXml Failed!"), std::string::npos);
    EXPECT_NE(log.find("the feed is larger than 4 MB"), std::string::npos);
    EXPECT_NE(log.find("tmID == m_tmIsOpened"), std::string::npos);
}

// A feed server's redirect to a service of this PC (the agent's UI port) reaches nothing, and a
// feed that comes only in part is not read: each zone says "Not Connected". The part that comes is
// a whole document, so that a zone that parsed it would show its titles.
TEST_F(FeedZone, RedirectsTowardsThisPCAndCutFeedsAreFailedReads)
{
    RawHttpServer agent;
    RawHttpServer raw;
    const std::string feed = rss2({"Half", "Read"});
    // The header announces 40 bytes more than are sent, so the reply is incomplete although the
    // XML in it is whole.
    const std::string promised = "Content-Length: " + std::to_string(feed.size() + 40) + "\r\n";
    // The whole document in a chunk announced 40 bytes longer.
    char chunkSize[16];
    // Chunk sizes are written in hexadecimal: a feed of 216 bytes would be announced as 256, that
    // is "100".
    std::snprintf(chunkSize, sizeof chunkSize, "%zx\r\n", feed.size() + 40);
    raw.answer("/cut.xml", {RawHttpServer::reply(promised, feed)});
    raw.answer("/chunked.xml", {RawHttpServer::reply("Transfer-Encoding: chunked\r\n", chunkSize + feed)});
    // Sends the same bytes as /cut.xml but does not end the reply, so this read ends by the time
    // limit, and the log must name that different reason.
    raw.answer("/stall.xml", {RawHttpServer::reply(promised, feed), RawHttpServer::Then::Stall});
    const std::string agentUrl = "http://127.0.0.1:" + std::to_string(agent.port());
    server.redirect("/moved.xml", 302, agentUrl + "/RebootPlay");
    server.redirect("/named.xml", 301, "http://localhost:" + std::to_string(agent.port()) + "/");
    // Shortens the wait for the stalled reply to one second. It is set before the zones are
    // created, as they start reading at once.
    setenv("VITREL_TEST_HTTP_TIME_LIMIT_MS", "1000", 1);
    testing::internal::CaptureStderr();
    std::vector<CRSSViewer*> zones = {&zone("/moved.xml"), &zone("/named.xml"), &zone(raw.url("/cut.xml")),
                                      &zone(raw.url("/chunked.xml")), &zone(raw.url("/stall.xml"))};
    // The result is kept and asserted later, because a failing ASSERT leaves the test at once, and
    // the variable and the stderr capture would then carry over into the tests that follow.
    const bool ended = FakeHttpServer::runUntil([&] {
        for (CRSSViewer* z : zones)
            if (z->reading())
                return false;
        return true;
    });
    unsetenv("VITREL_TEST_HTTP_TIME_LIMIT_MS");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    for (CRSSViewer* z : zones) {
        EXPECT_EQ(line(*z), "Not Connected");
        EXPECT_FALSE(z->opened());
    }
    EXPECT_EQ(agent.connections(), 0);
    EXPECT_NE(log.find("/moved.xml was not read: the redirect to " + agentUrl + "/RebootPlay is refused: a loopback address"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("/cut.xml was not read: the reply was cut"), std::string::npos) << log;
    EXPECT_NE(log.find("/stall.xml was not read: no whole reply within the time limit"), std::string::npos) << log;
}

TEST_F(FeedZone, ReloadsLayOutOnlyAChangedText)
{
    std::vector<std::string> titles = {"A", "B"};
    // The handler holds titles by reference, so changing the vector below changes the next reply.
    server.answerWith("/news.xml", [&](const FakeHttpServer::Request&, int) {
        return FakeHttpServer::Answer{200, rss2(titles)};
    });
    // refTime is in seconds: 30 here matches the steps of 30000 ms by which the clock is advanced.
    CRSSViewer& viewer = zone("/news.xml", 30);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return viewer.opened() && !viewer.reading(); }));
    ASSERT_TRUE(viewer.Play());
    const int layouts = viewer.layouts();
    // The same feed: read again, nothing laid out.
    clock.advance(30000);
    // The request count is part of the condition because reading() is also false before the reload
    // has begun, and the wait could then end too early.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/news.xml") == 2 && !viewer.reading(); }));
    EXPECT_EQ(viewer.layouts(), layouts);
    EXPECT_TRUE(viewer.flowing());
    // A changed feed: the new text, laid out once.
    titles = {"A", "B", "New"};
    clock.advance(30000);
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return line(viewer) == "A | B | New"; }));
    // Exactly one more than before the reloads, so the unchanged feed cost no layout and the
    // changed one cost a single layout.
    EXPECT_EQ(viewer.layouts(), layouts + 1);
    EXPECT_TRUE(viewer.flowing());
    // A failed reload keeps the text.
    server.answer("/news.xml", {404, ""});
    server.answerWith("/news.xml", nullptr);
    clock.advance(30000);
    // The fourth request follows the first read, the unchanged reload and the changed one.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/news.xml") == 4 && !viewer.reading(); }));
    EXPECT_EQ(line(viewer), "A | B | New");
}

TEST_F(FeedZone, AZoneClosedWhileReadingDropsTheAnswer)
{
    // The last argument holds the reply back until server.release(), which keeps the zone in the
    // middle of its read.
    server.answer("/slow.xml", {200, rss2({"Late"}), "text/xml", true});
    CRSSViewer& viewer = zone("/slow.xml");
    // Waiting for the request to reach the server makes sure that the zone is closed during a read
    // and not before it.
    ASSERT_TRUE(FakeHttpServer::runUntil([&] { return server.count("/slow.xml") == 1; }));
    viewer.CloseZone();
    // The viewer is destroyed before the reply is let go, so a callback that still pointed to it
    // would touch freed memory.
    viewers.clear();
    server.release();
    // The answer arrives for nobody.
    FakeHttpServer::runUntil([] { return false; }, 300);
    // No zone is left to look at: the test passes if the 300 ms of main loop above go by without a
    // crash.
    SUCCEED();
}

TEST_F(FeedZone, SpeedSetsThePeriodAndFastSpeedsAreClamped)
{
    server.answer("/n.xml", {200, rss2({"A"})});
    // The expected periods fit 110 - 10 x speed milliseconds per pixel: speed 1 gives 100 and
    // speed 10 gives 10.
    EXPECT_DOUBLE_EQ(zone("/n.xml", 60, 1).pixelsPerMs(), 1.0 / 100);
    EXPECT_DOUBLE_EQ(zone("/n.xml", 60, 10).pixelsPerMs(), 1.0 / 10);
    testing::internal::CaptureStderr();
    // Speed 12 would give 110 - 120 = -10 ms, a period that cannot be used, so the zone scrolls at
    // the 10 ms of speed 10 and logs the change.
    EXPECT_DOUBLE_EQ(zone("/n.xml", 60, 12).pixelsPerMs(), 1.0 / 10);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" : RSS speed 12 gives a scroll period of -10 ms: 10 ms is used"),
              std::string::npos);
    // refTime 0: no reloads.
    testing::internal::CaptureStderr();
    // The capture starts before the zone exists, so the message is caught whether creating or
    // playing the zone writes it.
    CRSSViewer& still = zone("/n.xml", 0);
    still.Play();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" : a text RSS has no duration for updating!"),
              std::string::npos);
}

}  // namespace
