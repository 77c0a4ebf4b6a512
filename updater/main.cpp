/*
 * Sets up debug output and the descriptor limit before the program runs.
 */
#include "RefitorProgram.h"
#include "platform/DebugOutput.h"
#include "platform/DescriptorLimit.h"

int main(int argc, char** argv) {
    platform::stampDebugOutputUnlessJournal();
    platform::raiseDescriptorLimit();
    return refitor::RefitorProgram(argc, argv).run();
}
