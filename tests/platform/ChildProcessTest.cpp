/*
 * Runs small real programs and checks what the wrapper reports about them: captured text, exit
 * code or signal, and error text. A child is started, then ended by its own exit, a deadline, a
 * signal, destruction or a watch on a GLib loop. Several tests go past the object and ask the
 * kernel through waitpid and kill(pid, 0), because a child that has ended but was not collected
 * stays behind as a zombie. Time limits keep a hanging child from stopping most of these tests for
 * good.
 */
#include "platform/ChildProcess.h"

#include "ProcessName.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;
using platform::ChildProcess;

namespace {

ChildProcess::Options captured() {
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::Capture;
    options.errors = ChildProcess::Stream::Capture;
    return options;
}

// waitpid fails with ECHILD once the pid is no longer a child of this process. It returns 0 for a
// child still running and the pid for a zombie, so both count as not reaped. In the zombie case
// this call collects the child itself, so a second check would give another answer.
bool reaped(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcess, RunsArgvAndCapturesBothStreamsAndExitCode) {
    testing_support::TestFolder folder;
    auto options = captured();
    options.workingDirectory = folder.root();
    // HOME is set in the test process as a rule, so this also checks that a given value wins over
    // an inherited one. The blank and the semicolon must reach the child unchanged.
    options.environment = {{"VITREL_TEST_VALUE", "a b;c"}, {"HOME", "/nowhere"}};
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "pwd; echo \"$VITREL_TEST_VALUE\" \"$HOME\"; echo err >&2; exit 3"},
                            options));
    auto code = child.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(child.output(), folder.root() + "\na b;c /nowhere\n");
    EXPECT_EQ(child.errors(), "err\n");
    // wait() has already collected the child, yet pid() still gives its number.
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcess, ReadsLargeOutputWithoutBlocking) {
    ChildProcess child;
    // 300000 bytes are more than a Linux pipe holds by default (65536), so head blocks in its
    // write unless the pipe is drained while the parent waits. Reading only after the exit would
    // run into the 10 s limit.
    auto code = ChildProcess::run(child, {"head", "-c", "300000", "/dev/zero"}, captured(), 10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(child.output().size(), 300000u);
}

TEST(ChildProcess, MissingProgramIsNotStarted) {
    ChildProcess child;
    // The failure to execute must come back to the parent as a false return, not as a child that
    // exits with a code.
    EXPECT_FALSE(child.start({"/nonexistent/tool", "x"}));
    EXPECT_FALSE(child.started());
    EXPECT_NE(child.error().find("/nonexistent/tool"), std::string::npos);
    EXPECT_FALSE(child.start({}));
}

TEST(ChildProcess, OurDescriptorsDoNotLeakIntoChildren) {
    // ls also lists the descriptor it opens on the folder itself. That is the same in both runs,
    // so comparing two listings needs no fixed expected set.
    auto listDescriptors = [] {
        ChildProcess lister;
        EXPECT_EQ(ChildProcess::run(lister, {"/bin/ls", "/proc/self/fd"}, captured(), 10s), 0);
        return lister.output();
    };
    std::string before = listDescriptors();
    ChildProcess holder;  // holds pipes and a pidfd while the lister starts
    ASSERT_TRUE(holder.start({"sleep", "5"}, captured()));
    EXPECT_EQ(listDescriptors(), before);
    holder.kill();
}

TEST(ChildProcess, PassedDescriptorTakesItsNumberInTheChild) {
    int ends[2];
    // With O_CLOEXEC neither end survives the exec under its own number; the child keeps only the
    // copy made for it as 3.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ChildProcess::Options options;
    // Each pair is our descriptor first, then the number it gets in the child.
    options.descriptors = {{ends[1], 3}};
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "echo through >&3"}, options));
    ::close(ends[1]);
    EXPECT_EQ(child.wait(10s), 0);
    char text[16] = {};
    // "through" and its newline make 8 bytes; one byte of the zeroed buffer is left over as the
    // terminator.
    EXPECT_EQ(::read(ends[0], text, sizeof text - 1), 8);
    EXPECT_STREQ(text, "through\n");
    ::close(ends[0]);
    options.descriptors = {{ends[0], 2}};
    EXPECT_FALSE(child.start({"/bin/true"}, options));
}

TEST(ChildProcess, KilledWithoutWaitingIsReapedOnTheLoop) {
    auto child = std::make_unique<ChildProcess>();
    ASSERT_TRUE(child->start({"sleep", "30"}));
    // Taken before the move, which leaves the pointer empty.
    const pid_t pid = child->pid();
    const auto begin = std::chrono::steady_clock::now();
    ChildProcess::killWithoutWaiting(std::move(child));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 100ms);
    // A zombie still answers kill(0): only a reaped child is gone.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The null context is GLib's default one. FALSE makes each turn return at once, so the
    // deadline is checked all the time.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    // The loop also ends at the deadline, so only this check tells a reaped child from a late one.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, DeadlinePassesThenKillReaps) {
    ChildProcess child;
    ASSERT_TRUE(child.start({"sleep", "30"}));
    auto begin = std::chrono::steady_clock::now();
    // A wait that runs out gives no value and leaves the child running; ending it is up to the
    // caller.
    EXPECT_FALSE(child.wait(200ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
    EXPECT_TRUE(child.running());
    child.kill();
    EXPECT_TRUE(child.ended());
    EXPECT_EQ(child.termSignal(), SIGKILL);
    // The shell's convention for a death by signal: 128 + 9 = 137.
    EXPECT_EQ(child.exitCode(), 128 + SIGKILL);
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcess, RunKillsWhatOutlivesItsTimeout) {
    ChildProcess child;
    // Unlike wait(), run() does not leave the child behind at its limit. The result is still empty
    // although the child has ended, and the error text tells why.
    EXPECT_FALSE(ChildProcess::run(child, {"sleep", "30"}, {}, 100ms).has_value());
    EXPECT_TRUE(child.ended());
    EXPECT_NE(child.error().find("killed"), std::string::npos);
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcess, TerminateFallsBackToKill) {
    ChildProcess polite, stubborn;
    ASSERT_TRUE(polite.start({"sleep", "30"}));
    // An ignored signal stays ignored across exec, so the sleep that replaces the shell does not
    // react to SIGTERM either.
    ASSERT_TRUE(stubborn.start({"/bin/sh", "-c", "trap '' TERM; exec sleep 30"}));
    // Before the trap is set, SIGTERM would end the shell and the fallback would not be reached.
    // Once the process is named sleep, the trap has run.
    ASSERT_TRUE(testing_support::waitForProgram(stubborn.pid(), "sleep"));  // the trap is set
    polite.terminate(2s);
    stubborn.terminate(200ms);
    EXPECT_EQ(polite.termSignal(), SIGTERM);
    EXPECT_EQ(stubborn.termSignal(), SIGKILL);
}

TEST(ChildProcess, DestroyingARunningChildKillsAndReapsIt) {
    // Declared outside the block because the object is gone when the pid is checked.
    pid_t pid;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start({"sleep", "30"}));
        pid = child.pid();
    }
    EXPECT_TRUE(reaped(pid));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, WatchReportsOnTheLoopWithOutput) {
    // A context of its own, so that turning it runs nothing attached to the default one.
    GMainContext* context = g_main_context_new();
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "echo hello; exit 5"}, captured()));
    int code = -1;
    std::string output;
    bool called = false;
    child.watch(context, [&](ChildProcess& c) {
        called = true;
        code = c.exitCode();
        output = c.output();
    });
    EXPECT_FALSE(called);  // never inline
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!called && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, TRUE);
    EXPECT_TRUE(called);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(output, "hello\n");
    EXPECT_TRUE(reaped(child.pid()));
    g_main_context_unref(context);
}

TEST(ChildProcess, WatchOfAnEndedChildStillReportsOnTheLoop) {
    GMainContext* context = g_main_context_new();
    ChildProcess child;
    ASSERT_EQ(ChildProcess::run(child, {"true"}, {}, 10s), 0);
    bool called = false;
    child.watch(context, [&](ChildProcess&) { called = true; });
    EXPECT_FALSE(called);
    // Turns without blocking until nothing is ready. The child ended before watch() was called, so
    // the report must already be pending here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_TRUE(called);
    g_main_context_unref(context);
}

TEST(ChildProcess, DestroyedWatcherNeverCallsBack) {
    GMainContext* context = g_main_context_new();
    pid_t pid;
    bool called = false;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start({"sleep", "30"}));
        pid = child.pid();
        child.watch(context, [&](ChildProcess&) { called = true; });
    }
    // The child was killed by the destructor, so an exit did happen. A source left on the context
    // would fire here and call into a destroyed object.
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(called);
    EXPECT_TRUE(reaped(pid));
    g_main_context_unref(context);
}

}  // namespace
