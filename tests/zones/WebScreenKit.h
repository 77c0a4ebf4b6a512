#pragma once
// Web zones on the channel screen of ScreenKit: a fixture that makes CIEMngr zones of pages, one
// region each, keeps them until the test ends (before the screen goes), and a folder of the
// test's own for its pages.
#include "CIEMngr.h"
#include "DocumentRecords.h"
#include "ScreenKit.h"
#include "WebKitBrowser.h"
#include "ZoneFixtures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zone_fixtures {

class WebZoneScreen : public ChannelScreen {
protected:
    static constexpr int kLoadMs = 30000;

    // What a web content names beside its address.
    struct Page {
        std::string path;
        uint32_t scrollX = 0;
        uint32_t scrollY = 0;
        uint32_t zoom = 0;
        std::string siteFolder;  // a widget's folder
    };

    void TearDown() override
    {
        webZones.clear();
        ChannelScreen::TearDown();
    }

    // A web zone at `rect` that shows `page` for `seconds`, created and initialised.
    CIEMngr* webAt(const ZoneRect& rect, const Page& page, uint32_t seconds = 60)
    {
        regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_WEB, {{0, seconds}})));
        stContent& content = regions.back()->ptrContent.records<stContent>()[0];
        content.path = page.path;
        content.scrollX = page.scrollX;
        content.scrollY = page.scrollY;
        content.zoom = page.zoom;
        content.siteFolder = page.siteFolder;
        webZones.push_back(std::make_unique<CIEMngr>(*host));
        CIEMngr* zone = webZones.back().get();
        EXPECT_TRUE(zone->Create(rect));
        EXPECT_TRUE(zone->Init(regions.back().get()));
        return zone;
    }

    static bool loaded(CIEMngr* zone) { return zone->browser() && !zone->browser()->busy(); }

    TempFolder folder;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CIEMngr>> webZones;
};

}  // namespace zone_fixtures
