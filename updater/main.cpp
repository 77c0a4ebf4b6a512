#include "RefitorProgram.h"
#include "platform/DebugOutput.h"

int main(int argc, char** argv) {
    platform::stampDebugOutputUnlessJournal();
    return refitor::RefitorProgram(argc, argv).run();
}
