/*
 * Runs the reboot tool and reduces its result to a bool; the error text goes only to the debug
 * output.
 */
#include "SystemPower.h"

#include "Console.h"

#include "platform/DebugOutput.h"
#include "platform/Tools.h"

namespace refitor {

bool SystemPower::shutdownSystem() {
    platform::Tools::Result result = platform::Tools::run("shutdown", {"/r", "/f"});
    if (result.ok()) return true;
    Console::debug(platform::formatText(0, "reboot request failed: %s\n", result.error.c_str()));
    return false;
}

}  // namespace refitor
