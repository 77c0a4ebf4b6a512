/*
 * Picks a reader by the first argument, lets it fill a record from the file named by the second,
 * and prints the record as text from RecordDump. The result goes to standard output through
 * finish, which also sets the exit code; a missing argument or an unknown kind ends in usage with
 * code 2.
 */
#include "DocumentDumpMain.h"

#include "CScheduler.h"
#include "RecordDump.h"
#include "XML_Parser.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: DocumentDump schedule <file> | playlist <file> | canvas <file> [media folder] | "
               "timetable <file> [count]\n",
               stderr);
    return 2;
}

int finish(bool read, const std::string& text)
{
    std::printf("read=%s\n%s", read ? "TRUE" : "FALSE", read ? text.c_str() : "");
    return read ? 0 : 1;
}

}  // namespace

int runDocumentDump(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string kind = argv[1];
    std::string path = argv[2];
    XML_Parser parser;
    if (kind == "schedule") {
        stSchd schd;
        CString media;
        bool read = parser.Read_ScheduleXML(path, &schd, media);
        return finish(read, read ? RecordDump::schedule(schd, media) : "");
    }
    if (kind == "playlist") {
        stPlst plst;
        bool read = parser.Read_PlaylistXML(path, &plst);
        return finish(read, read ? RecordDump::playlist(plst) : "");
    }
    if (kind == "canvas") {
        std::unique_ptr<stCnvs> canvas;
        bool read = parser.Read_CanvasXML(path, argc > 3 ? argv[3] : "", canvas, -1);
        // The text is made only after a successful read, as the canvas pointer is dereferenced for
        // it.
        return finish(read, read ? RecordDump::canvas(*canvas) : "");
    }
    if (kind == "timetable") {
        CScheduler scheduler;
        CString media;
        bool read = scheduler.SetScheduleXML(path, media);
        // atoi gives 0 for a text that is not a number, and no occurrence is then listed.
        int limit = argc > 3 ? std::atoi(argv[3]) : 20;
        return finish(read, read ? RecordDump::occurrences(scheduler, limit) : "");
    }
    return usage();
}
