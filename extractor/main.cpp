/*
 * Raises the descriptor limit, then runs the extractor's command line.
 */
#include "OstrelCommand.h"
#include "platform/DescriptorLimit.h"

int main(int argc, char** argv)
{
    platform::raiseDescriptorLimit();
    return OstrelCommand::run(argc, argv);
}
