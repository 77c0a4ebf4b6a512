#pragma once
// Harness for running the player from tests and benchmarks: a temporary installation (config file, run, work and tools
// folders), the real Lumora as a child process with its log, and fake windows found by title.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Config.h"
#include "platform/Message.h"
#include "platform/MessageLoop.h"
#include "platform/Window.h"
#include "platform/RemoteWindow.h"

namespace lumora_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A temporary root with its own configuration; made the process's configuration.
class Installation {
public:
    Installation() {
        char name[] = "/tmp/lumora-bb-XXXXXX";
        m_root = ::mkdtemp(name);
        for (const char* sub : {"run", "work", "tools", "data"}) std::filesystem::create_directories(m_root + "/" + sub);
        std::ofstream(config()) << "[Vitrel Player]\nData_Dir=" << m_root << "/data\n"
                                << "[Platform]\nRun_Dir=" << m_root << "/run\nWork_Dir=" << m_root << "/work\n"
                                << "Tools_Dir=" << m_root << "/tools\nSys_Root=" << m_root << "\n"
                                << "Monitors=1920x1080+0+0;1280x1024+1920+0\n";
        ::setenv("VITREL_CONFIG", config().c_str(), 1);
        platform::Config::reload();
    }
    ~Installation() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }
    std::string config() const { return m_root + "/vitrel.conf"; }

private:
    std::string m_root;
};

// The real player, its standard error read as it comes.
class Player {
public:
    explicit Player(const std::vector<std::string>& arguments, const std::string& workingDirectory = {},
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        std::vector<std::string> argv = {std::string(std::getenv("VITREL_BIN_DIR")) + "/Lumora"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ChildProcess::Options options;
        options.environment = environment;
        options.errors = platform::ChildProcess::Stream::Capture;
        options.output = platform::ChildProcess::Stream::Discard;
        options.workingDirectory = workingDirectory;
        m_started = Clock::now();
        if (!m_child.start(argv, options)) m_child.wait(0ms);
    }
    ~Player() {
        if (m_child.running()) m_child.terminate(2000ms);
    }

    // Waits until the log holds `text` after position `from`; its position, or npos.
    size_t waitForLog(const std::string& text, std::chrono::milliseconds limit = 5s, size_t from = 0) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            size_t at = m_child.errors().find(text, from);
            if (at != std::string::npos) return at;
            if (Clock::now() >= deadline || m_child.ended()) return m_child.errors().find(text, from);
            m_child.wait(20ms);
        }
    }
    // Reads what the player logged so far.
    const std::string& log() {
        m_child.wait(0ms);
        return m_child.errors();
    }
    std::optional<int> waitForExit(std::chrono::milliseconds limit) { return m_child.wait(limit); }
    bool running() {
        m_child.wait(0ms);
        return m_child.running();
    }
    Clock::time_point started() const { return m_started; }
    pid_t pid() const { return m_child.pid(); }

private:
    platform::ChildProcess m_child;
    Clock::time_point m_started;
};

struct Received {
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint64_t dwData = 0;
    std::string text;
    Clock::time_point at;
};

// A window of another program, listening by title on a thread of its own.
class FakeWindow {
public:
    explicit FakeWindow(std::string title) : m_title(std::move(title)) {
        std::promise<platform::ThreadId> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            platform::MessageLoop& loop = platform::MessageLoop::current();
            platform::Window window([this](const platform::Message& m) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back({m.msg, m.wParam, m.lParam, m.dwData, m.text(), Clock::now()});
                m_changed.notify_all();
                return std::int64_t{0};
            });
            m_listening = window.setTitle(m_title);
            ready.set_value(loop.threadId());
            loop.run();
        });
        m_threadId = started.get();
    }
    ~FakeWindow() {
        platform::MessageLoop::postThreadMessage(m_threadId, platform::Message::of(platform::WM_QUIT));
        m_thread.join();
    }

    bool listening() const { return m_listening; }

    std::vector<Received> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // Waits until `count` messages match; the matches.
    std::vector<Received> waitFor(const std::function<bool(const Received&)>& match, size_t count,
                                  std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<Received> found;
        m_changed.wait_for(lock, limit, [&] {
            found.clear();
            for (const Received& r : m_received)
                if (match(r)) found.push_back(r);
            return found.size() >= count;
        });
        return found;
    }

private:
    std::string m_title;
    std::thread m_thread;
    platform::ThreadId m_threadId = 0;
    bool m_listening = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

// WM_COPYDATA with these exact bytes to the window titled `title`: the result, or nothing.
inline std::optional<std::int64_t> sendBytes(const std::string& title, const std::string& bytes, std::uint64_t dwData = 1) {
    platform::Message message;
    message.msg = platform::WM_COPYDATA;
    message.dwData = dwData;
    message.data = bytes;
    return platform::RemoteWindow::send(title, message);
}

// A text with its terminating NUL, as the channel manager sends it.
inline std::optional<std::int64_t> sendText(const std::string& title, const std::string& text) {
    return sendBytes(title, text + std::string(1, '\0'));
}

}  // namespace lumora_test
