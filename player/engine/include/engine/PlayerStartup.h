#pragma once
// The player's start-up: one process per channel, named by its whole command line.

#include <string>

namespace lumora {

class PlayerStartup {
public:
    // The whole process: lock, start-up work, main window and loop. The process exit code.
    static int Run(int argc, char** argv);

    // Runs the main window of the channel on this thread until it closes; the loop's exit code.
    static int RunPainter(const std::string& channelName);

private:
    static int runMainWindow(const std::string& channelName, bool display);
};

}  // namespace lumora
