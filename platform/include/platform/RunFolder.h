#pragma once
// The run folder (`Run_Dir`): window endpoints in wnd/, single-instance locks in lock/.
// Names (window titles, lock names) become file names with every byte outside A-Z a-z 0-9 . _ -
// written as %XX (upper-case hex): "Player Menu" → "Player%20Menu". The names "." and ".." are
// written as %2E and %2E%2E, so no name leaves its folder.

#include <string>
#include <string_view>

namespace platform {

class RunFolder {
public:
    static std::string escapeName(std::string_view name);

    // `<Run_Dir>/<sub>`, created with mode 0700 (and Run_Dir itself when missing). The folder must
    // be a real folder (not a link) owned by us or by root; ours is set to 0700. "" on failure, with
    // the reason in `error`.
    static std::string ensure(std::string_view sub, std::string* error = nullptr);
};

}  // namespace platform
