#pragma once
// Where a file of the project's own is found (a helper program, an engine's folder): below
// Install_Dir, beside the running program, then in the build tree's folder of programs, which
// serves tests and benchmarks that run from elsewhere.

#include <functional>
#include <string>

namespace platform {

class OwnFiles {
public:
    // The first place that holds `name` and passes `fits`; "" when none does.
    static std::string find(const std::string& name, const std::function<bool(const std::string& path)>& fits);
    // The folder of the running program ("" when unknown).
    static std::string programFolder();
};

}  // namespace platform
