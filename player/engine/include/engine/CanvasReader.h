#pragma once
// Reads canvas documents on a worker thread, one after the other, and hands each result to the
// main loop that asked for it. Reading a canvas makes the pictures' screen-sized copies, may wait
// for the package extractor and converts the Office documents to PDF: none of that may hold up
// the player's loop. A read that was
// cancelled or replaced by a newer one is dropped on arrival, with what it made.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DocumentRecords.h"

typedef struct _GMainContext GMainContext;

namespace lumora {

class CanvasReader {
public:
    // The canvas read, or null when it could not be read. Runs on the main loop.
    using Done = std::function<void(std::unique_ptr<stCnvs> canvas)>;
    // Lets go of what a dropped canvas holds (its picture copies, its package folders).
    using Drop = std::function<void(stCnvs& canvas)>;

    explicit CanvasReader(Drop drop);
    // Waits for a read under way; results not yet handed over are dropped.
    ~CanvasReader();
    CanvasReader(const CanvasReader&) = delete;
    CanvasReader& operator=(const CanvasReader&) = delete;

    // Replaces any read that has not been handed over yet.
    void Read(const std::string& path, const std::string& mediaFolder, Done done);
    void Cancel();
    bool Pending() const { return m_pending; }

private:
    struct Job {
        unsigned generation = 0;
        std::string path;
        std::string mediaFolder;
    };
    struct Shared;
    void work();
    void deliver(unsigned generation, std::unique_ptr<stCnvs> canvas);

    Drop m_drop;
    Done m_done;
    bool m_pending = false;
    unsigned m_generation = 0;
    GMainContext* m_context;
    std::shared_ptr<Shared> m_shared;  // outlives this object while results are on their way
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace lumora
