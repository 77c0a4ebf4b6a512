#pragma once
// Where the files of the Flash engine are: "ruffle" below Install_Dir, below the program's own
// folder, or in the build tree (tests, the demo). Without them there is no Flash engine.

#include <string>

class FlashEngine {
public:
    // The folder that holds the engine's ruffle.js, or "" when it is nowhere.
    static std::string folder();
    // Tests and benchmarks name their own folder ("" again searches).
    static void setFolder(const std::string& folder);
};
