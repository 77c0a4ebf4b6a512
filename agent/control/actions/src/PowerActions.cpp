/*
 * Turns power and kill requests into command lines for the tools. shutdownSystem blocks until its
 * tool has ended and judges the exit code, while killImage returns once the tool has started and
 * leaves the exit code to a log callback.
 */
#include "actions/PowerActions.h"

#include "actions/DetachedProcess.h"

#include "AgentLog.h"

#include <platform/Tools.h>

#include <chrono>

int shutdownSystem(std::uint32_t flags) {
    flags |= EWX_FORCE;
    // Power-off wins when both bits are set. EWX_FORCE alone, which is what flags 0 becomes, names
    // no action and is refused.
    const char* action = (flags & EWX_POWEROFF) ? "/s" : (flags & EWX_REBOOT) ? "/r" : nullptr;
    if (!action) {
        agentLog(AgentTag::Perivox, "[ERROR]\tshutdownSystem: no power action in flags 0x%x", flags);
        return 0;
    }
    // The caller's thread waits here, with a limit of 60 seconds.
    platform::Tools::Result result = platform::Tools::run("shutdown", {action, "/f"}, std::chrono::seconds(60));
    if (!result.ok()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tshutdownSystem %s failed (exit code %d) %s", action, result.exitCode,
                 result.error.c_str());
        return 0;
    }
    return 1;
}

int killImage(const std::string& image) {
    std::string tool = "taskkill.exe";
    std::string parameters = "/f /im " + image;
    agentLog(AgentTag::Perivox, "[STATUS]\t%s %s\n", tool.c_str(), parameters.c_str());
    std::string error;
    std::vector<std::string> argv{platform::Tools::programPath(tool), "/f", "/im", image};
    // The callback runs after this function has returned, so it holds its own copy of the tool
    // name.
    bool started = startDetached(argv, error, {}, [tool](int exitCode) {
        // 128: no such process was running, which is not a failure of the request.
        if (exitCode == 0 || exitCode == 128)
            agentLog(AgentTag::Perivox, "[STATUS]\t%s returned %d done!!", tool.c_str(), exitCode);
        else
            agentLog(AgentTag::Perivox, "[ERROR]\t%s returned %d", tool.c_str(), exitCode);
    });
    if (!started) {
        agentLog(AgentTag::Perivox, "[ERROR]\t%s returned %d.. return.. %s", tool.c_str(), -1, error.c_str());
        return 0;
    }
    return 1;
}

int killPlayer() { return killImage("Lumora.exe"); }
