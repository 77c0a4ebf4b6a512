/*
 * Raises the descriptor limit before the tool runs, then exits with its result.
 */
#include "MessageTool.h"
#include "platform/DescriptorLimit.h"

int main(int argc, char** argv) {
    platform::raiseDescriptorLimit();
    return platform::MessageTool().run(argc, argv);
}
