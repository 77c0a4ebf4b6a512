#include "MessageTool.h"

int main(int argc, char** argv) {
    return platform::MessageTool().run(argc, argv);
}
