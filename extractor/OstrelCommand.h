#pragma once
// The extractor's command line: package path, target folder, and "-d" (log to the console)
// or "-df" (log to a file) anywhere on the line. Prints only the result.

class OstrelCommand {
public:
    static int run(int argc, char** argv);
};
