// Synchronised playback across player PCs, measured in network namespaces that the benchmark
// makes (run as root; not a test):
//   clock [seconds]    group clocks of a master and two slaves behind a relay that delays every
//                      byte by 1 ms +/- 0.5 ms each way: how far each slave's group clock lies from
//                      the master's, read against the one real clock all namespaces share
//   starts [passes]    three real players of a synchronised schedule, each on an X server of its
//                      own: how far apart the first frame of each canvas pass appears, by the
//                      times at which the X servers put it on their screens
//   recovery [runs]    the master is killed and started again: the time until the group plays
//                      together again
//   video [seconds]    the three players play one 30 fps clip in a movie region: how many frames
//                      each slave's screen lies from the master's
//   VITREL_BIN_DIR=$PWD/build/bin VITREL_SOURCE_DIR=$PWD build/bench/sync_bench clock 60
// (absolute paths: the players run in folders of their own)
// (SYNC_BENCH_PASSES=1 prints the skew of every pass of a starts run.)
#include "CPlstSyncMgr.h"
#include "platform/MessageLoop.h"

// Xlib after the player's headers: its macros (None, Status) clash with names there.
#include "SyncBenchPlayers.h"
#include "SyncRelay.h"
#include "SyncVideoRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace sync_players;

namespace sync_bench {

void report(const char* what, std::vector<double> values, const char* unit) {
    if (values.empty()) {
        std::printf("%-40s no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    std::printf("%-40s p50 %8.3f %s  p95 %8.3f  max %8.3f  (%zu samples)\n", what, at(0.5), unit, at(0.95),
                values.back(), values.size());
}

}  // namespace sync_bench

using namespace sync_bench;

namespace {

constexpr int kRelay = 4;  // the relay's member number in the bench network

// --- One member of the clock run: a sync manager on its own loop, printing its group clock. ---

int peer(int index, int count, const std::string& masterIp, int seconds) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::MessageLoop& loop = platform::MessageLoop::current();
    SyncPlayerLink link;
    link.mainThread = loop.threadId();
    link.holdsCanvas = [] { return true; };
    link.escapeHandled = [] { return false; };
    link.scheduleSync = [] { return true; };
    link.playlistSync = [] { return false; };
    CPlstSyncMgr manager(link);
    manager.Create();
    stSyncInfo info;
    info.Master_IP = masterIp;
    info.bSyncPlay = 1;
    info.bIs_Master = index == 1;
    info.Sync_Count = count;
    info.Sync_Index = index;
    info.Master_Channel = 1;
    manager.SetSyncInfo(info, "");
    manager.PrePare();
    int64_t end = GroupClock::LocalUs() + static_cast<int64_t>(seconds) * 1000000;
    platform::Window sampler([&](const platform::Message& m) -> std::int64_t {
        if (m.msg != platform::WM_TIMER) return 0;
        if (GroupClock::LocalUs() > end) loop.postQuit(0);
        bool synchronised = index == 1 || (manager.Client() && manager.Client()->ClockReceived());
        // The group clock against the real clock, read back to back.
        if (synchronised)
            std::printf("%lld %lld\n", static_cast<long long>(manager.Clock().NowUs() - GroupClock::SystemUs()),
                        static_cast<long long>(manager.Clock().RoundTripUs()));
        return 0;
    });
    sampler.setTimer(1, 50);
    loop.run();
    manager.DestroyDestroy();
    return 0;
}

int clockRun(int seconds) {
    GroupNetwork net(3, 1);
    if (!net.ok() || !net.addMember(kRelay)) {
        std::fprintf(stderr, "cannot make the network namespaces (run as root)\n");
        return 1;
    }
    DelayRelay relay(net.ns(kRelay), net.address(kRelay), net.address(1), 7000);
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    std::vector<std::unique_ptr<platform::ChildProcess>> members;
    for (int i = 1; i <= 3; ++i) {
        members.push_back(std::make_unique<platform::ChildProcess>());
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Capture;
        options.errors = platform::ChildStream::Discard;
        members.back()->start({"ip", "netns", "exec", net.ns(i), self, "peer", std::to_string(i), "3",
                               net.address(kRelay), std::to_string(seconds)},
                              options);
    }
    for (auto& member : members) member->wait(std::chrono::seconds(seconds + 30));
    std::vector<double> roundTrips;
    auto offsets = [&](const std::string& output) {
        std::vector<double> values;
        std::istringstream in(output);
        long long value, roundTrip;
        while (in >> value >> roundTrip) {
            values.push_back(static_cast<double>(value) / 1000.0);
            if (roundTrip >= 0) roundTrips.push_back(static_cast<double>(roundTrip) / 1000.0);
        }
        return values;
    };
    std::vector<double> master = offsets(members[0]->output());
    if (master.empty()) {
        std::fprintf(stderr, "the master printed nothing\n");
        return 1;
    }
    // The master's group clock is its own clock: its offset to the real clock does not move.
    double reference = master[master.size() / 2];
    std::vector<double> all;
    for (int i = 1; i <= 2; ++i) {
        std::vector<double> errors;
        for (double offset : offsets(members[i]->output())) errors.push_back(std::abs(offset - reference));
        char label[64];
        std::snprintf(label, sizeof label, "slave %d group clock - master's", i + 1);
        report(label, errors, "ms");
        all.insert(all.end(), errors.begin(), errors.end());
    }
    report("both slaves", all, "ms");
    report("round trip of the exchange in force", roundTrips, "ms");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "peer" && argc == 6) return peer(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
    if (what == "clock") return clockRun(argc > 2 ? std::atoi(argv[2]) : 60);
    if (what == "starts") return startsRun(argc > 2 ? std::atoi(argv[2]) : 100);
    if (what == "recovery") return recoveryRun(argc > 2 ? std::atoi(argv[2]) : 5);
    if (what == "video") return videoRun(argc > 2 ? std::atoi(argv[2]) : 300);
    std::fprintf(stderr, "usage: sync_bench clock [seconds] | starts [passes] | recovery [runs] | video [seconds]\n");
    return 64;
}
