/*
 * Finds processes by the name of their executable and ends them. find() compares the file name
 * behind each process's exe link in /proc with the wanted image name; endAll() hands the matches
 * one by one to end(), which asks with SIGTERM and then forces with SIGKILL. Signals and waits go
 * through a pidfd, so they cannot hit a process that has since been given the same id.
 */
#include "platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the process behind the pidfd has ended (its pidfd turns readable); false on time-out.
bool waitGone(int pidfd, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        // Worked out anew on each turn, so an interrupted poll() does not lengthen the wait. Past
        // the deadline the 0 makes poll() check once without sleeping.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{pidfd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool sendSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

}  // namespace

std::string ProcessTable::baseNameOfImage(std::string_view imageName) {
    // A path in the image name ("C:\...\X.exe") names the same file as its base name.
    size_t slash = imageName.find_last_of("\\/");
    if (slash != std::string_view::npos) imageName.remove_prefix(slash + 1);
    // A bare ".exe" has only four characters and is kept whole, not cut to nothing. OR with 0x20
    // folds the letter case, so "C:\Tools\Report.EXE" becomes "Report".
    if (imageName.size() > 4) {
        std::string_view ext = imageName.substr(imageName.size() - 4);
        if (ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' && (ext[3] | 0x20) == 'e')
            imageName.remove_suffix(4);
    }
    return std::string(imageName);
}

std::string ProcessTable::executableName(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX + 1];
    ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    // Linux adds this to the link when the file was removed or replaced while the program runs;
    // "/opt/a/tool (deleted)" still counts as "tool".
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<pid_t> ProcessTable::find(std::string_view imageName) {
    std::vector<pid_t> found;
    std::string wanted = baseNameOfImage(imageName);
    if (wanted.empty()) return found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return found;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not plain numbers, such as "self", and this process itself.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        if (executableName(static_cast<pid_t>(pid)) == wanted) found.push_back(static_cast<pid_t>(pid));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The name is checked after the pidfd is opened: if the process ends in between, the signal fails
// with ESRCH and does not reach a successor. The call can take twice the grace, one wait after
// each signal.
ProcessTable::EndResult ProcessTable::end(pid_t pid, std::chrono::milliseconds grace, std::string_view imageName) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return errno == ESRCH ? EndResult::NotFound : EndResult::Refused;
    EndResult result = EndResult::Ended;
    if (!imageName.empty() && executableName(pid) != baseNameOfImage(imageName)) {
        result = EndResult::NotFound;  // the id now belongs to another program
    } else if (!sendSignal(pidfd, SIGTERM)) {
        result = errno == ESRCH ? EndResult::NotFound : EndResult::Refused;
    } else if (!waitGone(pidfd, grace)) {
        sendSignal(pidfd, SIGKILL);
        if (!waitGone(pidfd, grace)) result = EndResult::StillRunning;
    }
    ::close(pidfd);
    return result;
}

bool ProcessTable::endAll(std::string_view imageName, std::chrono::milliseconds grace) {
    bool allGone = true;
    for (pid_t pid : find(imageName)) {
        EndResult r = end(pid, grace, imageName);
        // A process that had already gone counts as success.
        if (r == EndResult::Refused || r == EndResult::StillRunning) allGone = false;
    }
    return allGone;
}

}  // namespace platform
