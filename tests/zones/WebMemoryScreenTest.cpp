// A page that grows without end, in a web zone on a real X display (own Xvfb), under a small memory
// limit for web processes (this binary sets it before its first view): WebKit ends the page's
// process at the limit, the zone loads the page once more, and when that ends too the zone stays
// empty.
#include "CIEMngr.h"
#include "LogTap.h"
#include "ScreenKit.h"
#include "WebContext.h"
#include "ZoneFixtures.h"

#include <fstream>

using namespace zone_fixtures;

namespace {

class WebMemoryScreen : public ChannelScreen {
protected:
    static void SetUpTestSuite()
    {
        ChannelScreen::SetUpTestSuite();
        WebContext::setMemoryLimit(300, 1.0);
    }
};

TEST_F(WebMemoryScreen, APageBeyondTheLimitIsLoadedOnceMoreThenLeftEmpty)
{
    LogTap log;
    TempFolder folder;
    // Some 80 MB more every 100 ms, each page of it written to, kept for good.
    std::ofstream(folder.file("grow.html"))
        << "<html><body style=\"background:#00ff00\"><script>const kept = [];"
           "setInterval(() => { for (let i = 0; i < 10; ++i) kept.push(new Float64Array(1 << 20).fill(1)); }, 100);"
           "</script></body></html>";
    stRegion region = mediaRegion(ZONE_WEB, {{0, 600}});
    region.ptrContent.records<stContent>()[0].path = folder.file("grow.html");
    CIEMngr zone(*host);
    ASSERT_TRUE(zone.Create({0, 0, 400, 300}));
    ASSERT_TRUE(zone.Init(&region));
    ASSERT_TRUE(zone.Play());
    EXPECT_TRUE(waitFor([&] { return log.has(" : The page crashed again and stays empty"); }, 120000)) << log.text();
    EXPECT_EQ(log.count(" : The web process ended (memory limit)"), 2u) << log.text();
    EXPECT_EQ(log.count(" : Loading the page again: "), 1u) << log.text();
    zone.Stop();
    zone.Close();
    EXPECT_TRUE(waitFor([&] { return zone.IsClosed(); }, 10000));
}

}  // namespace
