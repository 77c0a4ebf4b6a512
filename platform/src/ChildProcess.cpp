/*
 * Runs a child process, collects its captured output and learns how it ended. After start() there
 * are two ways on: wait() blocks and polls through pump(), while watch() puts sources on a GLib
 * context and calls back once the child is over. Both rest on reapIfEnded() for the exit status
 * and readPipe() for the output, and both drain the pipes a last time before they report. The
 * object has no lock of its own, so its calls and its watch's context belong on one thread.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by definition
#else
    return -1;
#endif
}

// Keeps the result between 0 and one hour. A deadline passed by 20 ms gives -20, which poll()
// would take as \"wait forever\", so it becomes 0; a longer wait than an hour is continued by the
// loop in wait().
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000LL * 3600));
}

// -1 stands for \"closed\" throughout, so closing twice is harmless.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnResources() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The child's standard stream `target` per the option; `pipeEnds` receives a pipe when captured.
bool arrangeStream(SpawnResources& spawn, ChildProcess::Stream mode, int target, int pipeEnds[2], std::string& error) {
    if (mode == ChildProcess::Stream::Capture) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&spawn.actions, pipeEnds[1], target);
    } else if (mode == ChildProcess::Stream::Discard) {
        posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", O_WRONLY, 0);
    }
    return true;
}

// A child that would not die even after SIGKILL (stuck in the kernel) is reaped by a thread of its own.
void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Made anew for each source and freed with it. `self` is a bare pointer, so the sources must be
// stopped before the object goes.
struct WatchTag {
    ChildProcess* self;
    int which;  // 0 the process, 1 output, 2 errors
};

}  // namespace

// The watch goes first, so that no exit callback runs for an object being destroyed and no source
// is left on a closed descriptor. A child still running is killed here, which can block for up to
// 5 seconds.
ChildProcess::~ChildProcess() {
    stopWatch();
    if (running()) kill();
    closeFds();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    m_error.clear();
    if (started()) {
        m_error = "already started";
        return false;
    }
    if (argv.empty() || argv[0].empty()) {
        m_error = "no program";
        return false;
    }

    SpawnResources spawn;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    auto cleanup = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeFd(*fd);
    };
    if (!arrangeStream(spawn, options.output, STDOUT_FILENO, outPipe, m_error) ||
        !arrangeStream(spawn, options.errors, STDERR_FILENO, errPipe, m_error)) {
        cleanup();
        return false;
    }
    if (options.discardInput) posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Each passed descriptor goes through a copy numbered above every target, so that one already
    // bearing the number it is to have in the child (or another one's) is not closed on exec.
    std::vector<int> passed;
    auto closePassed = [&] {
        for (int& fd : passed) closeFd(fd);
    };
    // For 5 to become 12 and 12 to become 5, `above` is 13 and the copies get, say, 13 and 14. The
    // child then puts 13 on 12 and 14 on 5; without copies the first step would overwrite the
    // second one's source.
    int above = 10;
    for (const auto& pair : options.descriptors) above = std::max(above, pair.second + 1);
    for (const auto& [from, to] : options.descriptors) {
        int copy = ::fcntl(from, F_DUPFD_CLOEXEC, above);
        if (copy < 0 || to < 3) {
            m_error = copy < 0 ? std::string("descriptor: ") + std::strerror(errno) : "descriptor number below 3";
            // This copy is not in `passed` yet, so closePassed() would miss it.
            closeFd(copy);
            closePassed();
            cleanup();
            return false;
        }
        passed.push_back(copy);
        // File actions run in the order they were added: the streams are in place by now, so a
        // target that has the number of a pipe end does no harm.
        posix_spawn_file_actions_adddup2(&spawn.actions, copy, to);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingDirectory.c_str());

    // The child starts with no blocked signals and default dispositions, whatever our threads set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Group 0 means a new group numbered like the child's pid, which is why signal() can reach it
    // as -m_pid.
    if (options.ownProcessGroup) {
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&spawn.attributes, flags);

    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // The \"=\" is part of the comparison: LANG is compared as \"LANG=\", so it replaces
        // LANG=C but leaves LANGUAGE=de alone.
        for (const auto& [key, value] : options.environment)
            if (entry.compare(0, key.size() + 1, key + "=") == 0) replaced = true;
        if (!replaced) environment.push_back(std::move(entry));
    }
    for (const auto& [key, value] : options.environment) environment.push_back(key + "=" + value);

    // These point into argv and `environment`, so neither may change until the spawn call has
    // returned.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    bool searchPath = argv[0].find('/') == std::string::npos;
    int rc = searchPath ? posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attributes, args.data(), envp.data())
                        : posix_spawn(&pid, args[0], &spawn.actions, &spawn.attributes, args.data(), envp.data());
    // Our copies of the writing ends must go, or the pipes would never report end of file.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closePassed();
    if (rc != 0) {
        m_error = argv[0] + ": " + std::strerror(rc);
        cleanup();
        return false;
    }
    m_pid = pid;
    m_ownGroup = options.ownProcessGroup;
    m_pidfd = openPidfd(pid);
    m_outFd = outPipe[0];
    m_errFd = errPipe[0];
    return true;
}

// An exit keeps its own code; a death by signal becomes kSignalBase plus the number, so SIGKILL
// gives kSignalBase + 9.
void ChildProcess::setEnded(int status) {
    m_ended = true;
    if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_termSignal = WTERMSIG(status);
        m_exitCode = kSignalBase + m_termSignal;
    }
    closeFd(m_pidfd);
}

// Never blocks and may be called again and again. The m_ended test must come first: once the child
// is reaped, its pid can be given to another process.
bool ChildProcess::reapIfEnded() {
    if (m_ended) return true;
    if (m_pid <= 0) return false;
    int status = 0;
    pid_t r;
    do r = ::waitpid(m_pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        setEnded(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {  // reaped elsewhere: the status is lost
        m_ended = true;
        m_exitCode = -1;
        closeFd(m_pidfd);
        return true;
    }
    return false;
}

// Reads until the pipe is empty or at its end. With 10000 bytes waiting it appends 4096, 4096 and
// 1808; then EAGAIN leaves the descriptor open for more, while end of file closes it and sets the
// caller's member to -1, which watch() takes as the sign to drop the source.
void ChildProcess::readPipe(int& fd, std::string& into) {
    if (fd < 0) return;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        closeFd(fd);  // end of file or a hard error
        return;
    }
}

// One round of waiting: reads what the pipes hold and reaps the child when it ended.
// True when the child has ended.
bool ChildProcess::pump(int timeoutMs) {
    if (reapIfEnded()) return true;
    pollfd fds[3];
    nfds_t count = 0;
    if (m_pidfd >= 0) fds[count++] = {m_pidfd, POLLIN, 0};
    if (m_outFd >= 0) fds[count++] = {m_outFd, POLLIN, 0};
    if (m_errFd >= 0) fds[count++] = {m_errFd, POLLIN, 0};
    // Without a pidfd the process is looked at every 10 ms.
    int wait = m_pidfd >= 0 ? timeoutMs : std::min(timeoutMs, 10);
    int r = ::poll(fds, count, wait);
    if (r < 0 && errno != EINTR) return reapIfEnded();
    // Both pipes are emptied in each round, whatever poll() reported, since reading them cannot
    // block. A child with much to write would otherwise hang on a full pipe while we wait for its
    // end.
    readPipe(m_outFd, m_output);
    readPipe(m_errFd, m_errors);
    return reapIfEnded();
}

// Nothing comes back on a time-out, and the child runs on, so the call can be repeated. A time-out
// of 0 still makes one round without waiting.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (!started()) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    while (!pump(remainingMs(deadline))) {
        if (Clock::now() >= deadline) return std::nullopt;
    }
    // What the child wrote before it ended is in the pipes; a grandchild holding them open is not waited for.
    readPipe(m_outFd, m_output);
    readPipe(m_errFd, m_errors);
    closeFd(m_outFd);
    closeFd(m_errFd);
    return m_exitCode;
}

// The callers here check running() first: after the reaping, the pid could name another process.
void ChildProcess::signal(int number) {
    // The group's id stays the leader's while the leader is not reaped, so it names no stranger.
    if (m_ownGroup) ::kill(-m_pid, number);
    ::kill(m_pid, number);
}

void ChildProcess::kill() {
    if (!running()) return;
    signal(SIGKILL);
    if (!wait(std::chrono::seconds(5))) leaveToReaperThread();
}

// The real status will be lost to the thread, so death by SIGKILL is recorded. Setting m_ended
// also keeps reapIfEnded() from competing with the thread for the pid.
void ChildProcess::leaveToReaperThread() {
    reapLater(m_pid);
    m_ended = true;
    m_exitCode = kSignalBase + SIGKILL;
    m_termSignal = SIGKILL;
    closeFds();
}

namespace {

// The children killed without waiting and not reaped yet: held here, not lost, until their watch
// or their deadline lets them go.
std::mutex g_dyingMutex;
std::set<ChildProcess*> g_dying;

void letGo(ChildProcess* child) {
    {
        std::lock_guard<std::mutex> lock(g_dyingMutex);
        g_dying.erase(child);
    }
    delete child;
}

}  // namespace

void ChildProcess::killWithoutWaiting(std::unique_ptr<ChildProcess> child, std::chrono::milliseconds deadline) {
    if (!child || !child->running()) return;
    child->signal(SIGKILL);
    // From here letGo() is what deletes the object, called either by the watch or by the deadline
    // below.
    ChildProcess* self = child.release();
    {
        std::lock_guard<std::mutex> lock(g_dyingMutex);
        g_dying.insert(self);
    }
    self->watch(nullptr, [](ChildProcess& ended) { letGo(&ended); });
    // Stopped with the watch's own sources once the child is reaped.
    GSource* timer = g_timeout_source_new(static_cast<guint>(deadline.count()));
    g_source_set_callback(timer, [](gpointer data) -> gboolean {
        auto* stuck = static_cast<ChildProcess*>(data);
        // Comes first so that the exit callback cannot delete the child as well. It destroys this
        // very timer too, which GLib allows during its dispatch.
        stuck->stopWatch();
        if (!stuck->reapIfEnded()) stuck->leaveToReaperThread();
        letGo(stuck);
        return G_SOURCE_REMOVE;
    }, self, nullptr);
    g_source_attach(timer, self->m_watchContext);
    // Must follow watch(), which clears m_sources at its start and sets the context used above.
    self->m_sources.push_back(timer);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (!running()) return;
    signal(SIGTERM);
    if (!wait(grace)) kill();
}

void ChildProcess::closeFds() {
    closeFd(m_pidfd);
    closeFd(m_outFd);
    closeFd(m_errFd);
}

// Nothing comes back both for a failed start and for a time-out; m_error tells which.
std::optional<int> ChildProcess::run(ChildProcess& child, const std::vector<std::string>& argv,
                                     const Options& options, std::chrono::milliseconds timeout) {
    if (!child.start(argv, options)) return std::nullopt;
    if (auto code = child.wait(timeout)) return code;
    child.kill();
    child.m_error = argv[0] + ": still running after " + std::to_string(timeout.count()) + " ms, killed";
    return std::nullopt;
}

// --- main-loop form -------------------------------------------------------------------------

void ChildProcess::watch(GMainContext* context, std::function<void(ChildProcess&)> onExit) {
    // Before the new callback is stored, because stopWatch() clears m_onExit.
    stopWatch();
    m_onExit = std::move(onExit);
    m_watchContext = context ? context : g_main_context_get_thread_default();
    if (!m_watchContext) m_watchContext = g_main_context_default();

    auto dispatch = [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* tag = static_cast<WatchTag*>(data);
        ChildProcess* self = tag->self;
        // Kept in a local, since the return value is needed when `self` may be gone. A pipe's end
        // removes just that pipe's source; the watch itself lasts until the process has ended.
        bool done = false;
        switch (tag->which) {
            case 0: done = self->reapIfEnded(); break;
            case 1: self->readPipe(self->m_outFd, self->m_output); done = self->m_outFd < 0; break;
            case 2: self->readPipe(self->m_errFd, self->m_errors); done = self->m_errFd < 0; break;
        }
        self->finishWatchIfDone();  // may destroy self: touch nothing after it
        return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    };
    auto add = [&](GSource* source, int which) {
        auto* tag = new WatchTag{this, which};
        g_source_set_callback(source, G_SOURCE_FUNC(+dispatch), tag,
                              [](gpointer p) { delete static_cast<WatchTag*>(p); });
        g_source_attach(source, m_watchContext);
        m_sources.push_back(source);
    };

    if (m_pidfd >= 0) {
        add(g_unix_fd_source_new(m_pidfd, G_IO_IN), 0);
    } else if (running()) {
        // No pidfd: look at the process ten times a second.
        GSource* timer = g_timeout_source_new(100);
        auto* tag = new WatchTag{this, 0};
        g_source_set_callback(timer, [](gpointer data) -> gboolean {
            auto* self = static_cast<WatchTag*>(data)->self;
            bool done = self->reapIfEnded();
            self->finishWatchIfDone();
            return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        }, tag, [](gpointer p) { delete static_cast<WatchTag*>(p); });
        g_source_attach(timer, m_watchContext);
        m_sources.push_back(timer);
    }
    // HUP is watched because a pipe closed with nothing left to read may signal no input.
    if (m_outFd >= 0) add(g_unix_fd_source_new(m_outFd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)), 1);
    if (m_errFd >= 0) add(g_unix_fd_source_new(m_errFd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)), 2);

    if (!running()) {
        // Already over: still report on the loop, never inline.
        GSource* idle = g_idle_source_new();
        // A pipe's source may run before this one and finish the watch; stopWatch() then removes
        // the idle source, so the exit is reported once.
        auto* tag = new WatchTag{this, 0};
        g_source_set_callback(idle, [](gpointer data) -> gboolean {
            static_cast<WatchTag*>(data)->self->finishWatchIfDone();
            return G_SOURCE_REMOVE;
        }, tag, [](gpointer p) { delete static_cast<WatchTag*>(p); });
        g_source_attach(idle, m_watchContext);
        m_sources.push_back(idle);
    }
}

void ChildProcess::finishWatchIfDone() {
    if (!m_onExit || !m_ended) return;
    // What the child wrote before it ended is in the pipes; a grandchild holding them open is not waited for.
    readPipe(m_outFd, m_output);
    readPipe(m_errFd, m_errors);
    // Moved out because stopWatch() clears the member, and because the callback may delete the
    // object, as letGo() does. So it is called last, after the work on the members.
    auto onExit = std::move(m_onExit);
    stopWatch();
    closeFd(m_outFd);
    closeFd(m_errFd);
    onExit(*this);
}

// May be called from a callback of one of these sources: GLib keeps a source alive while it is
// dispatched. The child is left running, and its exit goes unreported.
void ChildProcess::stopWatch() {
    for (GSource* source : m_sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    m_sources.clear();
    m_onExit = nullptr;
    m_watchContext = nullptr;
}

}  // namespace platform
