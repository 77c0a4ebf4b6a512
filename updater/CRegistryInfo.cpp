/*
 * Copies three keys of one configuration group into the members that the getters hand out as
 * copies, so ReadRegistry has to run before them.
 */
#include "CRegistryInfo.h"

#include "platform/Config.h"

namespace refitor {

void CRegistryInfo::ReadRegistry() {
    const platform::Config& config = platform::Config::instance();
    auto take = [&config](const char* key, std::string& into) {
        if (config.has(platform::Config::kProductGroup, key)) into = config.get(platform::Config::kProductGroup, key);
    };
    take("Data_Dir", m_strDataDir);
    take("Install_Dir", m_strInstallDir);
    take("Version", m_strVersion);
}

}  // namespace refitor
