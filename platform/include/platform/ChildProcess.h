#pragma once
// A program started with an argv vector (never through a shell), waited for with a deadline,
// killed when needed and always reaped. Every descriptor the parent keeps is close-on-exec.
//
//   ChildProcess child;
//   if (!child.start({"/opt/vitrel/tools/netsh", "interface", "show"}, options)) log(child.error());
//   if (auto code = child.wait(std::chrono::seconds(10))) ... else child.kill();
//
// On a main loop use watch(): the callback runs on that loop when the child has ended and its
// captured output has been read; nothing blocks. An object whose child still runs when it is
// destroyed kills and reaps it.

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How the child's standard output and error are connected.
enum class ChildStream { Inherit, Capture, Discard };

struct ChildProcessOptions {
    std::string workingDirectory;                                   // empty: the caller's
    std::vector<std::pair<std::string, std::string>> environment;   // added to (or replacing in) ours
    ChildStream output = ChildStream::Inherit;                       // standard output
    ChildStream errors = ChildStream::Inherit;                       // standard error
    bool discardInput = true;                                        // stdin from /dev/null
    // The child leads a process group of its own: kill() and terminate() then reach the programs
    // it started too (a launcher script whose real program is its child).
    bool ownProcessGroup = false;
    // Descriptors of ours that the child gets, each under the number paired with it (3 and up);
    // every other descriptor stays closed in the child.
    std::vector<std::pair<int, int>> descriptors = {};
};

class ChildProcess {
public:
    using Stream = ChildStream;
    using Options = ChildProcessOptions;

    // Exit code of a child ended by a signal: 128 + the signal number (as a shell reports it).
    static constexpr int kSignalBase = 128;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program argv[0] (a path; a bare name is looked up in PATH) with the arguments.
    // False when it could not be started; error() then says why.
    bool start(const std::vector<std::string>& argv, const Options& options = {});

    // Waits at most `timeout` for the child to end, reading captured output meanwhile.
    // Returns its exit code, or nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // SIGKILL (to its process group when it leads one), then reap. Nothing when it has already ended.
    void kill();
    // SIGTERM, then SIGKILL when it has not ended within `grace`; always reaped afterwards (to its
    // process group when it leads one).
    void terminate(std::chrono::milliseconds grace);

    // SIGKILL without waiting: the child is reaped on the thread-default loop once it has ended,
    // or by a thread of its own when it has not ended within `deadline`. Never blocks.
    static void killWithoutWaiting(std::unique_ptr<ChildProcess> child,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(5));

    // Calls `onExit` on `context`'s loop (nullptr: the thread-default context) once the child has
    // ended and its captured output is read. Never blocks. Cancelled by destroying the object.
    void watch(GMainContext* context, std::function<void(ChildProcess&)> onExit);

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0 || m_ended; }
    bool running() const { return m_pid > 0 && !m_ended; }
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }       // valid once ended()
    int termSignal() const { return m_termSignal; }   // 0 unless ended by a signal
    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }
    const std::string& error() const { return m_error; }

    // Start, wait up to `timeout`, kill when still running. Exit code, or nothing when it could not
    // be started or had to be killed (then `child.error()` says so).
    static std::optional<int> run(ChildProcess& child, const std::vector<std::string>& argv,
                                  const Options& options, std::chrono::milliseconds timeout);

private:
    bool pump(int timeoutMs);
    bool reapIfEnded();
    void readPipe(int& fd, std::string& into);
    void closeFds();
    void stopWatch();
    void finishWatchIfDone();
    void setEnded(int status);
    void signal(int number);
    void leaveToReaperThread();

    pid_t m_pid = -1;
    bool m_ownGroup = false;
    int m_pidfd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    bool m_ended = false;
    int m_exitCode = -1;
    int m_termSignal = 0;
    std::string m_output;
    std::string m_errors;
    std::string m_error;

    std::vector<GSource*> m_sources;
    GMainContext* m_watchContext = nullptr;
    std::function<void(ChildProcess&)> m_onExit;
};

}  // namespace platform
