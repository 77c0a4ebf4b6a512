/*
 * Runs helper programs from the configured tools folder and gathers their outcome in a Result.
 * Both run() forms build an argument list whose first entry is a path in that folder, then share
 * runArgv(), which starts the child and waits up to the time limit. Started, finished and exit
 * code are kept apart, so a caller can tell a tool that failed from one that did not start or
 * finish.
 */
#include "platform/Tools.h"

#include "platform/CommandLine.h"
#include "platform/Config.h"
#include "platform/ProcessTable.h"

namespace platform {

ChildProcess::Options Tools::captured() {
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::Capture;
    options.errors = ChildProcess::Stream::Capture;
    return options;
}

// A folder or ".exe" in the name is dropped: "C:\bin\convert.exe" becomes "convert" in the tools
// folder.
std::string Tools::programPath(std::string_view name) {
    std::string dir = Config::instance().toolsDir();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + ProcessTable::baseNameOfImage(name);
}

std::vector<std::string> Tools::argvOf(std::string_view commandText) {
    std::vector<std::string> argv = splitCommandLine(commandText);
    if (!argv.empty()) argv[0] = programPath(argv[0]);
    return argv;
}

namespace {

// The last non-blank line of a tool's standard error: its own word on why it failed.
std::string lastLine(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return "";
    // Searching backwards from the last visible character skips trailing blank lines: "warning\nno
    // input\r\n" gives "no input".
    size_t start = text.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start + 1);
}

Tools::Result runArgv(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const ChildProcess::Options& options) {
    Tools::Result result;
    // A name such as "C:\bin\" has an empty base name, so programPath() returns the folder with a
    // slash at its end; that is caught here.
    if (argv.empty() || argv[0].empty() || argv[0].back() == '/') {
        result.error = "no tool named";
        return result;
    }
    ChildProcess child;
    auto code = ChildProcess::run(child, argv, options, timeout);
    result.started = child.started();
    result.output = child.output();
    if (code) {
        result.finished = true;
        result.exitCode = *code;
        if (*code != 0) {
            result.error = argv[0] + " exited with " + std::to_string(*code);
            std::string said = lastLine(child.errors());
            if (!said.empty()) result.error += ": " + said;
        }
    } else {
        // No exit code means the tool did not run to its end, so the reason comes from
        // ChildProcess.
        result.error = child.error();
    }
    return result;
}

}  // namespace

Tools::Result Tools::run(std::string_view commandText, std::chrono::milliseconds timeout,
                         const ChildProcess::Options& options) {
    return runArgv(argvOf(commandText), timeout, options);
}

Tools::Result Tools::run(std::string_view tool, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, const ChildProcess::Options& options) {
    // The arguments are passed on unsplit, so blanks and quotes in them survive, unlike in the
    // command text form.
    std::vector<std::string> argv{programPath(tool)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runArgv(argv, timeout, options);
}

}  // namespace platform
