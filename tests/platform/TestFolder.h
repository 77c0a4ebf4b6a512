#pragma once
// A temporary folder with its own configuration file (Run_Dir and Tools_Dir inside it),
// made the process's configuration for the life of the object.

#include "platform/Config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class TestFolder {
public:
    TestFolder() {
        char name[] = "/tmp/vitrel-platform-XXXXXX";
        m_root = ::mkdtemp(name);
        std::filesystem::create_directories(tools());
        std::ofstream(m_root + "/vitrel.conf") << "[Platform]\nRun_Dir=" << run() << "\nTools_Dir=" << tools() << "\n";
        ::setenv("VITREL_CONFIG", (m_root + "/vitrel.conf").c_str(), 1);
        platform::Config::reload();
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }
    std::string run() const { return m_root + "/run"; }
    std::string tools() const { return m_root + "/tools"; }

    // Writes an executable file (a stub tool or script).
    std::string writeExecutable(const std::string& path, const std::string& text) const {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }

private:
    std::string m_root;
};

}  // namespace testing_support
