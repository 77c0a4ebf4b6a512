/*
 * Works out from the path of one program what an Office installation offers. The link is resolved
 * to the real program, the product name is read from a file beside it, and the three parts are
 * told by their registry files in the same tree. OfficeCheck() does this for the configured path,
 * copies the parts into the caller's table and logs the single flags and then a joint report.
 */
#include "OfficeCheck.h"

#include "PlayerLog.h"

#include "platform/Config.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>

namespace {

constexpr const char* kDefaultProgram = "/usr/bin/soffice";

bool exists(const std::string& path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// "ProductKey=LibreOffice 7.4" of the program folder's bootstraprc.
std::string productOf(const std::string& programFolder)
{
    std::ifstream rc(programFolder + "/bootstraprc");
    std::string line;
    const std::string key = "ProductKey=";
    while (std::getline(rc, line)) {
        // With CRLF line ends the carriage return would otherwise end up in the product name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size())
            return line.substr(key.size());
    }
    return "LibreOffice";
}

}  // namespace

std::string OfficeProgramSetting()
{
    return platform::Config::instance().get(platform::Config::kPlatformGroup, "Office_Program", kDefaultProgram);
}

OfficeInstall FindOfficeInstall(const std::string& program)
{
    OfficeInstall found;
    // The directory test is needed because X_OK also succeeds for a folder that may be entered.
    if (program.empty() || access(program.c_str(), X_OK) != 0 || g_file_test(program.c_str(), G_FILE_TEST_IS_DIR))
        return found;
    // /usr/bin/soffice is a link into the installation's program folder.
    g_autofree char* real = realpath(program.c_str(), nullptr);
    if (!real)
        return found;
    g_autofree char* programFolder = g_path_get_dirname(real);
    // Two levels up: /opt/office/program/soffice gives the root /opt/office and the registry
    // folder /opt/office/share/registry/.
    g_autofree char* root = g_path_get_dirname(programFolder);
    const std::string registry = std::string(root) + "/share/registry/";
    // The path as configured, not the resolved one. It is set only here, so an empty program means
    // nothing was found.
    found.program = program;
    found.product = productOf(programFolder);
    found.writer = exists(registry + "writer.xcd");
    found.calc = exists(registry + "calc.xcd");
    found.impress = exists(registry + "impress.xcd");
    return found;
}

OfficeInstall OfficeCheck(stOfficeInfo& table)
{
    table = {};
    const OfficeInstall found = FindOfficeInstall(OfficeProgramSetting());
    std::string report;
    // The two flags are references into the caller's table, so the loop below fills the table
    // through these rows.
    const struct {
        const char* name;
        bool present;
        uint8_t& flag;
        uint8_t& newFormats;
    } applications[] = {
        {"Word", found.writer, table.bWord, table.bWord12},
        {"Excel", found.calc, table.bExcel, table.bExcel12},
        {"Powerpoint", found.impress, table.bPowerPoint, table.bPowerPoint12},
    };
    int index = 0;
    for (const auto& application : applications) {
        application.flag = application.present ? 1 : 0;
        application.newFormats = application.flag;
        report += std::string(application.name) + ":" + (application.present ? found.product : "Not found") + "\n";
        writeDebugLog(g_szLogPrefix, "Officecheck[%d], %d", index, application.flag);
        // The log numbers run 0 to 2 for the applications, 3 to 5 for the viewers below and 6 to 8
        // for the new formats: Excel is 1 and 7.
        writeDebugLog(g_szLogPrefix, "Officecheck[%d], %d", index + 6, application.newFormats);
        ++index;
    }
    // LibreOffice shows every kind itself: no separate viewer programs.
    const char* viewers[] = {"WordViewer", "ExcelView", "PowerPointViewer"};
    for (const char* viewer : viewers) {
        report += std::string(viewer) + ":Not found\n";
        writeDebugLog(g_szLogPrefix, "Officecheck[%d], %d", index, 0);
        ++index;
    }
    writeDebugLog(g_szLogPrefix, "%s", report.c_str());
    return found;
}
