// Idle cost of the agent Halvex: resident memory and CPU share while it only waits for its
// timers (UI server and discovery listening, serial port open on a display-set simulator).
// Usage: halvex_idle_bench [seconds=60]

#include "ProcessStats.h"

#include <platform/ChildProcess.h>

#include <glib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Gives an empty string when the file cannot be opened; no error is raised.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char tmpl[] = "/tmp/halvexbench-XXXXXX";
    // g_mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    std::string root = g_mkdtemp(tmpl);
    std::string db = root + "/data/DB/Pavelo.db";
    g_mkdir_with_parents((root + "/data/DB").c_str(), 0700);
    g_mkdir_with_parents((root + "/run").c_str(), 0700);

    // The database is prepared and closed before the agent starts: first the tables from the
    // schema, then the one player row, which needs its table to exist.
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    std::string schema = readFile(std::string(VITREL_SOURCE_DIR) + "/agent/core/schema.sql");
    sqlite3_exec(handle, schema.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "INSERT INTO player_qj (uuid) VALUES ('BENCH');", nullptr, nullptr, nullptr);
    sqlite3_close(handle);

    platform::ChildProcess sim;
    std::string link = root + "/ttyDISPLAY";
    sim.start({"python3", std::string(VITREL_SOURCE_DIR) + "/tests/display/display_set_sim.py", "--link", link, "--log",
               root + "/line.log", "--ids", "1,2"});
    // The simulator creates the link some time after its start, and the agent's configuration
    // names that link as its serial port. The wait ends as soon as the link exists, at the latest
    // after about 500 x 10 ms = 5 s.
    for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the agent is started. Each folder and device it names lies under the
    // temporary root, which keeps the run apart from an installed player.
    std::ofstream(root + "/vitrel.conf") << "[Vitrel Player]\nData_Dir=" << root << "/data\n[Platform]\nRun_Dir=" << root
                                         << "/run\nTools_Dir=" << root << "/tools\nWork_Dir=" << root
                                         << "\nSys_Root=" << root << "\nEC_Device=" << root << "/ec\nSerial_Port=" << link
                                         << "\n";
    platform::ChildProcess agent;
    platform::ChildProcess::Options options;
    options.environment = {{"VITREL_CONFIG", root + "/vitrel.conf"}};
    options.errors = platform::ChildStream::Discard;
    if (!agent.start({std::string(VITREL_BIN_DIR) + "/Halvex"}, options)) {
        std::fprintf(stderr, "Halvex not started\n");
        return 1;
    }
    // Past the start-up scan, the self-diagnosis that follows it and the UI server's start (20 s).
    std::printf("waiting 30 s for start-up to settle...\n");
    std::this_thread::sleep_for(std::chrono::seconds(30));

    // The CPU counter covers the process since its start, so the value after settling is taken as
    // the base and subtracted later.
    double before = bench::cpuSeconds(agent.pid());
    long maxRss = bench::residentKb(agent.pid());
    auto start = std::chrono::steady_clock::now();
    // Memory is read once a second and its highest value kept, so a short rise between two
    // readings can be missed. CPU needs only the two end readings.
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        maxRss = std::max(maxRss, bench::residentKb(agent.pid()));
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Divided by the measured time, not the requested one, since the sleeps overrun a little. For
    // example, 0.3 CPU seconds over 60 s give 0.5 %.
    double cpuPercent = 100.0 * (bench::cpuSeconds(agent.pid()) - before) / wall;

    std::printf("Halvex idle over %.0f s: resident memory max %.1f MB (target < 20 MB), CPU %.2f %% (target < 1 %%)\n",
                wall, maxRss / 1024.0, cpuPercent);
    // The agent goes first, so that its serial line still has the simulator at the other end while
    // it shuts down.
    agent.terminate(std::chrono::milliseconds(5000));
    sim.terminate(std::chrono::milliseconds(2000));
    std::string cmd = "rm -rf '" + root + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    return 0;
}
