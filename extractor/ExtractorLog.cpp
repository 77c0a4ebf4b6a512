/*
 * Writes formatted lines to one stream shared by the whole process: the mode decides whether a
 * line is written, the stream where it goes.
 */
#include "ExtractorLog.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>

ExtractorLog& ExtractorLog::instance()
{
    static ExtractorLog log;
    return log;
}

int ExtractorLog::openLogFile()
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char name[64];
    snprintf(name, sizeof name, "%s_%04d%02d%02d%02d%02d%02d.txt", "DERUDAREV_", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    FILE* file = fopen(name, "wbe");
    if (!file) {
        printf("Log File Open Error(%d)\n", errno);
        return -1;
    }
    // Reached only after the new file has opened, so a failed open leaves stream and mode as they
    // were. An earlier log file is closed here, but stdout never is.
    if (m_stream != stdout)
        fclose(m_stream);
    m_stream = file;
    m_mode = File;
    return 0;
}

void ExtractorLog::closeAndReset()
{
    if (m_stream != stdout)
        fclose(m_stream);
    m_stream = stdout;
    m_mode = Off;
}

void ExtractorLog::printLog(const char* format, ...)
{
    if (m_mode == Off)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fputs(line, m_stream);
}
