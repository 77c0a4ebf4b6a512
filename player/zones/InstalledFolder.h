#pragma once
// Where a folder of files that come with the player is: `name` below Install_Dir, below the
// program's own folder, or in the build tree (tests, the demo, benchmarks).

#include <string>

class InstalledFolder {
public:
    // The first of those folders that holds the regular file `marker`, or "" when none does.
    static std::string find(const std::string& name, const std::string& marker, const std::string& buildFolder);
};
