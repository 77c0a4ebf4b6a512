#pragma once
// The processes of the machine, found by Windows image name, and ending them.
// "X.exe" (the ".exe" in any letter case) matches a process whose executable file's base name is
// exactly X (case-sensitive); a name without ".exe" matches itself. Processes whose executable
// cannot be read (kernel threads, zombies, other users' processes without the right) never match.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProcessTable {
public:
    // "PPTVIEW.EXE" → "PPTVIEW"; "Lumora" → "Lumora".
    static std::string baseNameOfImage(std::string_view imageName);

    // The base name of the process's executable file ("" when it cannot be read).
    static std::string executableName(pid_t pid);

    // Matching processes in ascending process-id order (the snapshot order); never this process.
    static std::vector<pid_t> find(std::string_view imageName);

    enum class EndResult { Ended, NotFound, Refused, StillRunning };

    // SIGTERM, then SIGKILL when it has not left within `grace`, then up to `grace` again.
    // The process is held by a pidfd, so a recycled process id is never signalled; with
    // `imageName` the process must still carry that name once held, else it is left alone (NotFound).
    static EndResult end(pid_t pid, std::chrono::milliseconds grace, std::string_view imageName = {});

    // Ends every matching process. True when none is left running (also when none was running).
    static bool endAll(std::string_view imageName, std::chrono::milliseconds grace);
};

}  // namespace platform
