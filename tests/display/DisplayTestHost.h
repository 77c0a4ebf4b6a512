/*
 * Records the lines the display control reports and lets a test block until a given line has
 * appeared; a free function builds the monitor directories that EDID reading needs. Reports and
 * timer threads meet the test thread at one mutex, which guards the line list and the stop flag,
 * and one condition variable, which announces changes to both. The control must be attached before
 * it can raise callbacks, and the timers stopped before it is destroyed, because callbacks reach
 * it through a plain pointer.
 */
#pragma once
// The agent's side of the display control in the tests: collects the UI lines, hands each
// acknowledgement straight to the handlers and runs the CHECK_DISPLAY_DB timer on a thread of its own.

#include "control/CDisplayControl.h"
#include "control/IDisplayHost.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DisplayTestHost : public IDisplayHost {
public:
    ~DisplayTestHost() override { stopTimers(); }

    void attach(CDisplayControl& control) {
        m_control = &control;
        control.setHost(this);
    }
    // Call before the control is destroyed.
    void stopTimers() {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_cv.notify_all();
        // Joined without the lock, because a timer thread has to take m_lock again to leave its
        // wait. A second call, such as the one from the destructor, finds the list empty.
        for (std::thread& t : m_timers) t.join();
        m_timers.clear();
    }

    int sendUILine(const std::string& line) override {
        std::lock_guard lock(m_lock);
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        m_lines.push_back(text);
        m_cv.notify_all();
        return static_cast<int>(line.size()) + 1;
    }
    std::string deviceUUID() override { return "UUID-7"; }
    std::string managerIP() override { return "127.0.0.5"; }
    void deliverSerialAck() override { m_control->OnSerialAck(); }
    void setCheckDisplayDBTimer() override {
        std::lock_guard lock(m_lock);
        m_timers.emplace_back([this] {
            std::unique_lock lock(m_lock);
            if (m_cv.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_stopping; })) return;
            // Released before the callback: the control may report a line from it, and sendUILine
            // takes the same non-recursive mutex.
            lock.unlock();
            m_control->OnCheckDisplayDBTimer();
        });
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    size_t count(const std::string& line) const {
        std::lock_guard lock(m_lock);
        size_t n = 0;
        for (const std::string& l : m_lines) n += l == line;
        return n;
    }
    // Counts whole-line matches since the host was created, so a line that came before the call
    // satisfies it at once; a repeat needs `times` set to 2.
    bool waitForLine(const std::string& line, int timeoutMs, size_t times = 1) const {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (const std::string& l : m_lines) n += l == line;
            return n >= times;
        });
    }

private:
    CDisplayControl* m_control = nullptr;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<std::thread> m_timers;
    bool m_stopping = false;
};

// A DRM connector below <sysRoot>/sys/class/drm whose EDID announces `name` in its second descriptor.
inline void writeMonitorFixture(const std::string& sysRoot, const std::string& connector, const std::string& name,
                                const std::string& status = "connected") {
    std::string dir = sysRoot + "/sys/class/drm/" + connector;
    std::string cmd = "mkdir -p '" + dir + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    std::ofstream(dir + "/status") << status << "\n";
    std::ofstream(dir + "/enabled") << "enabled\n";
    std::string edid(128, '\0');
    const char header[] = {0, '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', 0};
    edid.replace(0, 8, header, 8);
    edid[54] = 0x3a;  // a timing descriptor first
    edid[55] = 0x01;
    // Descriptors are 18 bytes long and start at 54, so the second starts at 72, with its tag at
    // 72 + 3 and its text at 72 + 5.
    edid[75] = '\xfc';
    std::string text = name.substr(0, 13);
    // A name that fills all 13 bytes has no terminator; "LM55TEST1" gets its line feed at 77 + 9 =
    // 86.
    if (text.size() < 13) text += '\n';
    edid.replace(77, text.size(), text);
    std::ofstream(dir + "/edid", std::ios::binary) << edid;
}
