#include "FlashEngine.h"

#include "platform/Config.h"

#include <glib.h>

#include <optional>

namespace {

std::optional<std::string>& chosen()
{
    static std::optional<std::string> folder;
    return folder;
}

bool holdsEngine(const std::string& folder)
{
    return !folder.empty() && g_file_test((folder + "/ruffle.js").c_str(), G_FILE_TEST_IS_REGULAR);
}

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

std::string FlashEngine::folder()
{
    if (chosen())
        return holdsEngine(*chosen()) ? *chosen() : std::string();
    for (const std::string& candidate : {platform::Config::instance().installDir() + "/ruffle", programFolder() + "/ruffle",
#ifdef VITREL_FLASH_ENGINE_BUILD_DIR
                                         std::string(VITREL_FLASH_ENGINE_BUILD_DIR)
#else
                                         std::string()
#endif
         })
        if (holdsEngine(candidate))
            return candidate;
    return {};
}

void FlashEngine::setFolder(const std::string& folder)
{
    if (folder.empty())
        chosen().reset();
    else
        chosen() = folder;
}
