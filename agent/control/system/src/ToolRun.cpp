/*
 * Runs one of the agent's tools with a time limit, turns the platform's result into a ToolRun and
 * logs how it went.
 */
#include "system/ToolRun.h"

#include "AgentLog.h"

#include <platform/Tools.h>

#include <unistd.h>

// Tool and parameters are joined by one blank into a single command line, so the caller does any
// quoting. With logLines false only the time-out below is still logged.
ToolRun runAgentTool(const std::string& tool, const std::string& parameters, std::chrono::milliseconds limit,
                     bool logLines) {
    if (logLines) agentLog(AgentTag::Perivox, "[STATUS]\t%s %s", tool.c_str(), parameters.c_str());
    platform::Tools::Result r = platform::Tools::run(tool + " " + parameters, limit);
    ToolRun run;
    run.started = r.started;
    run.finished = r.finished;
    // An exit code counts only after a regular end; otherwise it is -1.
    run.exitCode = r.finished ? r.exitCode : -1;
    run.output = r.output;
    if (!r.started) {
        if (logLines) agentLog(AgentTag::Perivox, "[ERROR]\t%s returned %d.. return..", tool.c_str(), 0);
        return run;
    }
    if (!r.finished) {
        agentLog(AgentTag::Perivox, "[ERROR]\t%s did not end within %lld s and was ended", tool.c_str(),
                 static_cast<long long>(limit.count() / 1000));
        return run;
    }
    // Any exit code gets this line, so callers judge success by run.exitCode.
    if (logLines) agentLog(AgentTag::Perivox, "[STATUS]\t%s returned %d done!!(%d)", tool.c_str(), 1, r.exitCode);
    return run;
}

bool agentToolPresent(const std::string& tool) {
    return access(platform::Tools::programPath(tool).c_str(), X_OK) == 0;
}
