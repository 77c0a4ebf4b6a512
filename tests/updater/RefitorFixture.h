/*
 * Gives each test a fresh sandbox in which the real Refitor binary runs and is judged from
 * outside. SetUp() builds the folders, the stubs and a configuration whose paths lead back into
 * the sandbox, and runRefitor() passes that file on through VITREL_CONFIG. A test sets the EC byte
 * and the stubs' exit codes before a run, then compares the console text, ecFlag() and calls().
 * Those files last for the whole test, so one that runs several cases must clear what an earlier
 * case left.
 */
#pragma once
// A machine for Refitor in a temporary folder: its configuration file, the data folder with its
// Update folder, an EC RAM file and recording stubs of the tools. Every stub appends one line
// "<name> <arguments...>" to <tools>/calls and ends with the code in <tools>/<name>.exit (0 when
// that file is missing).

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace refitor_test {

namespace fs = std::filesystem;

struct RefitorRun {
    int exitCode = -1;
    std::string console;  // standard output
    std::string debug;    // standard error (the debugger output)
    std::chrono::milliseconds elapsed{0};
};

class RefitorFixture : public ::testing::Test {
protected:
    // Makes no EC file: until writeEc() is called the device cannot be opened and ecFlag() gives
    // -1.
    void SetUp() override {
        char name[] = "/tmp/vitrel-refitor-XXXXXX";
        // mkdtemp writes the final name over the X's, so `name` has to be a writable array.
        root = ::mkdtemp(name);
        fs::create_directories(updateDir());
        fs::create_directories(toolsDir());
        for (const char* tool : {"taskkill", "ewfmgr", "fbreseal", "shutdown"}) writeStub(tool);
        writeConfig("/opt/vitrel");
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string updateDir() const { return root + "/data/Update"; }
    std::string toolsDir() const { return root + "/tools"; }
    std::string ecDevice() const { return root + "/ec-io"; }
    std::string configPath() const { return root + "/vitrel.conf"; }

    // installDir: nullopt leaves Install_Dir out of the file.
    void writeConfig(std::optional<std::string> installDir) {
        std::ofstream conf(configPath());
        conf << "[Vitrel Player]\nData_Dir=" << root << "/data\nVersion=2.0.1\n";
        if (installDir) conf << "Install_Dir=" << *installDir << "\n";
        conf << "[Platform]\nTools_Dir=" << toolsDir() << "\nEC_Device=" << ecDevice() << "\nSystem_Drive=C\n"
             << "Run_Dir=" << root << "/run\n";
    }

    void writeExecutable(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is complete and
        // the file no longer open for writing when something executes it.
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms(0755));
    }

    // A stub that records its call; `name` is also the name written to the record.
    void writeStub(const std::string& tool, const std::string& path = {}, const std::string& name = {}) {
        // The exit file is looked up by `tool`, even when `name` changes the recorded word, and is
        // read at every call, so setExitCode() works before or after the stub is written. Paths
        // and names stand in single quotes in the script and must not contain one.
        writeExecutable(path.empty() ? toolsDir() + "/" + tool : path,
                        "#!/bin/sh\n"
                        "calls='" + toolsDir() + "/calls'\n"
                        "line='" + (name.empty() ? tool : name) + "'\n"
                        "for a in \"$@\"; do line=\"$line $a\"; done\n"
                        "echo \"$line\" >> \"$calls\"\n"
                        "code=0\n"
                        "[ -f '" + toolsDir() + "/" + tool + ".exit' ] && code=$(cat '" + toolsDir() + "/" + tool + ".exit')\n"
                        "exit $code\n");
    }
    void setExitCode(const std::string& tool, int code) { std::ofstream(toolsDir() + "/" + tool + ".exit") << code; }

    void writeEc(std::uint8_t flag) {
        std::string ram(256, '\0');
        ram[14] = static_cast<char>(flag);
        std::ofstream(ecDevice(), std::ios::binary) << ram;
    }
    // Gives -1 for a missing or too short file. The cast through uint8_t keeps 0x80 at 128, so no
    // stored byte can be mistaken for -1.
    int ecFlag() {
        std::ifstream in(ecDevice(), std::ios::binary);
        std::string ram((std::istreambuf_iterator<char>(in)), {});
        return ram.size() > 14 ? static_cast<std::uint8_t>(ram[14]) : -1;
    }

    // Empty when no stub has run, since the file is made by the first call.
    std::string calls() {
        std::ifstream in(toolsDir() + "/calls");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // VITREL_BIN_DIR must be set in the environment of the test binary.
    RefitorRun runRefitor(const std::vector<std::string>& arguments,
                          std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
        std::vector<std::string> argv{std::string(std::getenv("VITREL_BIN_DIR")) + "/Refitor"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ChildProcess::Options options;
        options.environment = {{"VITREL_CONFIG", configPath()}};
        options.output = platform::ChildProcess::Stream::Capture;
        options.errors = platform::ChildProcess::Stream::Capture;
        platform::ChildProcess child;
        auto start = std::chrono::steady_clock::now();
        std::optional<int> code = platform::ChildProcess::run(child, argv, options, deadline);
        RefitorRun run;
        run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Not fatal: after a time-out the caller still gets the captured text, with exitCode -1.
        EXPECT_TRUE(code.has_value()) << "Refitor did not end: " << child.error();
        run.exitCode = code.value_or(-1);
        run.console = child.output();
        run.debug = child.errors();
        return run;
    }

    std::string root;
};

}  // namespace refitor_test
