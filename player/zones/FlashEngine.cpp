/*
 * Answers where the engine's files are by testing for a regular ruffle.js, with one process-wide
 * override that replaces the search while it is set.
 */
#include "FlashEngine.h"

#include "InstalledFolder.h"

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

}  // namespace

std::string FlashEngine::folder()
{
    // A named folder without ruffle.js gives "" and the search is not tried.
    if (chosen())
        return holdsEngine(*chosen()) ? *chosen() : std::string();
#ifdef VITREL_FLASH_ENGINE_BUILD_DIR
    return InstalledFolder::find("ruffle", "ruffle.js", VITREL_FLASH_ENGINE_BUILD_DIR);
#else
    return InstalledFolder::find("ruffle", "ruffle.js", "");
#endif
}

void FlashEngine::setFolder(const std::string& folder)
{
    if (folder.empty())
        chosen().reset();
    else
        chosen() = folder;
}
