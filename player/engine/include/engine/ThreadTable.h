#pragma once
// The player's threads besides the main one: each runs a message loop of its own with one hidden
// window. Only the watchdog is ever started.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/Message.h"

namespace lumora {

class ThreadTable {
public:
    static constexpr size_t kMaxEntries = 63;

    // Starts the watchdog thread; 1 when it was started, 0 when the table is full or the thread
    // could not be made. The thread stores its window into its entry once the window exists.
    static int AddThreadEntry(void* parameter, int showCommand);
    // Ends every thread of the table (their loops quit) and empties the table.
    static void CloseThreadEntries();
    static size_t Count();
    // The window of entry `index`, 0 while it has none.
    static platform::WindowId WindowOf(size_t index);
};

}  // namespace lumora
