#pragma once
// Runs tests/display/display_set_sim.py: display sets on a pseudo-terminal whose link path
// stands in for the serial port, and a log of every byte the agent wrote to the line.

#include "platform/ChildProcess.h"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class DisplaySimulator {
public:
    // `options`: the simulator's options besides --link and --log (e.g. {"--ids", "1,25", "--split"}).
    explicit DisplaySimulator(const std::vector<std::string>& options = {}) {
        char tmpl[] = "/tmp/displaysim-XXXXXX";
        m_dir = g_mkdtemp(tmpl);
        m_link = m_dir + "/ttyDISPLAY";
        m_log = m_dir + "/line.log";
        const char* source = std::getenv("VITREL_SOURCE_DIR");
        std::vector<std::string> argv = {"python3", std::string(source ? source : ".") + "/tests/display/display_set_sim.py",
                                         "--link", m_link, "--log", m_log};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!m_child.start(argv)) throw std::runtime_error("display simulator not started: " + m_child.error());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (access(m_link.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("display simulator not ready");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~DisplaySimulator() {
        stop();
        std::string cmd = "rm -rf '" + m_dir + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }

    const std::string& linkPath() const { return m_link; }

    // Everything written to the line so far.
    std::string received() const {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t count(const std::string& text) const {
        std::string all = received();
        size_t n = 0;
        for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size())) ++n;
        return n;
    }
    // Waits until `text` has reached the line `times` times.
    bool waitForReceived(const std::string& text, int timeoutMs, size_t times = 1) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (count(text) < times) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Ends the simulator: the pseudo-terminal closes under the agent.
    void stop() {
        if (m_child.running()) m_child.terminate(std::chrono::milliseconds(2000));
    }

private:
    std::string m_dir, m_link, m_log;
    platform::ChildProcess m_child;
};
