#pragma once
// Running the real Halvex in black-box tests: the agent on free test ports with its log in a
// file, a UI client that reads whole lines, discovery datagrams, waiting for a condition.

#include "AgentTestSupport.h"

#include <platform/ChildProcess.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace halvex_test {

using namespace std::chrono_literals;

inline std::string binDir() {
    const char* dir = std::getenv("VITREL_BIN_DIR");
    return dir ? dir : ".";
}

// Where the test programs' helpers are.
inline std::string testBinDir() {
    const char* dir = std::getenv("VITREL_TEST_BIN_DIR");
    return dir ? dir : ".";
}

// A port that nothing on this machine uses right now (tests run side by side, also across builds).
inline int freePort(int type) {
    int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// A UI client that reads whole lines.
class UIClient {
public:
    // Connects once the agent's UI server listens (it starts after its delay).
    explicit UIClient(int port) : m_port(port) {}
    bool connectWithin(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            ::close(m_socket);
            m_socket = -1;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    ~UIClient() { close(); }
    void close() {
        if (m_socket >= 0) ::close(m_socket);
        m_socket = -1;
        m_pending.clear();
    }
    void send(const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL)); }
    // The next line (without "\n"), or "<timeout>".
    std::string readLine(std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) return "<closed>";
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    // Reads lines until one starts with `prefix`; the lines before it go to `skipped`.
    std::string readUntil(const std::string& prefix, std::vector<std::string>* skipped = nullptr,
                          std::chrono::milliseconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            std::string line = readLine(left);
            if (line == "<timeout>" || line == "<closed>" || line.rfind(prefix, 0) == 0) return line;
            if (skipped) skipped->push_back(line);
        }
    }

private:
    int m_port;
    int m_socket = -1;
    std::string m_pending;
};

// The agent under test; its log goes to a file (a pipe nobody reads while it runs would fill up
// and stall the agent's logging threads).
class Halvex {
public:
    // Test ports for the UI server and discovery; 0: the agent's own (6951, 6950).
    int uiPort = freePort(SOCK_STREAM);
    int discoveryPort = freePort(SOCK_DGRAM);

    explicit Halvex(const AgentTestInstall& install, const std::vector<std::string>& prefix = {},
                    const char* uiServerDelayMs = "200", bool testPorts = true,
                    const std::vector<std::string>& extraEnvironment = {}) {
        static int counter = 0;
        m_logPath = install.root + "/halvex-" + std::to_string(++counter) + ".log";
        std::vector<std::string> argv = prefix;
        argv.push_back(binDir() + "/Halvex");
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env = {"VITREL_CONFIG=" + install.configPath};
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        if (uiServerDelayMs) env.push_back(std::string("VITREL_TEST_UI_SERVER_DELAY_MS=") + uiServerDelayMs);
        if (testPorts) {
            env.push_back("VITREL_TEST_UI_SERVER_PORT=" + std::to_string(uiPort));
            env.push_back("VITREL_TEST_DISCOVERY_PORT=" + std::to_string(discoveryPort));
        } else {
            uiPort = 6951;
            discoveryPort = 6950;
        }
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VITREL_CONFIG=", 14) != 0 && std::strncmp(*e, "VITREL_TEST_", 12) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Halvex() {
        if (m_pid > 0 && !m_exit) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_exit) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(10ms);
        }
        return m_exit;
    }
    std::string log() const { return readTextFile(m_logPath); }
    bool started = false;

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
    std::string m_logPath;
};

// The machine "UUID-TEST" with the BIOS serial "SERIAL-TEST" as the firmware gives them (below
// Sys_Root), in a database that knows it already (no first run).
inline void makeKnownMachine(const AgentTestInstall& install) {
    install.createDatabase();
    install.createDatabase("INSERT INTO player_qj (uuid) VALUES ('UUID-TEST');");
    std::string dmi = install.root + "/sys/class/dmi/id";
    g_mkdir_with_parents(dmi.c_str(), 0700);
    g_file_set_contents((dmi + "/product_uuid").c_str(), "UUID-TEST\n", -1, nullptr);
    g_file_set_contents((dmi + "/product_serial").c_str(), "SERIAL-TEST\n", -1, nullptr);
}

inline void sendDatagram(const std::string& text, int port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
}

template <typename F>
inline bool waitUntil(F condition, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}


// A network namespace of the test's own (root only), set up by `ip -n <name> ...` commands:
// traffic in it never reaches a real network.
class TestNamespace {
public:
    explicit TestNamespace(const std::vector<std::vector<std::string>>& setup)
        : m_name("halvextest" + std::to_string(::getpid()) + "_" + std::to_string(++counter())) {
        if (::geteuid() != 0) return;
        if (!run({"ip", "netns", "add", m_name})) return;
        m_made = true;
        for (std::vector<std::string> command : setup) {
            command.insert(command.begin(), {"ip", "-n", m_name});
            m_made = m_made && run(command);
        }
    }
    ~TestNamespace() {
        if (::geteuid() == 0) run({"ip", "netns", "del", m_name});
    }
    bool made() const { return m_made; }
    const std::string& name() const { return m_name; }
    std::vector<std::string> exec(const std::vector<std::string>& argv) const {
        std::vector<std::string> all = {"ip", "netns", "exec", m_name};
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    static bool run(const std::vector<std::string>& argv) {
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Discard;
        return platform::ChildProcess::run(child, argv, options, std::chrono::seconds(10)) == std::optional<int>(0);
    }
    std::string m_name;
    bool m_made = false;
};

}  // namespace halvex_test
