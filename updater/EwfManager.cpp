#include "EwfManager.h"

#include "ProcessRunner.h"

#include "platform/Config.h"
#include "platform/DebugOutput.h"

#include <cctype>

namespace refitor {

int EwfManager::runEwfMgr(int action) {
    std::string drive = platform::Config::instance().systemDrive();
    char letter = drive.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    const char* format = action == EWF_ENABLE             ? "%c: -enable"
                         : action == EWF_COMMITANDDISABLE ? "%c: -commitanddisable -live"
                                                          : "%c: -commit";
    // The tool's own texts: same runner and same console lines as every other tool.
    RunResult result = ProcessRunner::RunAndWait("ewfmgr.exe", platform::formatText(512, format, letter));
    return result.succeeded() ? 1 : 0;
}

}  // namespace refitor
