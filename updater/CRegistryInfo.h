#pragma once
// The three values of the product key that the updater needs, read from the configuration file
// ([Vitrel Player] in place of HKLM "SOFTWARE\Vitrel Player"). Each is empty until read, and a
// missing value leaves it as it was.

#include <string>

namespace refitor {

class CRegistryInfo {
public:
    void ReadRegistry();

    std::string GetDataDir() const { return m_strDataDir; }
    std::string GetInstallDir() const { return m_strInstallDir; }
    std::string GetVersion() const { return m_strVersion; }

private:
    std::string m_strDataDir;     // Data_Dir
    std::string m_strInstallDir;  // Install_Dir
    std::string m_strVersion;     // Version
};

}  // namespace refitor
