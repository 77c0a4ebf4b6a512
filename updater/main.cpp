#include "RefitorProgram.h"

int main(int argc, char** argv) { return refitor::RefitorProgram(argc, argv).run(); }
