#pragma once
// How long the player waits for the extractor and for the unpacked folder to appear.
// Tests shorten these; the player keeps the defaults.

#include <atomic>
#include <chrono>

struct UnpackTiming {
    std::chrono::milliseconds extractorDeadline{50000};  // then the extractor is killed
    int folderTries = 10;
    std::chrono::milliseconds folderInterval{1000};      // after each try that found nothing

    static UnpackTiming& current()
    {
        static UnpackTiming timing;
        return timing;
    }
    // Set when the player ends: a wait for the extractor or its folder gives up at once (the
    // extractor is stopped), so that an ending player neither lingers nor keeps its lock.
    static std::atomic<bool>& abandoned()
    {
        static std::atomic<bool> flag{false};
        return flag;
    }
};
