#pragma once
// A Flash control without an engine for the zone tests: it records each call as a text
// ("load:<path>", "rewind", "play", "stop", "scale:<mode>", "bg:<rrggbb>").

#include "FlashControl.h"

#include <cstdio>
#include <string>
#include <vector>

class FakeFlash : public FlashControl {
public:
    struct Record {
        std::vector<std::string> calls;
        std::vector<bool> made;  // the transparency of each control a zone made
        bool refuseLoads = false;
    };

    explicit FakeFlash(Record& record) : m_record(record) {}

    static Factory factory(Record& record)
    {
        return [&record](bool transparent) {
            record.made.push_back(transparent);
            return std::make_unique<FakeFlash>(record);
        };
    }

    GtkWidget* widget() override { return nullptr; }
    void setBackgroundColor(uint32_t rgb) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "bg:%06x", rgb);
        m_record.calls.push_back(text);
    }
    void setScale(const std::string& mode) override { m_record.calls.push_back("scale:" + mode); }
    bool loadMovie(const std::string& path) override
    {
        if (m_record.refuseLoads)
            return false;
        m_record.calls.push_back("load:" + path);
        return true;
    }
    void rewind() override { m_record.calls.push_back("rewind"); }
    void play() override { m_record.calls.push_back("play"); }
    void stopPlay() override { m_record.calls.push_back("stop"); }

private:
    Record& m_record;
};
