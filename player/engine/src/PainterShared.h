#pragma once
// What the files of CPainter share: its clocks, the text limit of the command protocol and the
// timer periods that more than one concern arms.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CPainter.h"
#include "platform/Config.h"

namespace lumora::painter {

// The longest text a command or a report carries, without its terminating NUL.
inline constexpr size_t kTextBytes = CPainter::kReceiveBufferBytes - 1;
// dwData of the texts to the agent.
inline constexpr uint64_t kAgentData = 2;
// The zones closed, the next canvas or the standby screen follows after this.
inline constexpr unsigned kCloseAllMs = 200;
// The longest period a window timer takes; longer waits are armed in slices.
inline constexpr int64_t kMaxTimerSliceMs = 2147483647;

// A player that has run this long restarts at a canvas change of a long schedule (its window is new).
inline constexpr int64_t kLongRunMs = 14400000;
// How far ahead a master sets a synchronised start.
inline constexpr int kSyncPreparationMs = 1000;

// A file of the common working directory (Work_Dir), where the setup files lie whatever folder
// the player was started from.
inline std::string workFile(const char* name) { return platform::Config::instance().workDir() + "/" + name; }

inline int64_t monotonicMs() { return g_get_monotonic_time() / 1000; }
inline int64_t utcNowMs() { return g_get_real_time() / 1000; }

}  // namespace lumora::painter
