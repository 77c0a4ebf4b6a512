/*
 * Chooses the updater's work from the number of command-line words. run logs the arguments to the
 * debugger output and then dispatches: no argument prints versions, one is help or a maintenance
 * option, three start an update. Except for the update, whose result becomes the exit code, the
 * paths return 0, even for a wrong command line.
 */
#include "RefitorProgram.h"

#include "CRegistryInfo.h"
#include "Console.h"
#include "MaintenanceOptions.h"
#include "UpdateRoad.h"

namespace refitor {

// The program name stays at index 0, so the sizes tested in dispatch are one higher than the
// number of arguments.
RefitorProgram::RefitorProgram(int argc, char** argv) : m_argv(argv, argv + argc) {}

int RefitorProgram::run() {
    Console::debug("Updater is started...\n");
    for (const std::string& argument : m_argv) Console::debug(argument + "\n");
    return dispatch();
}

int RefitorProgram::dispatch() {
    switch (m_argv.size()) {
    case 1:
        printVersions();
        return 0;
    case 2:
        if (m_argv[1] == "?") {
            printHelp();
            return 0;
        }
        // "?" has been handled above; an option missing from the maintenance table returns false
        // and ends in the error text.
        if (MaintenanceOptions().run(m_argv[1])) return 0;
        return commandLineNotCorrect();
    case 4:
        // Tests the beginning only, so "/update" is accepted like "/u". Other first words with
        // three arguments return 0 without printing anything.
        if (m_argv[1].rfind("/u", 0) == 0) return UpdateRoad(m_argv[2], m_argv[3]).run();
        return 0;
    default:
        return commandLineNotCorrect();
    }
}

int RefitorProgram::commandLineNotCorrect() {
    Console::print("Command line input is not correct. Please retry...\n");
    return 0;
}

void RefitorProgram::printHelp() {
    Console::print("********* Vitrel Refitor HELP *********\n");
    Console::print("Refitor %s\n", kVersion);
    Console::print("Refitor %s [Installation Filename] [Manager_IP_Address]\n", "/u");
    Console::print(": e.g. [Installation Filename]\t\"VitrelPlayer_setup.exe\"   \n");
    Console::print(": e.g. [Manager_IP_Address]\t\"192.180.1.1\"   \n");
    Console::print("\n");
    Console::print("Refitor %s \n", "/fbreseal");
    Console::print(": to execute ECCLR, fbreseal operation and rebooting\n");
    Console::print("\n");
    Console::print("Refitor %s \n", "/commit");
    Console::print(": to execute ewfmgr c: -commit and rebooting\n");
    Console::print("\n");
    Console::print("Refitor %s \n", "/enable");
    Console::print(": to execute ewfmgr c: -enable and rebooting\n");
    Console::print("\n");
    Console::print("Refitor /ecread or /ecclear or /setimage or /setreseal \n");
    Console::print(": to communicate with EC \n");
}

// The player version comes from the configuration and prints as an empty text when the key is
// missing; the updater's own is compiled in.
void RefitorProgram::printVersions() {
    CRegistryInfo registry;
    registry.ReadRegistry();
    Console::print("Current Vitrel Player Version is %s\n", registry.GetVersion().c_str());
    Console::print("Current Refitor Version is %s\n", kVersion);
    Console::debug("Refitor.exe without arguments is executed.\n");
}

}  // namespace refitor
