/*
 * Measures how many frames the slaves' screens lie from the master's while the group plays one
 * clip. The clip is made once, copied into each PC's installation while BenchGroup sets itself up,
 * and sampled by pixel reads once all three screens show it. Readings that cannot be tied to a
 * single master frame are only counted; the others go into the reports, followed by the number of
 * corrections found in the players' logs.
 */
#pragma once
// The video run of the sync benchmark: the three players of BenchGroup play one 30 fps clip whose
// every frame's colour names it, in a movie region of their synchronised canvas. The frame on each
// slave's screen is read between two reads of the master's; where the master showed one frame
// through both, the slave's frame is compared with it.

#include "FrameClip.h"
#include "ProcessStats.h"
#include "SyncBenchPlayers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sync_bench {

inline int videoRun(int seconds) {
    // The clip outlasts the measurement, as players need time to start before the first reading:
    // 60 s of readings get a clip of 150 s.
    const int clipSeconds = seconds + 90;
    char dir[] = "/tmp/vsync-clip-XXXXXX";
    const std::string folder = ::mkdtemp(dir);
    const std::string clip = folder + "/movie.mp4";
    if (!frame_clip::make(clip, clipSeconds)) {
        std::fprintf(stderr, "cannot make the clip (gst-launch-1.0 with openh264enc)\n");
        return 1;
    }
    // The result of the copy alone decides; a false makes BenchGroup give up and report not ok.
    auto placeClip = [&](const std::string& root) {
        std::error_code error;
        std::filesystem::create_directories(root + "/show/Media", error);
        return std::filesystem::copy_file(clip, root + "/show/Media/movie.mp4", error);
    };
    BenchGroup group(clipSeconds, {"--movie", "320x180+160+90", "--clip-seconds", std::to_string(clipSeconds)}, placeClip);
    // The copies were made inside the constructor, so the source is no longer needed.
    std::filesystem::remove_all(folder);
    if (!group.ok() || !group.startAll()) {
        std::fprintf(stderr, "cannot set the group up (run as root, with Xvfb)\n");
        return 1;
    }
    // The middle of the movie region: 160 + 320 / 2 = 320 across and 90 + 180 / 2 = 180 down.
    auto frameOn = [&](int pc) { return frame_clip::frameOf(group.pc(pc).screen().pixel(320, 180)); };
    bool showing = group.pc(1).waitFor(
        [&] {
            // The wait can last two minutes, during which the players' pipes must not fill.
            group.drain();
            return frameOn(1) > 0 && frameOn(2) > 0 && frameOn(3) > 0;
        },
        120s);
    if (!showing) {
        std::fprintf(stderr, "the clip does not show on all three screens\n");
        return 1;
    }
    std::printf("load at the start: %s\n", bench::loadAverage().c_str());
    std::vector<double> apart;
    std::array<std::vector<double>, 4> signedApart;  // by PC
    size_t within = 0, reads = 0, unstable = 0;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int sweep = 1; Clock::now() < end; ++sweep) {
        for (int slave : {2, 3}) {
            int before = frameOn(1);
            int shown = frameOn(slave);
            int after = frameOn(1);
            ++reads;
            // With master readings of 41 and then 42, nobody can tell which one the slave's frame
            // belongs to, so the sample is dropped.
            if (before < 0 || shown < 0 || before != after) {
                ++unstable;
                continue;
            }
            int d = frame_clip::framesApart(shown, before);
            signedApart[slave].push_back(d);
            // A difference of -2 stays -2 in the slave's own list, counts as 2 here and is not
            // within one frame.
            apart.push_back(std::abs(d));
            within += std::abs(d) <= 1;
        }
        if (sweep % 1000 == 0) group.drain();
    }
    std::printf("load at the end:   %s\n", bench::loadAverage().c_str());
    std::printf("%zu comparisons over %d s (%zu more while the master's frame changed or no clip frame showed)\n",
                apart.size(), seconds, unstable);
    report("slave 2 frame - master's", signedApart[2], "frames");
    report("slave 3 frame - master's", signedApart[3], "frames");
    report("|slave frame - master's|", apart, "frames");
    if (!apart.empty())
        std::printf("within one frame: %.2f %%\n", 100.0 * static_cast<double>(within) / static_cast<double>(apart.size()));
    // Searches the logs from their beginning, so corrections made before the first reading count
    // as well.
    size_t moves = 0;
    for (int i = 1; i <= 3; ++i) {
        const std::string& log = group.pc(i).log();
        for (size_t at = log.find("behind the group: moved up"); at != std::string::npos;
             at = log.find("behind the group: moved up", at + 1))
            ++moves;
    }
    std::printf("drift corrections (seeks) on the three players: %zu\n", moves);
    return apart.empty() ? 1 : 0;
}

}  // namespace sync_bench
