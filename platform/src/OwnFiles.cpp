/*
 * Finds a file that belongs to the program by trying folders in order: the configured install
 * folder, the folder of the running executable, then a build folder if one was compiled in. The
 * first path that the caller's test accepts wins; an empty string means none did.
 */
#include "platform/OwnFiles.h"

#include "platform/Config.h"

#include <glib.h>

namespace platform {

std::string OwnFiles::programFolder()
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

std::string OwnFiles::find(const std::string& name, const std::function<bool(const std::string& path)>& fits)
{
    const std::string folders[] = {Config::instance().installDir(), programFolder(),
#ifdef VITREL_BUILD_BIN_DIR
                                   VITREL_BUILD_BIN_DIR
#endif
    };
    for (const std::string& folder : folders) {
        // An empty folder would turn the path into "/name", at the root of the file system.
        if (folder.empty())
            continue;
        const std::string path = folder + "/" + name;
        if (fits(path))
            return path;
    }
    return {};
}

}  // namespace platform
