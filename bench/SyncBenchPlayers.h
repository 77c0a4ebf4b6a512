#pragma once
// The runs of the sync benchmark with real players: three PCs (network namespace, X server,
// channel manager each) behind the delaying relay, playing one synchronised schedule.

#include "SyncPlayersKit.h"
#include "ScreenChangeWatch.h"
#include "SyncRelay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <regex>

#include <poll.h>

namespace sync_bench {

using namespace sync_players;

void report(const char* what, std::vector<double> values, const char* unit);

// Red, then blue, in every canvas pass: a pass starts when red comes back.
constexpr long kRed = 0xE61E1E, kBlue = 0x283CE6;
constexpr int kRelayMember = 4;

class BenchGroup {
public:
    // `prepare` readies each PC's installation before its show is written (a clip in place, say);
    // `extra`: more options of the show.
    explicit BenchGroup(int canvasSeconds, const std::vector<std::string>& extra = {},
                        const std::function<bool(const std::string& root)>& prepare = {})
        : m_net(3, 2) {
        if (!m_net.ok() || !m_net.addMember(kRelayMember)) return;
        m_relay = std::make_unique<DelayRelay>(m_net.ns(kRelayMember), m_net.address(kRelayMember), m_net.address(1), 7000);
        for (int i = 0; i < 3; ++i) {
            m_pcs[i] = std::make_unique<PlayerPc>(m_net.ns(i + 1));
            if (prepare && !prepare(m_pcs[i]->root())) return;
            std::string master = i == 0 ? m_net.address(1) : m_net.address(kRelayMember);
            m_schedules[i] = writeSyncShow(m_pcs[i]->root(), master, i + 1, 3, canvasSeconds, 1, 2, false, extra);
            if (m_schedules[i].empty() || !m_pcs[i]->screen().ok()) return;
        }
        m_ok = true;
    }
    bool ok() const { return m_ok; }
    PlayerPc& pc(int index) { return *m_pcs[index - 1]; }
    bool startSchedule(int index) { return pc(index).send("StartSchd|" + m_schedules[index - 1]); }
    bool startAll() {
        for (int i = 1; i <= 3; ++i)
            if (!pc(i).start() || !startSchedule(i)) return false;
        return true;
    }
    // Reads the players' logs so that their pipes never fill.
    void drain() {
        for (auto& pc : m_pcs) pc->log();
    }

private:
    GroupNetwork m_net;
    std::unique_ptr<DelayRelay> m_relay;
    std::array<std::unique_ptr<PlayerPc>, 3> m_pcs;
    std::array<std::string, 3> m_schedules;
    bool m_ok = false;
};

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Watches the three screens for `passes` pass starts (blue to red) and reports how far each
// slave's start lies from the master's, by the times at which the X servers put the frames on
// their screens.
inline int startsRun(int passes) {
    BenchGroup group(2);
    if (!group.ok() || !group.startAll()) {
        std::fprintf(stderr, "cannot set the group up (run as root, with Xvfb)\n");
        return 1;
    }
    std::array<std::unique_ptr<ScreenChangeWatch>, 3> watches;
    std::array<pollfd, 3> fds{};
    for (int i = 0; i < 3; ++i) {
        watches[i] = std::make_unique<ScreenChangeWatch>(group.pc(i + 1).screen().display(), 320, 180);
        if (!watches[i]->ok()) {
            std::fprintf(stderr, "the X server has no DAMAGE extension\n");
            return 1;
        }
        fds[i] = {watches[i]->fd(), POLLIN, 0};
    }
    std::array<std::vector<int64_t>, 3> starts;  // server milliseconds
    auto deadline = Clock::now() + std::chrono::seconds(60 + passes * 4);
    auto drained = Clock::now();
    while (Clock::now() < deadline && std::min({starts[0].size(), starts[1].size(), starts[2].size()}) < size_t(passes) + 1) {
        ::poll(fds.data(), fds.size(), 100);
        for (int i = 0; i < 3; ++i) {
            ScreenChangeWatch::Change change;
            while (watches[i]->next(change))
                if (change.colour == kRed) starts[i].push_back(change.serverMs);
        }
        if (Clock::now() - drained > 200ms) {
            group.drain();
            drained = Clock::now();
        }
    }
    // The first red is the first start (from black); pair the passes by order.
    std::vector<double> skew;
    size_t count = std::min({starts[0].size(), starts[1].size(), starts[2].size()});
    for (size_t pass = 0; pass < count; ++pass) {
        for (int i : {1, 2}) skew.push_back(std::abs(double(starts[i][pass] - starts[0][pass])));
        if (std::getenv("SYNC_BENCH_PASSES"))
            std::printf("pass %zu: %+lld %+lld ms\n", pass, (long long)(starts[1][pass] - starts[0][pass]),
                        (long long)(starts[2][pass] - starts[0][pass]));
    }
    std::printf("passes seen: %zu\n", count);
    report("first frame of a pass, slave - master", skew, "ms");
    // How late each player's own start ran, on its group clock: from the start time to the end
    // of starting the canvas (before the frame is drawn).
    std::vector<double> late;
    static const std::regex pair(
        R"(canvas start at group time (\d+):(\d+):(\d+)\.(\d+)[^\n]*\n(?:[^\n]*\n)*?[^\n]*canvas started, group time (\d+):(\d+):(\d+)\.(\d+))");
    for (int i = 1; i <= 3; ++i) {
        const std::string& log = group.pc(i).log();
        for (std::sregex_iterator it(log.begin(), log.end(), pair), end; it != end; ++it) {
            auto msOf = [&](int first) {
                return ((std::stod((*it)[first]) * 60 + std::stod((*it)[first + 1])) * 60 + std::stod((*it)[first + 2])) *
                           1000 + std::stod((*it)[first + 3]);
            };
            late.push_back(msOf(5) - msOf(1));
        }
    }
    report("start run late on the group clock", late, "ms");
    return count >= size_t(passes) ? 0 : 1;
}

inline std::vector<std::string> groupStartTimes(const std::string& log, size_t from) {
    std::vector<std::string> times;
    static const std::regex line(R"(\[ZN\] canvas start at group time ([0-9:.]+))");
    for (std::sregex_iterator it(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), line), end;
         it != end; ++it)
        times.push_back((*it)[1]);
    return times;
}

// Kills the master and starts it again `runs` times: the time from its restart until all three
// start a pass at one group time.
inline int recoveryRun(int runs) {
    BenchGroup group(2);
    if (!group.ok() || !group.startAll()) {
        std::fprintf(stderr, "cannot set the group up (run as root, with Xvfb)\n");
        return 1;
    }
    if (!group.pc(1).waitForLog("[ZN] canvas started", 60s)) return 1;
    std::vector<double> recovery;
    for (int run = 0; run < runs; ++run) {
        group.pc(1).kill();
        for (int i : {2, 3}) group.pc(i).waitForLog("E_NOTIF_VITREL_MASTER_CONNECT_CLOSED", 30s, 0);
        std::array<size_t, 4> mark{0, 0, group.pc(2).log().size(), group.pc(3).log().size()};
        auto restarted = Clock::now();
        if (!group.pc(1).start() || !group.startSchedule(1)) return 1;
        bool together = group.pc(1).waitFor(
            [&] {
                group.drain();
                std::vector<std::string> master = groupStartTimes(group.pc(1).log(), 0);
                for (const std::string& time : master) {
                    bool all = true;
                    for (int i : {2, 3}) {
                        auto slave = groupStartTimes(group.pc(i).log(), mark[i]);
                        all = all && std::find(slave.begin(), slave.end(), time) != slave.end();
                    }
                    if (all) return true;
                }
                return false;
            },
            60s);
        if (!together) {
            std::fprintf(stderr, "run %d: the group did not come together\n", run + 1);
            continue;
        }
        // Together from the moment that common start comes.
        if (!group.pc(1).waitForLog("[ZN] canvas started", 30s)) continue;
        recovery.push_back(ms(Clock::now() - restarted) / 1000.0);
    }
    report("master restart to the group playing together", recovery, "s");
    return 0;
}

}  // namespace sync_bench
