/*
 * Starts the listener as a child process with its standard output sent to a file, and answers
 * questions about messages by reading that file again. The constructor waits for the LISTENING
 * line, so that messages sent afterwards find the window. waitFor polls count, which searches the
 * text from received; the destructor ends the child.
 */
#pragma once
// A window of another program (launcher, channel manager, player) played by `vwmsg listen`:
// every message that reaches the title becomes one line of its output file.

#include "HalvexHarness.h"

#include <fstream>
#include <sstream>

class FakeWindow {
public:
    FakeWindow(const AgentTestInstall& install, const std::string& title, int reply = 1) {
        m_outputPath = install.root + "/window-" + title + ".txt";
        std::vector<std::string> argv{halvex_test::binDir() + "/vwmsg", "listen", title, "--reply", std::to_string(reply)};
        std::vector<char*> args;
        // These pointers refer to the strings in argv, which must stay unchanged until the spawn.
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env{"VITREL_CONFIG=" + install.configPath};
        // An inherited VITREL_CONFIG is left out, so the child sees only this install's entry.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VITREL_CONFIG=", 14) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        halvex_test::waitUntil([&] { return received().find("LISTENING") != std::string::npos; });
    }
    ~FakeWindow() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Collects the ended child, so the process is gone before the test continues.
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string received() const {
        std::ifstream in(m_outputPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many lines of the output contain `text`.
    int count(const std::string& text) const {
        std::string all = received();
        int n = 0;
        // Counts occurrences, not lines: two hits in one line give 2.
        for (std::string::size_type at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    bool waitFor(const std::string& text, int times = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return halvex_test::waitUntil([&] { return count(text) >= times; }, limit);
    }

private:
    pid_t m_pid = -1;
    std::string m_outputPath;
};
