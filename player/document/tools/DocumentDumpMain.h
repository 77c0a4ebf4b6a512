#pragma once

// The dump program's work, apart from main.
int runDocumentDump(int argc, char** argv);
