#pragma once
// Lays out and renders lines of text on a worker thread, for zones whose text changes while
// they show (a feed read again): shaping and rendering a long line takes longer than a frame,
// and the main loop only takes the finished lines. The answer comes on the main loop; a job
// started anew or cancelled drops the answer of the one before.

#include "TextLine.h"
#include "TextStyle.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TextLayoutJob {
public:
    using Done = std::function<void(std::vector<TextLine> lines)>;

    TextLayoutJob() = default;
    ~TextLayoutJob() { cancel(); }
    TextLayoutJob(const TextLayoutJob&) = delete;
    TextLayoutJob& operator=(const TextLayoutJob&) = delete;

    void start(std::vector<std::string> texts, const TextStyle& style, Done done);
    void cancel();
    bool busy() const { return m_pending != nullptr; }

private:
    struct Work;
    void finished(std::vector<TextLine> lines);

    // Shared with the work under way, which goes on and answers only while this still points at
    // the job; the worker reads it too.
    std::shared_ptr<std::atomic<TextLayoutJob*>> m_pending;
    Done m_done;
};
