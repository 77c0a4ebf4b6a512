#pragma once
// The extractor's log: off, on the console, or in a time-stamped file in the current folder.

#include <cstdio>

class ExtractorLog {
public:
    enum Mode { Off = 0, Console = 1, File = 2 };

    static ExtractorLog& instance();

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // Opens "DERUDAREV__<yyyymmddhhmmss>.txt" in the current folder (emptied when it exists).
    // 0 opened (the log goes there), -1 not opened ("Log File Open Error(%d)" on stdout).
    int openLogFile();
    // Closes a log file, points the log back at the console and turns it off.
    void closeAndReset();

    // One line as formatted (cut at 1,023 bytes); nothing while the log is off.
    void printLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    Mode m_mode = Off;
    FILE* m_stream = stdout;
};
