// Lumora, the player of one display channel: `Lumora ch01`.
#include "engine/PlayerStartup.h"

int main(int argc, char** argv) { return lumora::PlayerStartup::Run(argc, argv); }
