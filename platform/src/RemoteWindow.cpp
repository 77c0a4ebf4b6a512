/*
 * Posts and sends messages to windows found by title. A post is encoded and handed to PostStreams,
 * which keeps a lasting connection per title. A blocking send opens a connection of its own,
 * writes one packet and waits there for the reply, while sendAsync() only picks a main context and
 * leaves the rest to AsyncSends. Failures come back as false or an empty optional.
 */
#include "platform/RemoteWindow.h"

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "platform/MessagePacket.h"

#include "AsyncSends.h"
#include "EndpointClient.h"
#include "PostStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A connected, non-blocking socket to the window's endpoint, or -1. A full backlog is waited out
// until the deadline (running our own sends meanwhile when this thread has a loop).
int connectTo(const std::string& title, Clock::time_point deadline, bool mayWait) {
    while (true) {
        EndpointClient::Outcome outcome;
        int fd = EndpointClient::connect(title, outcome);
        if (outcome == EndpointClient::Outcome::Connected) return fd;
        if (outcome == EndpointClient::Outcome::Failed)
            EndpointClient::log(title, std::string("cannot connect: ") + std::strerror(errno));
        // Only Busy leads to another try, after a wait of at most 5 ms that never runs past the
        // deadline.
        if (outcome != EndpointClient::Outcome::Busy || !mayWait || Clock::now() >= deadline) return -1;
        MessageLoop::waitForReadable(-1, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
    }
}

}  // namespace

bool RemoteWindow::find(const std::string& title) {
    // With mayWait false this is a single attempt, so find() does not sit out a full backlog.
    int fd = connectTo(title, Clock::now(), false);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool RemoteWindow::post(const std::string& title, const Message& message) {
    // WindowEndpoint closes the connection on a packet that is too large, and posts to a title
    // share one connection, so the size is checked before anything is written.
    if (message.data.size() > MessagePacket::kMaxData) {
        EndpointClient::log(title, "message too large to post");
        return false;
    }
    return PostStreams::instance().post(title, MessagePacket::encode(MessagePacket::kPost, message));
}

std::optional<std::int64_t> RemoteWindow::send(const std::string& title, const Message& message,
                                               std::chrono::milliseconds timeout) {
    if (message.data.size() > MessagePacket::kMaxData) {
        EndpointClient::log(title, "message too large to send");
        return std::nullopt;
    }
    // One deadline covers both connecting and the reply: of 500 ms, with 120 spent on a full
    // backlog, 380 remain for the answer.
    auto deadline = Clock::now() + timeout;
    int fd = connectTo(title, deadline, true);
    if (fd < 0) return std::nullopt;  // no such window: the caller logs it
    std::optional<std::int64_t> result;
    if (EndpointClient::write(fd, MessagePacket::encode(MessagePacket::kSend, message)) != EndpointClient::Write::Done) {
        EndpointClient::log(title, std::string("SendMessage failed: ") + std::strerror(errno));
        ::close(fd);
        return std::nullopt;
    }
    // A time-out ends only the wait. The receiver may still handle the message, and its late reply
    // then finds the socket closed.
    if (!MessageLoop::waitForReadable(fd, deadline)) {
        EndpointClient::log(title, formatText(0, "SendMessage timed out after %lld ms", static_cast<long long>(timeout.count())));
    } else {
        // Readable can also mean that the receiver closed the connection without a reply.
        result = EndpointClient::readReply(fd);
        if (!result) EndpointClient::log(title, "SendMessage was not answered");
    }
    ::close(fd);
    return result;
}

void RemoteWindow::sendAsync(const std::string& title, const Message& message, std::chrono::milliseconds timeout,
                             Reply onReply, GMainContext* context) {
    if (!context) {
        // The calling thread's loop; a thread without one never gets one made here.
        if (MessageLoop* loop = MessageLoop::existing()) context = loop->context();
        else if (!(context = g_main_context_get_thread_default())) context = g_main_context_default();
    }
    AsyncSends::start(title, message, timeout, std::move(onReply), context);
}

}  // namespace platform
