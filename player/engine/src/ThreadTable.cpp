/*
 * Starts watchdog threads, keeps them in one mutex-guarded table and ends them together.
 * AddThreadEntry waits until the new thread has published the id of its message loop;
 * CloseThreadEntries posts WM_QUIT to that id and joins. The window id follows later, once the
 * watchdog has made its window.
 */
#include "engine/ThreadTable.h"

#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "engine/CWatchDog.h"
#include "engine/DebugLog.h"
#include "platform/MessageLoop.h"

namespace lumora {

namespace {

struct Entry {
    std::thread thread;
    std::atomic<platform::ThreadId> threadId{0};
    std::atomic<platform::WindowId> window{0};
};

std::mutex g_tableMutex;
std::vector<std::unique_ptr<Entry>> g_entries;

// The thread id is stored before the promise is fulfilled, so the waiting starter never tables an
// entry whose id is still 0. The raw entry pointer stays valid because CloseThreadEntries joins
// the thread before freeing the entry.
void WatchDogThread(Entry* entry, std::promise<void> started, platform::ThreadId mainThread) {
    platform::MessageLoop& loop = platform::MessageLoop::current();
    entry->threadId = loop.threadId();
    started.set_value();
    CWatchDog watchDog(mainThread);
    if (!watchDog.Create()) {
        writeDebugLog(g_szLogPrefix, "A Thread fails to start.");
        return;
    }
    // The starter was released earlier, so WindowOf can return 0 for a valid index until this
    // store, and goes on doing so if Create failed.
    entry->window = watchDog.Id();
    loop.run();
}

}  // namespace

int ThreadTable::AddThreadEntry(void* parameter, int showCommand) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (g_entries.size() >= kMaxEntries) {
        writeDebugLog(g_szLogPrefix, "ERROR: Cannot create ANY MORE threads!!!");
        return 0;
    }
    auto entry = std::make_unique<Entry>();
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    try {
        // The watchdog reports its window to the thread that starts it: the main thread.
        entry->thread = std::thread(WatchDogThread, entry.get(), std::move(started),
                                    platform::MessageLoop::current().threadId());
    } catch (const std::system_error&) {
        writeDebugLog(g_szLogPrefix, "ERROR: Cannot create thread!!!");
        return 0;
    }
    // Its loop exists before the table hands it out, so that it can always be told to quit.
    ready.wait();
    g_entries.push_back(std::move(entry));
    return 1;
}

void ThreadTable::CloseThreadEntries() {
    std::vector<std::unique_ptr<Entry>> entries;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        // Taking the entries out under the lock lets the joins run without it, so Count and
        // WindowOf do not wait for a slow thread.
        entries.swap(g_entries);
    }
    for (auto& entry : entries) {
        platform::MessageLoop::postThreadMessage(entry->threadId, platform::Message::of(platform::WM_QUIT));
        if (entry->thread.joinable()) entry->thread.join();
    }
}

size_t ThreadTable::Count() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return g_entries.size();
}

platform::WindowId ThreadTable::WindowOf(size_t index) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return index < g_entries.size() ? g_entries[index]->window.load() : 0;
}

}  // namespace lumora
