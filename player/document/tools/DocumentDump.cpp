// Prints what a schedule, playlist or canvas document reads into, one field a line; the log goes
// to standard error. Exit code 0 when the document was read, 1 when the reader refused it.
//   DocumentDump schedule <file> | playlist <file> | canvas <file> [media folder] | timetable <file> [count]

#include "DocumentDumpMain.h"

int main(int argc, char** argv)
{
    return runDocumentDump(argc, argv);
}
