#pragma once
// A browser without WebKit for the zone tests: it records what the zone asks and loads a page
// only when the test says how the load went.

#include "WebBrowser.h"

#include <string>
#include <vector>

class FakeBrowser : public WebBrowser {
public:
    // What the test sees of every browser a zone makes.
    struct Record {
        std::vector<std::string> navigations;
        std::vector<std::string> siteFolders;  // the one given with each navigation
        std::vector<double> zooms;
        std::vector<std::string> scripts;
        int stops = 0;
        int reloads = 0;
        bool busy = false;
        bool refuse = false;          // navigate() answers false
        bool stopSettles = true;      // stop() ends the load at once
        Events events;
        bool alive = false;
    };

    explicit FakeBrowser(Record& record) : m_record(record) { m_record.alive = true; }
    ~FakeBrowser() override { m_record.alive = false; m_record.events = {}; }

    static Factory factory(Record& record)
    {
        return [&record](const Options&) { return std::make_unique<FakeBrowser>(record); };
    }

    GtkWidget* widget() override { return nullptr; }
    void setEvents(Events events) override { m_record.events = std::move(events); }
    bool navigate(const std::string& address, const std::string& siteFolder) override
    {
        if (m_record.refuse)
            return false;
        m_record.navigations.push_back(address);
        m_record.siteFolders.push_back(siteFolder);
        m_record.busy = true;
        return true;
    }
    void stop() override
    {
        ++m_record.stops;
        if (m_record.stopSettles)
            m_record.busy = false;
    }
    void reload() override { ++m_record.reloads; }
    bool busy() const override { return m_record.busy; }
    void setZoom(double level) override { m_record.zooms.push_back(level); }
    void runScript(const std::string& script) override { m_record.scripts.push_back(script); }

private:
    Record& m_record;
};
