#include "OstrelCommand.h"

int main(int argc, char** argv)
{
    return OstrelCommand::run(argc, argv);
}
