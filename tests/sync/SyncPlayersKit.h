#pragma once
// Real players of one sync group, each on a "PC" of its own: a network namespace joined to the
// others by a bridge that the kit makes (in a namespace of its own too, so nothing is added to the
// machine's network), an X server of its own, an installation of its own and a channel manager of
// its own (vwmsg listening as "Channel_Manager"). Needs root; ok() says whether it could be made.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"

namespace sync_players {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.output = output ? platform::ChildStream::Capture : platform::ChildStream::Discard;
    options.errors = platform::ChildStream::Discard;
    bool ok = platform::ChildProcess::run(child, argv, options, 20s) == std::optional<int>(0);
    if (output) *output = child.output();
    return ok;
}

inline std::string binDir() { return std::getenv("VITREL_BIN_DIR") ? std::getenv("VITREL_BIN_DIR") : "."; }

// Namespaces <prefix>sw (the bridge) and <prefix>1 .. <prefix>N, member i at 10.231.<net>.i/24.
class GroupNetwork {
public:
    GroupNetwork(int members, int net = 0) : m_prefix("vsy" + std::to_string(getpid()) + "_"), m_net(net) {
        if (geteuid() != 0 || !add(sw())) return;
        m_ok = run({"ip", "-n", sw(), "link", "add", "br0", "type", "bridge"}) &&
               run({"ip", "-n", sw(), "link", "set", "br0", "up"});
        for (int i = 1; m_ok && i <= members; ++i) m_ok = addMember(i);
    }
    ~GroupNetwork() {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) run({"ip", "netns", "del", *it});
    }
    bool ok() const { return m_ok; }
    std::string sw() const { return m_prefix + "sw"; }
    std::string ns(int member) const { return m_prefix + std::to_string(member); }
    std::string address(int member) const { return "10.231." + std::to_string(m_net) + "." + std::to_string(member); }
    // A member added later (a relay, say).
    bool addMember(int i) {
        std::string port = "p" + std::to_string(i);
        return add(ns(i)) &&
               run({"ip", "-n", ns(i), "link", "add", "eth0", "type", "veth", "peer", "name", port, "netns", sw()}) &&
               run({"ip", "-n", ns(i), "addr", "add", address(i) + "/24", "dev", "eth0"}) &&
               run({"ip", "-n", ns(i), "link", "set", "eth0", "up"}) &&
               run({"ip", "-n", ns(i), "link", "set", "lo", "up"}) &&
               run({"ip", "-n", sw(), "link", "set", port, "master", "br0"}) &&
               run({"ip", "-n", sw(), "link", "set", port, "up"});
    }

private:
    bool add(const std::string& name) {
        if (!run({"ip", "netns", "add", name})) return false;
        m_made.push_back(name);
        return true;
    }
    std::string m_prefix;
    int m_net;
    std::vector<std::string> m_made;
    bool m_ok = false;
};

// The colour (0xRRGGBB) at (x, y) of a screen; -1 when it cannot be read.
inline long rootPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    long colour = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return colour;
}

// An X server of its own; pixels read from it.
class XServer {
public:
    explicit XServer(const std::string& size = "640x360") {
        char dir[] = "/tmp/vsync-x-XXXXXX";
        m_dir = ::mkdtemp(dir);
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Discard;
        m_server.start({"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + size + "x24 -nolisten tcp -noreset 3>\"$0\"",
                        m_dir + "/display"},
                       options);
        for (int i = 0; i < 400 && m_display.empty(); ++i) {
            std::ifstream in(m_dir + "/display");
            std::string number;
            if (in >> number) m_display = ":" + number;
            else std::this_thread::sleep_for(10ms);
        }
        if (!m_display.empty()) m_x = XOpenDisplay(m_display.c_str());
    }
    ~XServer() {
        if (m_x) XCloseDisplay(m_x);
        m_server.terminate(2000ms);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    bool ok() const { return m_x != nullptr; }
    const std::string& display() const { return m_display; }
    long pixel(int x, int y) { return m_x ? rootPixel(m_x, x, y) : -1; }

private:
    std::string m_dir;
    platform::ChildProcess m_server;
    std::string m_display;
    Display* m_x = nullptr;
};

// One player PC: installation, X server, channel manager and the player in its namespace.
class PlayerPc {
public:
    explicit PlayerPc(std::string ns) : m_ns(std::move(ns)) {
        char dir[] = "/tmp/vsync-pc-XXXXXX";
        m_root = ::mkdtemp(dir);
        for (const char* sub : {"run", "work", "tools", "data"}) std::filesystem::create_directories(m_root + "/" + sub);
        std::ofstream(config()) << "[Vitrel Player]\nData_Dir=" << m_root << "/data\n"
                                << "[Platform]\nRun_Dir=" << m_root << "/run\nWork_Dir=" << m_root << "/work\n"
                                << "Tools_Dir=" << m_root << "/tools\nSys_Root=" << m_root << "\n"
                                << "Monitors=640x360+0+0\n";
        platform::ChildProcess::Options options = environment();
        options.output = platform::ChildStream::Capture;
        options.errors = platform::ChildStream::Discard;
        m_manager.start({binDir() + "/vwmsg", "listen", "Channel_Manager"}, options);
    }
    ~PlayerPc() {
        stop();
        m_manager.terminate(2000ms);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }
    std::string config() const { return m_root + "/vitrel.conf"; }
    XServer& screen() { return m_screen; }

    // Starts the player (channel ch01); `wrapper` runs before it (faketime, say).
    bool start(const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> argv = {"ip", "netns", "exec", m_ns};
        argv.insert(argv.end(), wrapper.begin(), wrapper.end());
        argv.push_back(binDir() + "/Lumora");
        argv.push_back("ch01");
        platform::ChildProcess::Options options = environment();
        options.environment.push_back({"DISPLAY", m_screen.display()});
        options.environment.push_back({"GDK_BACKEND", "x11"});
        options.workingDirectory = m_root + "/work";
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Capture;
        m_player = std::make_unique<platform::ChildProcess>();
        if (!m_player->start(argv, options)) return false;
        for (auto deadline = Clock::now() + 20s; Clock::now() < deadline;) {
            if (tool({"find", "ChPlayer_ch01"})) return true;
            m_player->wait(50ms);
        }
        return false;
    }
    void kill() {
        if (m_player) m_player->kill();
    }
    void stop() {
        if (m_player && m_player->running()) m_player->terminate(3000ms);
    }
    // A text from the channel manager (dwData 1).
    bool send(const std::string& text) { return tool({"send", "ChPlayer_ch01", text + "\n", "--dwdata", "1"}); }
    bool post(unsigned msg, unsigned long wParam) {
        return tool({"post", "ChPlayer_ch01", std::to_string(msg), std::to_string(wParam)});
    }

    const std::string& log() {
        if (m_player) m_player->wait(0ms);
        static const std::string none;
        return m_player ? m_player->errors() : none;
    }
    // What the channel manager received so far (vwmsg's lines).
    const std::string& received() {
        m_manager.wait(0ms);
        return m_manager.output();
    }
    template <typename P>
    bool waitFor(P done, std::chrono::milliseconds limit) {
        for (auto deadline = Clock::now() + limit; !done();) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit, size_t from = 0) {
        return waitFor([&] { return log().find(text, from) != std::string::npos; }, limit);
    }
    bool waitForReceived(const std::string& text, std::chrono::milliseconds limit) {
        return waitFor([&] { return received().find(text) != std::string::npos; }, limit);
    }

private:
    platform::ChildProcess::Options environment() const {
        platform::ChildProcess::Options options;
        options.environment = {{"VITREL_CONFIG", config()}, {"VITREL_LOG_STAMPS", "0"}};
        return options;
    }
    bool tool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {binDir() + "/vwmsg"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ChildProcess child;
        platform::ChildProcess::Options options = environment();
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Discard;
        return platform::ChildProcess::run(child, argv, options, 15s) == std::optional<int>(0);
    }

    std::string m_ns;
    std::string m_root;
    XServer m_screen;
    platform::ChildProcess m_manager;
    std::unique_ptr<platform::ChildProcess> m_player;
};

// Leaves a player's log and what its channel manager received in /tmp, for a failed test.
inline void keepLog(const std::string& test, int member, PlayerPc& pc) {
    std::string path = "/tmp/" + test + "_" + std::to_string(getpid()) + "_" + std::to_string(member) + ".log";
    std::ofstream(path) << pc.log() << "\n--- channel manager ---\n" << pc.received();
    std::cout << "log of player " << member << ": " << path << "\n";
}

// The group times at which a player started its canvases ("[ZN] canvas start at group time ...").
inline std::vector<std::string> groupStarts(const std::string& log) {
    std::vector<std::string> starts;
    static const std::regex line(R"(\[ZN\] canvas start at group time ([0-9:.]+))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) starts.push_back((*it)[1]);
    return starts;
}

// Writes a show (showkit.py) for a member of the group; the schedule's path.
// `expired`: the schedule's only entry ended an hour ago; `extra`: more showkit options.
inline std::string writeSyncShow(const std::string& root, const std::string& masterIp, int index, int count,
                                 int canvasSeconds, int pictures = 1, int slides = 1, bool expired = false,
                                 const std::vector<std::string>& extra = {}) {
    std::string sync = masterIp + "," + (index == 1 ? "1" : "0") + "," + std::to_string(count) + "," +
                       std::to_string(index) + ",1";
    std::vector<std::string> argv = {"python3", std::string(std::getenv("VITREL_SOURCE_DIR")) + "/tests/painter/showkit.py",
                                     root + (expired ? "/expired" : "/show"), "--sync", sync, "--size", "640x360", "--pictures",
                                     std::to_string(pictures), "--slides", std::to_string(slides),
                                     "--canvas-duration", std::to_string(canvasSeconds),
                                     "--start-in", expired ? "-7200" : "-60", "--duration", expired ? "60" : "3600"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string path;
    if (!run(argv, &path)) return {};
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

}  // namespace sync_players
