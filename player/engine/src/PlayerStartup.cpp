#include "engine/PlayerStartup.h"

#include <gtk/gtk.h>
#include <sys/resource.h>

#include "engine/CPainter.h"
#include "engine/CommandLine.h"
#include "engine/DebugLog.h"
#include "engine/PlayerGlobals.h"
#include "engine/ThreadTable.h"
#include "OfficeConverter.h"
#include "platform/SingleInstanceLock.h"

namespace lumora {

namespace {
constexpr int kAboveNormalNice = -5;
constexpr unsigned kAnySchedRepeatMs = 10000;
}

int PlayerStartup::Run(int argc, char** argv) {
    std::string commandLine = CommandLineFromArgs(argc, argv);
    std::vector<std::string> tokens = SplitCommandLine(commandLine);

    platform::SingleInstanceLock lock("Vitrel_" + commandLine);
    if (lock.alreadyExisted()) {
        writeDebugLog("", "ERROR_ALREADY_EXISTS");
        return 0;
    }
    if (!lock.held()) {
        writeDebugLog("", "Can't create the instance lock: %s", lock.error().c_str());
        return 0;
    }
    if (tokens.empty()) return 0;

    // Above normal where we may raise it; an ordinary user may not, and plays on as it is.
    setpriority(PRIO_PROCESS, 0, kAboveNormalNice);

    g_szLogPrefix = MakeLogPrefix(commandLine);

    // The Office program of this system converts documents with a profile of the channel's own: what
    // an earlier run of this channel left converting is ended; nobody else's Office programs are.
    OfficeConverter::Settings office = OfficeConverter::settingsFor(commandLine);
    OfficeConverter::EndLeftovers(office.profileDir);
    OfficeConverter::install(std::make_unique<OfficeConverter>(std::move(office)));

    int exitCode = RunPainter(commandLine);
    OfficeConverter::shared().shutdown();
    return exitCode;
}

int PlayerStartup::RunPainter(const std::string& channelName) {
    gdk_set_allowed_backends("x11");
    bool display = gtk_init_check(nullptr, nullptr);
    ThreadTable::AddThreadEntry(nullptr, 0);  // the watchdog
    int exitCode = runMainWindow(channelName, display);
    ThreadTable::CloseThreadEntries();
    return exitCode;
}

int PlayerStartup::runMainWindow(const std::string& channelName, bool display) {
    CPainter painter;
    painter.SetChannel(channelName);
    painter.BuildDisplayTable();
    painter.SetChannelNumber();
    painter.ReadSetupIni();
    if (!display || !painter.Create()) {
        writeDebugLog(g_szLogPrefix, "A Painter fails to start.");
        return 0;
    }
    if (!g_bReceiveCanvas) {
        painter.sendCopyDataMSGtoCM("RqAnySched", painter.LaunchChannelNumber());
        writeDebugLog(g_szLogPrefix, "objPainter.SetTimer(TMID_ANYSCHED, 10000);");
        painter.SetTimer(TMID_ANYSCHED, kAnySchedRepeatMs);
    }
    return painter.Run();
}

}  // namespace lumora
