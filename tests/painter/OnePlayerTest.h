#pragma once
// The fixture of a test of one real player: its installation, a fake channel manager, the
// screen's pixels and waits on the player's log and status lines.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

// Xlib after GoogleTest: its macros (None, Status) clash with names there.
#include "ShowHarness.h"

namespace painter_test {

// A test of one real player (m_player, started by the test) with a fake channel manager and the
// screen's pixels; the player's log is printed when the test fails.
class OnePlayerTest : public testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && m_player) std::cerr << "---- player log ----\n" << m_player->log() << "\n";
    }
    // Status lines of that kind whose fields end so (the entry's and the canvas's, and the channel).
    std::vector<Received> waitStatus(const std::string& kind, const std::string& fields, size_t count = 1,
                                     std::chrono::milliseconds limit = 15s) {
        return m_manager.waitFor(
            [&](const Received& r) { return r.text.rfind("CHANNEL|" + kind + "|", 0) == 0 && r.text.ends_with(fields); },
            count, limit);
    }
    // Whether the player logs `text` after position `from` of its log within `limit`.
    bool logged(const std::string& text, size_t from = 0, std::chrono::milliseconds limit = 10s) {
        return m_player->waitForLog(text, limit, from) != std::string::npos;
    }
    // The position in the log up to which the player has logged.
    size_t mark() { return m_player->log().size(); }

    // The installation first: the fake windows listen in its folder.
    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    ScreenPixels m_screen;
    std::unique_ptr<Player> m_player;
};

}  // namespace painter_test
