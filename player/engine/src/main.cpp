// Lumora, the player of one display channel: `Lumora ch01`.
#include "SoundDevice.h"
#include "engine/PlayerStartup.h"
#include "platform/DebugOutput.h"
#include "platform/DescriptorLimit.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // Media pipelines start and end threads all day; with a heap arena per thread the heap grows
    // in pieces that are never given back. Two arenas keep it flat over thousands of file changes.
    mallopt(M_ARENA_MAX, 2);
    platform::stampDebugOutputUnlessJournal();
    platform::raiseDescriptorLimit();
    SoundDevice::quietChildProcesses();
    return lumora::PlayerStartup::Run(argc, argv);
}
