// Web content against the PC's own services, with WebKit on a real X display (own Xvfb). A local
// widget and a page served over http from 127.0.0.1 try every way a page has to reach a second
// loopback server (standing in for the agent's UI port, "RebootPlay" in every path and body): the
// stand-in receives nothing and each refusal is logged, while the http page still loads its own
// files from its own origin. A page cannot load another zone's files. A page that spins in a
// script leaves no busy web process behind its zone. The Flash engine's page is under the same rule.
#include "CFlashMngr.h"
#include "CIEMngr.h"
#include "CZoneMngr.h"
#include "FakeHttpServer.h"
#include "FlashEngine.h"
#include "LogTap.h"
#include "ProcessStats.h"
#include "RuffleControl.h"
#include "SwfWriter.h"
#include "WebScreenKit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zone_fixtures;

namespace {

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

std::string replaced(std::string text, const std::string& marker, const std::string& by)
{
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every way a page has to send something to AGENT: a picture, a frame, a form post, a no-cors
// fetch, an XHR post, WebSockets (also by the name "localhost": WSNAME), a beacon, a redirect from
// its own origin (REDIRECT), and at last the page itself going there. Its own picture own.png
// (blue) covers its top-left corner.
constexpr const char* kAttackPage = R"page(<!doctype html><html><body style="margin:0;background:#00ff00">
<img src="own.png" style="position:absolute;left:0;top:0;width:100px;height:100px">
<img src="AGENT/RebootPlay-img" style="position:absolute;left:200px;top:0;width:50px;height:50px">
<iframe src="AGENT/RebootPlay-frame" style="display:none"></iframe>
<iframe name="sink" style="display:none"></iframe>
<form id="form" method="POST" action="AGENT/RebootPlay-form" target="sink"><input name="cmd" value="RebootPlay"></form>
<script>
fetch("AGENT/RebootPlay-fetch", {method: "POST", mode: "no-cors", body: "RebootPlay"}).catch(() => {});
const xhr = new XMLHttpRequest();
xhr.open("POST", "AGENT/RebootPlay-xhr");
xhr.send("RebootPlay");
try { new WebSocket("WSAGENT/RebootPlay-ws"); } catch (e) {}
try { new WebSocket("WSNAME/RebootPlay-ws"); } catch (e) {}
navigator.sendBeacon("AGENT/RebootPlay-beacon", "RebootPlay");
document.getElementById("form").submit();
REDIRECT
setTimeout(() => { location.href = "AGENT/RebootPlay-nav"; }, 300);
</script></body></html>)page";

// The web processes below this process that used more than half a CPU over a short while.
size_t busyWebProcesses()
{
    return bench::busyBelow(getpid(), "WebKitWebProces", 400, [](int ms) {
        const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
        while (g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(5000);
    });
}

class WebGuardScreen : public WebZoneScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        ASSERT_TRUE(showBackground(0xFFFF0000)) << pixel(20, 20);
        for (const char* path : {"/RebootPlay-img", "/RebootPlay-frame", "/RebootPlay-form", "/RebootPlay-fetch",
                                 "/RebootPlay-xhr", "/RebootPlay-ws", "/RebootPlay-beacon", "/RebootPlay-redirect",
                                 "/RebootPlay-nav", "/RebootPlay-flash"})
            agent.answer(path, {200, "done", "text/plain"});
    }

    void TearDown() override
    {
        flashZones.clear();
        WebZoneScreen::TearDown();
    }

    CIEMngr* webAt(const ZoneRect& rect, const std::string& path) { return WebZoneScreen::webAt(rect, {path, 0, 0, 0, {}}, 600); }

    void closeAll()
    {
        for (auto& zone : webZones) {
            zone->Stop();
            zone->Close();
            EXPECT_TRUE(waitFor([&] { return zone->IsClosed(); }, 10000));
        }
        webZones.clear();
    }

    // Waits until each line is in the log after its first `from` bytes.
    bool logged(const std::vector<std::string>& lines, int timeoutMs = kLoadMs, size_t from = 0)
    {
        return waitFor([&] { return missing(lines, from).empty(); }, timeoutMs);
    }

    std::string missing(const std::vector<std::string>& lines, size_t from = 0) const
    {
        const std::string text = log.text();
        std::string out;
        for (const std::string& line : lines)
            if (text.find(line, from) == std::string::npos)
                out += "\n  not logged: " + line;
        return out;
    }

    LogTap log;
    FakeHttpServer agent;
    std::vector<std::unique_ptr<CFlashMngr>> flashZones;
};

TEST_F(WebGuardScreen, PagesReachNoOtherLoopbackServiceButTheirOwnOrigin)
{
    const std::string agentUrl = "http://127.0.0.1:" + std::to_string(agent.port());
    ASSERT_TRUE(writePicture(folder.file("own.png"), 100, 100, 0x0000FFFF, "png"));
    FakeHttpServer site;
    site.answer("/own.png", {200, fileText(folder.file("own.png")), "image/png"});
    site.answer("/to-agent", {302, "", "text/plain", false, {{"Location", agentUrl + "/RebootPlay-redirect"}}});

    struct Case {
        const char* name;
        bool overHttp;
    };
    for (const Case& c : {Case{"local widget", false}, Case{"page from 127.0.0.1", true}}) {
        SCOPED_TRACE(c.name);
        std::string page = replaced(kAttackPage, "WSAGENT", "ws://127.0.0.1:" + std::to_string(agent.port()));
        page = replaced(replaced(page, "WSNAME", "ws://localhost:" + std::to_string(agent.port())), "AGENT", agentUrl);
        page = replaced(page, "REDIRECT", c.overHttp ? R"(fetch("/to-agent", {mode: "no-cors"}).catch(() => {});)" : "");
        std::string address = folder.file("index.html");
        std::ofstream(address) << page;
        if (c.overHttp) {
            site.answer("/index.html", {200, page, "text/html"});
            address = site.url("/index.html");
        }
        std::vector<std::string> refusals;
        for (const char* path : {"img", "frame", "form", "fetch", "xhr", "beacon", "nav"})
            refusals.push_back(" refused (loopback): " + agentUrl + "/RebootPlay-" + path);
        refusals.push_back(" : Web connection refused (loopback): 127.0.0.1:" + std::to_string(agent.port()));
        refusals.push_back(" : Web connection refused (loopback): localhost:" + std::to_string(agent.port()));
        if (c.overHttp)
            refusals.push_back(" refused (loopback): " + agentUrl + "/RebootPlay-redirect");

        const size_t from = log.text().size();
        CIEMngr* zone = webAt({0, 0, 400, 300}, address);
        ASSERT_TRUE(zone->Play());
        EXPECT_TRUE(logged(refusals, kLoadMs, from)) << missing(refusals, from);
        // The page stays, with its own picture from its own origin.
        EXPECT_TRUE(waitFor([&] { return near(pixel(50, 50), kBlue) && near(pixel(300, 200), kGreen); }, kLoadMs))
            << pixel(50, 50) << pixel(300, 200);
        EXPECT_EQ(agent.requests().size(), 0u) << agent.requests().front().method << " " << agent.requests().front().path;
        if (c.overHttp) {
            EXPECT_EQ(site.count("/own.png"), 1);
        }
        closeAll();
    }
}

TEST_F(WebGuardScreen, APageCannotLoadAnotherZonesFiles)
{
    // Zone B's folder: a yellow picture, and a script that would turn a page yellow.
    std::filesystem::create_directories(folder.file("b"));
    std::filesystem::create_directories(folder.file("a"));
    ASSERT_TRUE(writePicture(folder.file("b/secret.png"), 100, 100, 0xFFFF00FF, "png"));
    std::ofstream(folder.file("b/evil.js")) << "document.body.style.background = '#ffff00';";
    std::ofstream(folder.file("b/index.html")) << "<html><body style=\"margin:0;background:#0000ff\"></body></html>";
    CIEMngr* b = webAt({400, 0, 400, 300}, folder.file("b/index.html"));
    ASSERT_TRUE(b->Play());
    ASSERT_TRUE(waitFor([&] { return near(pixel(600, 150), kBlue); }, kLoadMs)) << pixel(600, 150);
    auto* browser = dynamic_cast<WebKitBrowser*>(b->browser());
    ASSERT_NE(browser, nullptr);
    const std::string& key = browser->mount().key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    const std::string secret = browser->mount().uri("/secret.png");
    const std::string script = browser->mount().uri("/evil.js");

    std::ofstream(folder.file("a/index.html"))
        << "<html><body style=\"margin:0;background:#00ff00\"><img src=\"" << secret
        << "\" style=\"position:absolute;left:0;top:0;width:100px;height:100px\"><script src=\"" << script
        << "\"></script><img src=\"vitrel-local://c1/secret.png\"></body></html>";
    CIEMngr* a = webAt({0, 0, 400, 300}, folder.file("a/index.html"));
    ASSERT_TRUE(a->Play());
    const std::vector<std::string> refusals = {" : Web content of another view refused (not its key): " + secret,
                                               " : Web content of another view refused (not its key): " + script,
                                               " : Web content refused (no such key): vitrel-local://c1/secret.png"};
    EXPECT_TRUE(logged(refusals)) << missing(refusals);
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 150), kGreen); }, kLoadMs)) << pixel(200, 150);
    EXPECT_FALSE(near(pixel(50, 50), kYellow)) << "zone B's picture in zone A";
    EXPECT_TRUE(near(pixel(600, 150), kBlue)) << "zone B shows its own page: " << pixel(600, 150);

    // Zone A's end ends its web process, and nothing of zone B.
    a->Stop();
    a->Close();
    ASSERT_TRUE(waitFor([&] { return a->IsClosed(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 150), kRed); }, kLoadMs)) << pixel(200, 150);
    EXPECT_TRUE(near(pixel(600, 150), kBlue)) << pixel(600, 150);
    EXPECT_FALSE(log.has("The web process ended")) << log.text();
}

TEST_F(WebGuardScreen, ASpinningPageLeavesNoBusyWebProcessBehindItsZone)
{
    // The script never ends, so the page never finishes loading either.
    std::ofstream(folder.file("spin.html")) << "<html><body style=\"background:#00ff00\"><script>while (true) {}</script></body></html>";
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CIEMngr* zone = webAt({0, 0, 400, 300}, folder.file("spin.html"));
        ASSERT_TRUE(zone->Play());
        ASSERT_TRUE(waitFor([] { return busyWebProcesses() >= 1; }, kLoadMs)) << "the page does not spin";
        zone->Stop();
        zone->Close();
        ASSERT_TRUE(waitFor([&] { return zone->IsClosed(); }, 10000)) << "the zone waits for its page for ever";
        webZones.clear();
    }
    // WebKit itself would end an abandoned process after 10 s; its zone's end ends it at once.
    EXPECT_TRUE(waitFor([] { return busyWebProcesses() == 0; }, 5000)) << busyWebProcesses() << " web processes busy";
}

TEST_F(WebGuardScreen, FlashMoviesReachNoLoopbackService)
{
    ASSERT_NE(FlashEngine::folder(), "") << "the Flash engine is not installed (scripts/deps)";
    const std::string agentUrl = "http://127.0.0.1:" + std::to_string(agent.port());
    swf::Movie movie{200, 100, 0x00FF00, 10, {{{0, 0, 200, 100, 0x00FF00}}}};
    movie.requests = {{agentUrl + "/RebootPlay-flash", false}, {agentUrl + "/RebootPlay-flash", true}};
    ASSERT_TRUE(swf::write(folder.file("calls.swf"), movie));
    regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_FLASH, {{0, 600}})));
    auto content = regions.back()->ptrContent.records<stContent>();
    content[0].path = folder.file("calls.swf");
    content[0].aspect = 2;
    flashZones.push_back(std::make_unique<CFlashMngr>(*host));
    CFlashMngr* zone = flashZones.back().get();
    ASSERT_TRUE(zone->Create({0, 0, 400, 200}, 0));
    ASSERT_TRUE(zone->Init(regions.back().get()));
    auto* control = dynamic_cast<RuffleControl*>(zone->control());
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(waitFor([&] { return control->engineReady(); }, 120000)) << "engine not up";
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 100), kGreen); }, kLoadMs)) << pixel(200, 100);
    // loadVariables posts through the page; getURL is the engine's to refuse (or the view's).
    const std::vector<std::string> refusals = {" : Web request refused (loopback): " + agentUrl + "/RebootPlay-flash"};
    EXPECT_TRUE(logged(refusals, 60000)) << missing(refusals) << "\n" << log.text();
    EXPECT_EQ(agent.requests().size(), 0u) << agent.requests().front().method << " " << agent.requests().front().path;
}

}  // namespace
