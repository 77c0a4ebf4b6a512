/*
 * Tries three candidate folders in a fixed order and returns the first that holds the marker as a
 * regular file.
 */
#include "InstalledFolder.h"

#include "platform/Config.h"

#include <glib.h>

namespace {

std::string programFolder()
{
    gchar* program = g_file_read_link("/proc/self/exe", nullptr);
    if (!program)
        return {};
    gchar* folder = g_path_get_dirname(program);
    std::string result = folder;
    g_free(folder);
    g_free(program);
    return result;
}

}  // namespace

std::string InstalledFolder::find(const std::string& name, const std::string& marker, const std::string& buildFolder)
{
    // An empty buildFolder has to be skipped, or the marker would be looked for in the root
    // folder.
    for (const std::string& candidate :
         {platform::Config::instance().installDir() + "/" + name, programFolder() + "/" + name, buildFolder})
        if (!candidate.empty() && g_file_test((candidate + "/" + marker).c_str(), G_FILE_TEST_IS_REGULAR))
            return candidate;
    return {};
}
