/*
 * Delivers posts to windows by title without waiting for the receiver. post() writes straight to
 * the title's socket while nothing is waiting there; otherwise queue() puts the packet in the
 * stream's outbox, lists the stream in m_busy and wakes a single writer thread. writerMain()
 * drains the outboxes through writeOutbox() and sleeps in poll() until a socket has room, a retry
 * is due or a newly queued stream signals it. A stream's socket and outbox are guarded by its own
 * mutex, the shared lists by m_mutex.
 */
#include "PostStreams.h"

#include "EndpointClient.h"
#include "platform/DebugOutput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace platform {

using Clock = std::chrono::steady_clock;

// While the outbox holds packets, only the writer thread uses fd, because post() turns off to
// queue() before it reaches the socket. That keeps the packets in order and lets the writer poll
// fd without holding the mutex.
struct PostStreams::Stream {
    std::mutex mutex;
    std::string title;
    int fd = -1;
    std::deque<std::string> outbox;
    Clock::time_point retryAt{};  // no socket yet: when to connect again
    std::chrono::milliseconds pause{0};
    size_t refused = 0;  // posts refused since the outbox filled up
};

PostStreams& PostStreams::instance() {
    // Never destroyed: the writer thread may still run while the program ends.
    static PostStreams* streams = new PostStreams;
    return *streams;
}

// Entries are not removed from the map, so a title keeps its stream and connection. m_mutex is
// released on return, before post() locks the stream, which keeps the lock order.
std::shared_ptr<PostStreams::Stream> PostStreams::streamFor(const std::string& title) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& stream = m_streams[title];
    if (!stream) {
        stream = std::make_shared<Stream>();
        stream->title = title;
    }
    return stream;
}

bool PostStreams::post(const std::string& title, std::string packet) {
    auto stream = streamFor(title);
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (!stream->outbox.empty()) return queue(stream, std::move(packet));  // behind the waiting ones
    // Twice at most: a stream whose receiver has gone is connected again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (stream->fd < 0) {
            EndpointClient::Outcome outcome;
            stream->fd = EndpointClient::connect(title, outcome);
            if (outcome == EndpointClient::Outcome::NoWindow) return false;
            if (outcome == EndpointClient::Outcome::Failed) {
                EndpointClient::log(title, std::string("PostMessage failed: ") + std::strerror(errno));
                return false;
            }
            if (outcome == EndpointClient::Outcome::Busy) {
                // A full backlog is no failure: the packet is queued without a socket, and the
                // writer connects once retryAt has passed.
                stream->pause = kFirstPause;
                stream->retryAt = Clock::now() + stream->pause;
                return queue(stream, std::move(packet));
            }
        }
        switch (EndpointClient::write(stream->fd, packet)) {
        case EndpointClient::Write::Done:
            return true;
        case EndpointClient::Write::Full:
            return queue(stream, std::move(packet));
        case EndpointClient::Write::PeerGone:
            ::close(stream->fd);
            stream->fd = -1;
            continue;
        case EndpointClient::Write::Failed:
            EndpointClient::log(title, std::string("PostMessage failed: ") + std::strerror(errno));
            return false;
        }
    }
    // Reached when both attempts found the peer gone.
    return false;
}

// The caller holds the stream's mutex. Only a packet that finds the outbox empty lists the stream
// and signals the writer, so a burst of posts does not cost a wake-up for each packet.
bool PostStreams::queue(const std::shared_ptr<Stream>& stream, std::string packet) {
    if (stream->outbox.size() >= kMaxOutbox) {
        // Only the first refusal is logged here; writeOutbox() reports the total once the outbox
        // has drained.
        if (stream->refused++ == 0)
            EndpointClient::log(stream->title, formatText(0, "PostMessage failed: %zu posts already wait for the window",
                                                          stream->outbox.size()));
        return false;
    }
    bool first = stream->outbox.empty();
    stream->outbox.push_back(std::move(packet));
    if (first) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy.push_back(stream);
        startWriter();
        if (m_wakeFd >= 0) {
            std::uint64_t one = 1;
            while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }
    return true;
}

// With the stream's lock held: writes what the socket takes. True when the outbox is empty.
bool PostStreams::writeOutbox(Stream& stream) {
    bool fresh = false;  // the socket was connected for the packet at the front
    while (!stream.outbox.empty()) {
        if (stream.fd < 0) {
            auto now = Clock::now();
            if (now < stream.retryAt) return false;
            EndpointClient::Outcome outcome;
            stream.fd = EndpointClient::connect(stream.title, outcome);
            if (outcome == EndpointClient::Outcome::NoWindow) {
                EndpointClient::log(stream.title, formatText(0, "%zu posts lost: the window is gone", stream.outbox.size()));
                stream.outbox.clear();
                // This stands outside the switch, so it leaves the loop, and refused posts are
                // still reported below.
                break;
            }
            if (outcome != EndpointClient::Outcome::Connected) {  // backlog or descriptors full
                // The pause doubles within its limits: 2, 4, 8 and so on up to 128, then 200 ms
                // instead of 256. A packet that gets through sets it to 0, which the clamp raises
                // to 2 the next time.
                stream.pause = std::clamp(stream.pause * 2, kFirstPause, kLongestPause);
                stream.retryAt = now + stream.pause;
                return false;
            }
            fresh = true;
        }
        switch (EndpointClient::write(stream.fd, stream.outbox.front())) {
        case EndpointClient::Write::Done:
            stream.outbox.pop_front();
            stream.pause = std::chrono::milliseconds(0);
            fresh = false;
            break;
        case EndpointClient::Write::Full:
            // The packet stays at the front, so the order holds when the writer comes back after
            // POLLOUT.
            return false;
        case EndpointClient::Write::PeerGone:
            // The receiver closed the stream (it ended, or made its window again): the packet goes
            // on a new connection; one that is closed at once as well is tried again later.
            ::close(stream.fd);
            stream.fd = -1;
            // Only a connection made for this very packet earns a pause. An older one that was
            // closed is replaced at once, as its retryAt already lies in the past.
            if (fresh) {
                stream.pause = std::clamp(stream.pause * 2, kFirstPause, kLongestPause);
                stream.retryAt = Clock::now() + stream.pause;
            }
            break;
        case EndpointClient::Write::Failed:
            EndpointClient::log(stream.title, std::string("PostMessage failed: ") + std::strerror(errno));
            // The failed packet is given up so that it cannot hold back those behind it.
            stream.outbox.pop_front();
            break;
        }
    }
    if (stream.refused > 0) {
        EndpointClient::log(stream.title,
                            formatText(0, "%zu posts were refused while the window did not keep up", stream.refused));
        stream.refused = 0;
    }
    return true;
}

// queue() calls this with m_mutex held, so the flag is enough to get one thread and one exit
// handler per process.
void PostStreams::startWriter() {
    if (m_writerStarted) return;
    m_writerStarted = true;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)  // the writer then looks at its streams every few milliseconds
        EndpointClient::log("(posts)", std::string("no wake-up descriptor for the post writer: ") + std::strerror(errno));
    std::thread([this] { writerMain(); }).detach();
    // What the program posted last still reaches its windows when it ends.
    std::atexit([] { PostStreams::instance().flush(kExitFlush); });
}

void PostStreams::forget(const std::shared_ptr<Stream>& stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy.erase(std::remove(m_busy.begin(), m_busy.end(), stream), m_busy.end());
    if (m_busy.empty()) m_allWritten.notify_all();
}

void PostStreams::writerMain() {
    std::vector<std::shared_ptr<Stream>> busy;
    std::vector<pollfd> fds;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            busy = m_busy;
        }
        fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        // Without the eventfd, poll() ignores the negative descriptor and the 5 ms limit makes the
        // writer look for new streams; with it, -1 means no limit.
        int timeoutMs = m_wakeFd < 0 ? 5 : -1;
        for (auto& stream : busy) {
            std::unique_lock<std::mutex> lock(stream->mutex);
            if (writeOutbox(*stream)) {
                lock.unlock();
                forget(stream);
                continue;
            }
            if (stream->fd >= 0) {
                fds.push_back(pollfd{stream->fd, POLLOUT, 0});
            } else {
                // Rounded up: with 1.2 ms left, a sleep of 2 ms ends after retryAt, while 1 ms
                // would end too early and cost a useless pass.
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(stream->retryAt - Clock::now()).count();
                int ms = static_cast<int>(std::clamp<long long>(wait, 0, kLongestPause.count()));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        busy.clear();
        int r = ::poll(fds.data(), fds.size(), timeoutMs);
        // Reading sets the counter back to zero. A signal raised after m_busy was copied stays in
        // the counter, so poll() returns at once instead of sleeping through it.
        if (r > 0 && m_wakeFd >= 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value;
            while (::read(m_wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
            }
        }
    }
}

bool PostStreams::flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the first wait, so an idle process returns at once.
    return m_allWritten.wait_for(lock, limit, [this] { return m_busy.empty(); });
}

}  // namespace platform
