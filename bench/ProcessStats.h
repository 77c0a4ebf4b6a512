#pragma once
// What the benchmarks (and tests) read of processes in /proc: resident memory (of one process, or
// of a process and every process below it), fields of a process's status, CPU time, busy processes
// below another, and the machine's load.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The number after `key` ("VmRSS:", "Threads:") in /proc/<pid>/status (memory in kB); -1 when
// the process or the field is not there.
inline long statusValue(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = key;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Resident kilobytes of a process; -1 when it is gone.
inline long residentKb(pid_t pid = getpid())
{
    return statusValue(pid, "VmRSS:");
}

// Every process below `root` (its children, theirs, ...), by the parents in /proc now.
inline std::vector<pid_t> descendants(pid_t root = getpid())
{
    std::map<int, int> parent;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        parent[std::stoi(name)] = static_cast<int>(statusValue(std::stoi(name), "PPid:"));
    }
    std::vector<pid_t> below;
    for (const auto& [pid, up] : parent)
        for (int p = up; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                below.push_back(pid);
                break;
            }
    return below;
}

// The name of a process (its "comm", at most 15 characters: "WebKitWebProces"); "" when gone.
inline std::string processName(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Resident kilobytes of a process and of every process below it (the web, network and sandbox
// processes of a player, say).
struct ResidentTree {
    long self = 0, below = 0;
    long total() const { return self + below; }
};

inline ResidentTree residentTree(pid_t root = getpid())
{
    ResidentTree total;
    total.self = std::max(residentKb(root), 0L);
    for (pid_t pid : descendants(root))
        total.below += std::max(residentKb(pid), 0L);
    return total;
}

// CPU seconds (user + system) that a process has used so far; -1 when it is gone.
inline double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The name in parentheses may hold spaces: the fields are counted after it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// How many processes below `root` named `name` used more than half a CPU while `pass` let `ms`
// go by (a caller with a main loop runs it meanwhile).
inline size_t busyBelow(pid_t root, const std::string& name, int ms, const std::function<void(int)>& pass)
{
    std::vector<std::pair<pid_t, double>> before;
    for (pid_t pid : descendants(root))
        if (processName(pid) == name)
            before.emplace_back(pid, cpuSeconds(pid));
    const auto start = std::chrono::steady_clock::now();
    pass(ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t busy = 0;
    for (const auto& [pid, cpu] : before) {
        const double now = cpuSeconds(pid);
        busy += now >= 0 && cpu >= 0 && (now - cpu) / seconds > 0.5;
    }
    return busy;
}

// The machine's load average over 1, 5 and 15 minutes ("2.10 1.85 1.40").
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace bench
