// Lumora, the player of one display channel: `Lumora ch01`.
#include "engine/PlayerStartup.h"
#include "platform/DebugOutput.h"

int main(int argc, char** argv) {
    platform::stampDebugOutputUnlessJournal();
    return lumora::PlayerStartup::Run(argc, argv);
}
