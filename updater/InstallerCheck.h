#pragma once
// The installer named on the "/u" command line must be a regular file inside the data folder's
// Update folder (after following links); anything else is refused before it is run or deleted.

#include <optional>
#include <string>

namespace refitor {

class InstallerCheck {
public:
    // The installer's real path, or nothing with `reason` set.
    static std::optional<std::string> resolve(const std::string& argument, const std::string& dataDir,
                                              std::string& reason);
};

}  // namespace refitor
