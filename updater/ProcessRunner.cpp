/*
 * Runs outside programs for the rest of the updater. Both public calls print the command, hand it
 * to runProgram and print what came of it; they differ in the child's output options, the default
 * deadline and the texts. runProgram builds the argument vector from programFile and argumentsOf
 * and fills a RunResult, whose flags separate a failed start, a time-out and a normal end.
 */
#include "ProcessRunner.h"

#include "Console.h"

#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"
#include "platform/DebugOutput.h"
#include "platform/Tools.h"

#include <cerrno>
#include <unistd.h>

namespace refitor {

std::string ProcessRunner::programFile(const std::string& program) {
    if (!program.empty() && program[0] == '/') return program;
    return platform::Tools::programPath(program);
}

// " /keepall /computername" becomes "x  /keepall /computername", which splits into three words;
// dropping the first leaves the two arguments.
std::vector<std::string> ProcessRunner::argumentsOf(const std::string& parameters) {
    // The first word of a command line follows the program-name rules; put a placeholder there.
    std::vector<std::string> words = platform::splitCommandLine("x " + parameters);
    if (!words.empty()) words.erase(words.begin());
    return words;
}

namespace {

RunResult runProgram(const std::string& program, const std::string& parameters,
                     std::chrono::milliseconds deadline, platform::ChildProcess::Options options) {
    std::vector<std::string> argv{ProcessRunner::programFile(program)};
    for (std::string& argument : ProcessRunner::argumentsOf(parameters)) argv.push_back(std::move(argument));

    RunResult result;
    platform::ChildProcess child;
    // An empty code has two meanings, told apart by started(): the program never ran, or it ran
    // past the deadline. In both cases exitCode stays -1 and succeeded() is false.
    std::optional<int> code = platform::ChildProcess::run(child, argv, options, deadline);
    result.started = child.started();
    if (code) {
        result.finished = true;
        result.exitCode = *code;
    } else if (result.started) {
        Console::debug(platform::formatText(0, "%s did not end within %lld s and was stopped\n", argv[0].c_str(),
                                            static_cast<long long>(deadline.count() / 1000)));
    }
    // Error output is passed on only for a run that did not succeed, and goes to the debugger
    // output, not the console.
    if (!result.succeeded() && !child.errors().empty()) Console::debug(child.errors());
    return result;
}

}  // namespace

RunResult ProcessRunner::RunAndWait(const std::string& program, const std::string& parameters,
                                    std::chrono::milliseconds deadline) {
    Console::print("[STATUS]\t%s %s\n", program.c_str(), parameters.c_str());
    RunResult result = runProgram(program, parameters, deadline, platform::Tools::captured());
    if (!result.started) {
        Console::print("[ERROR]\t%s returned %d.. return..\n", program.c_str(), 0);
        return result;
    }
    // The first number is a fixed 1 for "was started", the one in brackets is the exit code: a
    // tool ending with 3 prints "returned 1 done!!(3)". After a time-out the brackets show -1.
    Console::print("[STATUS]\t%s returned %d done!!(%d)\n", program.c_str(), 1, result.exitCode);
    return result;
}

RunResult ProcessRunner::createProcessAndWait(const std::string& application, const std::string& commandLine,
                                              std::chrono::milliseconds deadline) {
    Console::print("[STATUS]\t%s %s\n", application.c_str(), commandLine.c_str());
    RunResult result = runProgram(application, commandLine, deadline, {});
    if (!result.started) {
        // The start result carries no error number, so one is obtained by testing the file: errno
        // if it is absent or not executable, -1 if the file looks runnable and the cause lies
        // elsewhere.
        int error = ::access(programFile(application).c_str(), X_OK) != 0 ? errno : -1;
        Console::print("[ERROR]\tCreateProcess failed (%d)\n", error);
    }
    return result;
}

}  // namespace refitor
