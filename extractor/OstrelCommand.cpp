/*
 * Checks the argument count, sets up the log from the options, runs the extraction and reports its
 * result on stdout or stderr and as the return value.
 */
#include "OstrelCommand.h"

#include "Extractor.h"
#include "ExtractorLog.h"

#include <cstdio>
#include <cstring>

int OstrelCommand::run(int argc, char** argv)
{
    if (argc < 3) {
        fputs("Usage: Ostrel.exe [TARFILE] [TARFULLPATH] <-d/-df>\n", stdout);
        fputs("error\n", stderr);
        return -1;
    }
    ExtractorLog& log = ExtractorLog::instance();
    log.setMode(ExtractorLog::Off);
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-d") == 0)
            log.setMode(ExtractorLog::Console);
        else if (strcmp(argv[i], "-df") == 0)
            log.openLogFile();
    }

    int result = Extractor::run(argv[1], argv[2]);
    // The code goes to stderr as well, because the log may be off.
    if (result < 0) {
        log.printLog("ostrel() Error %d\n", result);
        fprintf(stderr, "%d\n", result);
        return result;
    }
    log.closeAndReset();
    fputs("success\n", stdout);
    return 0;
}
