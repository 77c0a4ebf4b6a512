#pragma once
// The posts of this process to windows found by title. One stream connection per title, shared by
// the threads of the process, carries the POST packets in the order they were posted; the receiver
// reads packet after packet from it until we close it (WindowEndpoint). So posts from one thread
// to one window arrive in the order posted, whatever else the receiver is doing.
//
// A post never waits: when the stream's socket buffer is full, or the window's backlog is, the
// packet waits in the stream's outbox, in order, and a writer thread sends it as the socket drains.
// The outbox is bounded like a thread's post queue on Windows: beyond kMaxOutbox waiting posts a
// post fails with a log line. A post to a title that nothing listens under fails at once.

#include "platform/RemoteWindow.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class PostStreams {
public:
    static constexpr size_t kMaxOutbox = RemoteWindow::kMaxWaitingPosts;
    // Limits of the wait between connects while a window's backlog is full.
    static constexpr std::chrono::milliseconds kFirstPause{2};
    static constexpr std::chrono::milliseconds kLongestPause{200};
    // How long the end of the program waits for outboxes to be written.
    static constexpr std::chrono::milliseconds kExitFlush{1000};

    static PostStreams& instance();

    // False when no window has this title, its outbox is full or no socket could be made.
    bool post(const std::string& title, std::string packet);
    // Waits at most `limit` until every outbox has been written; true when they all have.
    bool flush(std::chrono::milliseconds limit);

private:
    struct Stream;
    PostStreams() = default;
    std::shared_ptr<Stream> streamFor(const std::string& title);
    bool queue(const std::shared_ptr<Stream>& stream, std::string packet);
    bool writeOutbox(Stream& stream);
    void startWriter();
    void writerMain();
    void forget(const std::shared_ptr<Stream>& stream);

    std::mutex m_mutex;  // guards what follows; taken after a stream's own mutex, never before
    std::map<std::string, std::shared_ptr<Stream>> m_streams;
    std::vector<std::shared_ptr<Stream>> m_busy;  // streams whose outbox is not empty
    std::condition_variable m_allWritten;
    bool m_writerStarted = false;
    int m_wakeFd = -1;
};

}  // namespace platform
