/*
 * Runs a program to its end in a child process and hands back its exit code and everything it
 * printed, with stdout and stderr kept apart. The file and folder helpers below serve this and the
 * tests. They report problems quietly, through empty strings or not at all, so a failed step shows
 * up in the caller's comparisons.
 */
#include "ProgramRun.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun ProgramRun::run(const std::vector<std::string>& argv, const std::string& workingDir)
{
    ProgramRun result;
    // Output goes to files, so a program that prints a lot cannot block on a full pipe while the
    // parent waits. They lie outside workingDir, where tests look for log files.
    std::string outPath = makeTempFolder();
    std::string outFile = outPath + "/out", errFile = outPath + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        // From here on relative paths, the program's own included, are resolved against
        // workingDir.
        if (chdir(workingDir.c_str()) != 0)
            _exit(120);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null at the end of the list. The pointers borrow from argv, which outlives
        // the call.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached when execv fails. _exit skips the exit handlers and buffered output copied from
        // the test program.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code, so the result keeps its initial value.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = readWholeFile(outFile);
    result.err = readWholeFile(errFile);
    removeTree(outPath);
    return result;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A missing file reads as an empty string, the same as an empty one.
    text << file.rdbuf();
    return text.str();
}

void writeWholeFile(const std::string& path, const std::string& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string makeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vitrel-XXXXXX").string();
    // mkdtemp fills in the name within pattern itself and creates the folder for this user alone.
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void removeTree(const std::string& path)
{
    std::error_code ignored;
    // A path that does not exist is no error, so this can be called before the first use.
    std::filesystem::remove_all(path, ignored);
}

std::string binPath(const std::string& program)
{
    // Under ctest VITREL_BIN_DIR says where the programs are; otherwise beside this program.
    const char* dir = getenv("VITREL_BIN_DIR");
    if (dir)
        return std::string(dir) + "/" + program;
    std::error_code ignored;
    // The link names the running test program's file, wherever it was started from.
    return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / program).string();
}
