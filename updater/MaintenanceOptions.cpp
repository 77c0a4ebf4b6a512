/*
 * Looks up one option text in a table and runs the matching member function. The options that
 * reboot share one order: clear the EC state, kill the management program, do the write-filter or
 * reseal work, then ask for the reboot. A failing step prints its error and the sequence goes on.
 * The remaining options do their work, print the EC result and return without a reboot.
 */
#include "MaintenanceOptions.h"

#include "Console.h"
#include "EwfManager.h"
#include "ProcessRunner.h"
#include "SystemPower.h"

#include <thread>
#include <utility>

namespace refitor {

namespace {

// The reseal tool runs on a thread of its own; the reboot does not wait for it.
void Thread_RunFBReseal() {
    // Waits here with the default 60-minute installer deadline, which is why the caller puts it on
    // a separate thread.
    ProcessRunner::createProcessAndWait("c:\\Windows\\system32\\fbreseal.exe", " /keepall /computername");
}

}  // namespace

MaintenanceOptions::MaintenanceOptions() : m_ec(ec::EcControl::forUpdater()) {}

bool MaintenanceOptions::run(const std::string& option) {
    // Compared whole and case-sensitive, in this order.
    using Option = int (MaintenanceOptions::*)();
    static const std::pair<const char*, Option> kOptions[] = {
        {"/fbreseal", &MaintenanceOptions::fbreseal}, {"/commit", &MaintenanceOptions::commit},
        {"/enable", &MaintenanceOptions::enable},     {"/ecread", &MaintenanceOptions::ecread},
        {"/setimage", &MaintenanceOptions::setimage}, {"/setreseal", &MaintenanceOptions::setreseal},
        {"/ecclear", &MaintenanceOptions::ecclear},
    };
    for (const auto& [name, action] : kOptions) {
        if (option == name) {
            (this->*action)();
            return true;
        }
    }
    return false;
}

// The text depends on taskkill having started, not on its exit code, so it is also printed when
// the tool ran and reported a failure.
void MaintenanceOptions::killManagementUi(const char* parameters, const char* killedText) {
    if (ProcessRunner::RunAndWait("taskkill.exe", parameters).started) Console::print("%s", killedText);
}

void MaintenanceOptions::reboot() {
    if (!SystemPower::shutdownSystem()) Console::print("[ERROR]\tRebooting player is failed. Please Retry...\n");
}

int MaintenanceOptions::fbreseal() {
    m_ec.clearECState();
    killManagementUi("/f /im Corvane.exe", "[STATUS]\tCorvane is being killed by Refitor. Bye...\n");
    // Zero means the flag was not set; the reseal tool is then skipped, but the pause and the
    // reboot still follow.
    if (m_ec.setResealFlag() == 0) {
        Console::print("[ERROR]\tEC /fbreseal is not executed. Please Retry...\n");
    } else {
        std::thread(Thread_RunFBReseal).detach();
    }
    // Gives the detached thread 5 seconds to get the reseal tool running before the reboot is
    // requested.
    std::this_thread::sleep_for(kResealRebootPause);
    reboot();
    return 0;
}

int MaintenanceOptions::commit() {
    m_ec.clearECState();
    // Unlike the call in fbreseal, this one passes /t, which ends the child processes too.
    killManagementUi("/f /t /im Corvane.exe", "[STATUS]\tVitrel Player is being killed by Refitor. Bye...\n");
    if (!EwfManager::runEwfMgr(EWF_COMMIT)) Console::print("[ERROR]\tEWF commit is failed. Please Retry...\n");
    reboot();
    return 0;
}

int MaintenanceOptions::enable() {
    m_ec.clearECState();
    killManagementUi("/f /t /im Corvane.exe", "[STATUS]\tVitrel Player is being killed by Refitor. Bye...\n");
    if (!EwfManager::runEwfMgr(EWF_ENABLE)) Console::print("[ERROR]\tEWF Enable is failed. Please Retry...\n");
    reboot();
    return 0;
}

int MaintenanceOptions::ecread() {
    Console::print("[CHECK]\t/ecread gets state of EC. Code is 0x%x\n", m_ec.getECState());
    return 0;
}

int MaintenanceOptions::setimage() {
    // The filter step comes first, and its failure does not keep the image boot request from being
    // sent to the EC.
    if (!EwfManager::runEwfMgr(EWF_COMMITANDDISABLE)) Console::print("[ERROR]\tEWF Disable is failed. Please Retry...\n");
    Console::print("[CHECK]\t/setimage gets state of EC. return is %d\n", m_ec.setImageBoot());
    return 0;
}

int MaintenanceOptions::setreseal() {
    Console::print("[CHECK]\t/setreseal gets state of EC. return is %d\n", m_ec.setResealFlag());
    return 0;
}

int MaintenanceOptions::ecclear() {
    Console::print("[CHECK]\t/ecclear gets state of EC. return is %d\n", m_ec.clearECState());
    return 0;
}

}  // namespace refitor
