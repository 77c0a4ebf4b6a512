/*
 * Checks windows that other processes reach by title: setTitle opens a socket in the run folder's
 * wnd folder, RemoteWindow sends and posts through it, and MessagePacket gives the bytes on the
 * wire. The test's thread turns its own loop with runUntil; where it blocks in a raw socket call,
 * the window lives on a LoopThread instead. Some tests start real peer processes, wait until their
 * title can be found, and end them by a message before checking exit code and output. The raw
 * helpers go past RemoteWindow to make malformed packets and idle connections.
 */
#include "platform/ChildProcess.h"
#include "platform/MessagePacket.h"
#include "platform/RemoteWindow.h"
#include "platform/Window.h"
#include "platform/WindowEndpoint.h"

#include "LoopThread.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::Message;
using platform::MessagePacket;
using platform::RemoteWindow;
using platform::Window;
using platform::WindowEndpoint;
using testing_support::runUntil;

namespace {

// The numbers just above it serve as commands to the peer program, such as WM_TEST + 3 to end it,
// so the peer must agree on this value.
constexpr std::uint32_t WM_TEST = platform::WM_USER + 1;

// Without the variable the program is looked for in the current folder.
std::string binary(const std::string& name) {
    const char* dir = std::getenv("VITREL_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// A helper program of the tests (they live apart from the programs).
std::string testBinary(const std::string& name) {
    const char* dir = std::getenv("VITREL_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// A raw client: sends `packet` to the window and returns what comes back ("" when the connection
// is closed without a reply).
std::string rawExchange(const std::string& title, const std::string& packet) {
    // The result is dereferenced unchecked, so the title must be one that has an address.
    auto address = WindowEndpoint::addressOf(title);
    // This socket type keeps packet boundaries: one send is one packet, and one recv takes one
    // reply.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        // Differs from the empty string, so a test that expects a refusal does not pass merely
        // because nobody listens.
        return "no connect";
    }
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    // Bounds the recv, so an endpoint that neither replies nor closes cannot hang the test; a
    // time-out also returns the empty string.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[64];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class WindowEndpointTest : public ::testing::Test {
protected:
    // A fresh run folder for each test, so titles never meet those of another test.
    testing_support::TestFolder folder;
};

TEST_F(WindowEndpointTest, CopyDataTextTravelsWithItsNulAndTheResultComesBack) {
    Message got;
    Window window([&](const Message& m) -> std::int64_t {
        got = m;
        // -1 is a proper result and must come back as a value, not as the empty optional of a
        // failed send.
        return m.msg == platform::WM_COPYDATA ? -1 : 0;
    });
    ASSERT_TRUE(window.setTitle("ChPlayer_ch01")) << window.endpointError();
    std::string path = folder.run() + "/wnd/ChPlayer_ch01";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Both the socket and its folder are closed to other users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.run() + "/wnd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(RemoteWindow::find("ChPlayer_ch01"));
    EXPECT_FALSE(RemoteWindow::find("ChPlayer_ch02"));
    // A send to our own window from its own thread is served while we wait.
    EXPECT_EQ(RemoteWindow::send("ChPlayer_ch01", Message::copyData(2, "StartSchd|a\n")), -1);
    EXPECT_EQ(got.msg, platform::WM_COPYDATA);
    EXPECT_EQ(got.dwData, 2u);
    // Twelve characters and the NUL make 13 bytes; text() gives them without the NUL.
    EXPECT_EQ(got.data, std::string("StartSchd|a\n\0", 13));
    EXPECT_EQ(got.text(), "StartSchd|a\n");
    EXPECT_TRUE(got.sent);
    EXPECT_FALSE(RemoteWindow::send("ChPlayer_ch02", Message::copyData(2, "x")).has_value());

    // An empty title takes the window off the air and removes its socket file.
    window.setTitle("");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(RemoteWindow::find("ChPlayer_ch01"));
}

TEST_F(WindowEndpointTest, TitlesStayInTheWindowFolder) {
    Window menu([](const Message&) -> std::int64_t { return 0; });
    ASSERT_TRUE(menu.setTitle("Player Menu"));
    EXPECT_TRUE(std::filesystem::exists(folder.run() + "/wnd/Player%20Menu"));
    Window sneaky([](const Message&) -> std::int64_t { return 0; });
    ASSERT_TRUE(sneaky.setTitle("../../x"));
    EXPECT_TRUE(std::filesystem::exists(folder.run() + "/wnd/..%2F..%2Fx"));
    // Callers use the plain title; the escaping happens on both sides.
    EXPECT_TRUE(RemoteWindow::find("../../x"));
    // A Unix socket path holds about a hundred bytes, so a title of 200 letters cannot be given an
    // address.
    EXPECT_FALSE(Window([](const Message&) -> std::int64_t { return 0; }).setTitle(std::string(200, 'a')));
}

TEST_F(WindowEndpointTest, ALiveTitleIsKeptAndAStaleOneReplaced) {
    Window first([](const Message&) -> std::int64_t { return 1; });
    ASSERT_TRUE(first.setTitle("Halvex"));
    Window second([](const Message&) -> std::int64_t { return 2; });
    // The title has a live listener, so the second window is turned away and the send below still
    // gets 1, not 2.
    EXPECT_FALSE(second.setTitle("Halvex"));
    EXPECT_EQ(RemoteWindow::send("Halvex", Message::of(WM_TEST)), 1);

    // A socket file whose listener died.
    auto address = WindowEndpoint::addressOf("Channel_Manager");
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    // Closing a bound Unix socket leaves its file behind: the path exists but refuses connections.
    // find() must not take it for a window, and setTitle must be able to replace it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ::close(fd);
    EXPECT_FALSE(RemoteWindow::find("Channel_Manager"));
    Window manager([](const Message&) -> std::int64_t { return 3; });
    ASSERT_TRUE(manager.setTitle("Channel_Manager")) << manager.endpointError();
    EXPECT_EQ(RemoteWindow::send("Channel_Manager", Message::of(WM_TEST)), 3);
}

TEST_F(WindowEndpointTest, ASendOvertakesWaitingPostsAndNoPostRunsInline) {
    std::vector<std::uint64_t> seen;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_TEST) {
            EXPECT_FALSE(m.sent);
            seen.push_back(m.wParam);
        }
        return 0;
    });
    ASSERT_TRUE(window.setTitle("Poster"));
    // The loop does not turn here, so all 50 posts are still waiting when the send comes.
    for (std::uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(RemoteWindow::post("Poster", Message::of(WM_TEST, i)));
    // A send in between runs at once and does not run the waiting posts.
    EXPECT_EQ(RemoteWindow::send("Poster", Message::of(WM_TEST + 1)), 0);
    // The send was answered by this same thread while it waited, and that wait must not have let a
    // post through.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(runUntil([&] { return seen.size() == 50; }));
    for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(RemoteWindow::post("Nobody", Message::of(WM_TEST)));
}

// The posts to a title share one connection: when the window goes, the next post fails at once;
// when a window takes the title again, posts reach it.
TEST_F(WindowEndpointTest, PostsFollowTheWindowThatHoldsTheTitle) {
    std::vector<std::uint64_t> first, second;
    auto firstWindow = std::make_unique<Window>([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_TEST) first.push_back(m.wParam);
        return 0;
    });
    ASSERT_TRUE(firstWindow->setTitle("Again"));
    ASSERT_TRUE(RemoteWindow::post("Again", Message::of(WM_TEST, 1)));
    // Makes sure that the first post has been handled before its window goes.
    ASSERT_TRUE(runUntil([&] { return first.size() == 1; }));
    firstWindow.reset();
    EXPECT_FALSE(RemoteWindow::post("Again", Message::of(WM_TEST, 2)));

    Window secondWindow([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_TEST) second.push_back(m.wParam);
        return 0;
    });
    ASSERT_TRUE(secondWindow.setTitle("Again"));
    ASSERT_TRUE(RemoteWindow::post("Again", Message::of(WM_TEST, 3)));
    ASSERT_TRUE(runUntil([&] { return second.size() == 1; }));
    // The first entry is 3: the refused post 2 was dropped, not kept for the next window with this
    // title.
    EXPECT_EQ(second[0], 3u);
    EXPECT_EQ(first, std::vector<std::uint64_t>{1});
}

// Another process posts while the receiver runs and a third one keeps it busy with SENDs.
TEST_F(WindowEndpointTest, PostsArriveInOrderAtABusyReceiver) {
    constexpr std::uint64_t kPosts = 20000;
    ChildProcess receiver;
    ChildProcess::Options capture;
    capture.output = platform::ChildStream::Capture;
    ASSERT_TRUE(receiver.start({testBinary("platform_window_peer"), "order", "Orderly"}, capture));
    // The child needs time to start and take its title; posts before that would be refused.
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Orderly"); }));
    ChildProcess hammers[2];
    ChildProcess::Options quiet;
    quiet.output = platform::ChildStream::Discard;
    for (auto& hammer : hammers) ASSERT_TRUE(hammer.start({testBinary("platform_window_peer"), "hammer", "Orderly"}, quiet));
    // The hammering has begun: the receiver counts the SENDs it serves.
    ASSERT_TRUE(runUntil([] { return RemoteWindow::send("Orderly", Message::of(WM_TEST + 1)).value_or(0) > 200; }));

    // One deadline covers the whole run of posts, not each post.
    auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (std::uint64_t i = 0; i < kPosts; ++i) {
        // A full outbox refuses a post, as a full queue does on Windows: that post is tried again.
        while (!RemoteWindow::post("Orderly", Message::of(WM_TEST, i))) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "post " << i << " refused for a minute";
            std::this_thread::sleep_for(1ms);
        }
    }
    // Posts keep their order, so this one reaches the receiver after all the numbered ones and
    // tells it to report and end.
    ASSERT_TRUE(RemoteWindow::post("Orderly", Message::of(WM_TEST + 4)));
    ASSERT_EQ(receiver.wait(60s), 0);
    EXPECT_EQ(receiver.output(), "received 20000 out of order 0\n");
    // Nothing here stops the hammering processes; they have to end by themselves once the receiver
    // is gone.
    for (auto& hammer : hammers) EXPECT_EQ(hammer.wait(20s), 0);
}

// CPU time (user + system) that a process has used so far.
std::chrono::milliseconds cpuTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ")", so the last ")"
    // is searched for; two characters on, field 3 begins.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the command name
    std::string field;
    // Eleven reads skip fields 3 to 13, which leaves user time (14) and system time (15) next.
    for (int i = 3; i <= 13; ++i) fields >> field;  // state ... cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    // Converts clock ticks, multiplying first to keep the precision: at 100 ticks a second, 25
    // ticks are 250 ms.
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// Connections to a window that send nothing (`packet` empty) or one packet, and stay open.
std::vector<int> holdConnections(const std::string& title, int count, const std::string& packet) {
    // The caller owns the descriptors returned and has to close them.
    auto address = WindowEndpoint::addressOf(title);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // A connect succeeds as soon as it stands in the listener's queue, so it says nothing
        // about whether the endpoint has accepted it.
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        if (!packet.empty()) ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    return fds;
}

// Counts each place where `part` occurs, so two on one line count twice.
size_t countLines(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An endpoint whose process may hold 24 descriptors, flooded with connections it cannot all take.
TEST_F(WindowEndpointTest, OutOfDescriptorsAnEndpointNeitherSpinsNorStaysDeaf) {
    ChildProcess endpoint;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    options.errors = platform::ChildStream::Capture;
    ASSERT_TRUE(endpoint.start({testBinary("platform_window_peer"), "limited", "24", "Starved"}, options));
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Starved"); }));
    const std::string outOfDescriptors = "Starved: cannot take a connection (Too many open files)";

    // 40 connections that never send: they give way to a well-behaved peer, whose SEND is answered.
    auto idle = holdConnections("Starved", 40, "");
    auto cpuBefore = cpuTimeOf(endpoint.pid());
    // The send waits on a thread of its own; the second round needs this, as this thread must
    // close connections meanwhile.
    auto answer = std::async(std::launch::async, [] { return RemoteWindow::send("Starved", Message::of(WM_TEST), 20s); });
    EXPECT_EQ(answer.get(), 11);
    std::this_thread::sleep_for(2s);  // the span over which the endpoint's CPU time is measured
    // A loop spinning on a socket it cannot accept would use about 2000 ms of CPU in this span.
    EXPECT_LT(cpuTimeOf(endpoint.pid()) - cpuBefore, 300ms);
    for (int fd : idle) ::close(fd);

    // 40 connections that each posted and stay open: none can be dropped, so the endpoint waits for
    // descriptors without spinning, and serves again once they are closed.
    auto streams = holdConnections("Starved", 40, MessagePacket::encode(MessagePacket::kPost, Message::of(WM_TEST + 5)));
    cpuBefore = cpuTimeOf(endpoint.pid());
    std::this_thread::sleep_for(2s);
    EXPECT_LT(cpuTimeOf(endpoint.pid()) - cpuBefore, 300ms);
    // Started while the descriptors are still used up, so its connection has to wait in the queue
    // until the closes below free some.
    answer = std::async(std::launch::async, [] { return RemoteWindow::send("Starved", Message::of(WM_TEST), 20s); });
    for (int fd : streams) ::close(fd);
    EXPECT_EQ(answer.get(), 11);

    // Tells the peer to end, so that its error output is complete before it is counted.
    ASSERT_TRUE(RemoteWindow::send("Starved", Message::of(WM_TEST + 3)).has_value());
    ASSERT_EQ(endpoint.wait(10s), 0);
    // One line for the idle connections and one for the posting ones; a line for each failed
    // accept would give far more.
    EXPECT_EQ(countLines(endpoint.errors(), outOfDescriptors), 2u) << endpoint.errors();  // one per episode
}

TEST_F(WindowEndpointTest, TwoProcessesSendingToEachOtherBothComplete) {
    int fromPeer = 0;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_TEST) {
            ++fromPeer;
            return 11;
        }
        return 0;
    });
    ASSERT_TRUE(window.setTitle("CrossA"));
    ChildProcess peer;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Capture;
    ASSERT_TRUE(peer.start({testBinary("platform_window_peer"), "cross", "CrossB", "CrossA"}, options));
    // Also proves that the peer is up before the first round counts against its time-out.
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("CrossB"); }));
    for (int round = 0; round < 20; ++round) {
        // The peer starts its send to us while we start ours to it.
        ASSERT_TRUE(RemoteWindow::post("CrossB", Message::of(WM_TEST + 2)));
        // Each side may be waiting for the other at this moment, so both have to serve incoming
        // sends during their own; otherwise both would time out.
        EXPECT_EQ(RemoteWindow::send("CrossB", Message::of(WM_TEST), 5s), 11) << round;
    }
    // The peer's last send may arrive after ours has returned, so the loop is turned until all 20
    // are counted.
    ASSERT_TRUE(runUntil([&] { return fromPeer == 20; }, 10s));
    RemoteWindow::post("CrossB", Message::of(WM_TEST + 3));
    ASSERT_EQ(peer.wait(10s), 0);
    std::string expected;
    for (int round = 0; round < 20; ++round) expected += "result 11\n";
    // The peer prints one result for each of its sends, and 11 is what the handler above returned.
    EXPECT_EQ(peer.output(), "READY\n" + expected);
}

TEST_F(WindowEndpointTest, SendToAHungReceiverReturnsAfterItsTimeout) {
    ChildProcess listener;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    ASSERT_TRUE(listener.start({binary("vwmsg"), "listen", "Hung"}, options));
    // The title must be up before the process is stopped, or the send would fail for lack of a
    // window and not by its time-out.
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Hung"); }));
    ::kill(listener.pid(), SIGSTOP);
    // A stopped process keeps its listening socket: the kernel still takes the connection, but no
    // answer comes.
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(RemoteWindow::send("Hung", Message::copyData(0, "HowRU\n"), 300ms).has_value());
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 20s);
    ::kill(listener.pid(), SIGCONT);
    // Comes after SIGCONT because a stopped process does not act on SIGTERM until it runs again.
    listener.terminate(5s);
}

TEST_F(WindowEndpointTest, AsyncSendAnswersOnTheLoopNeverInline) {
    Window window([](const Message& m) -> std::int64_t { return static_cast<std::int64_t>(m.wParam) * 2; });
    ASSERT_TRUE(window.setTitle("Async"));
    std::vector<std::optional<std::int64_t>> replies;
    RemoteWindow::sendAsync("Async", Message::of(WM_TEST, 21), 5s, [&](auto r) { replies.push_back(r); });
    RemoteWindow::sendAsync("Missing", Message::of(WM_TEST, 1), 5s, [&](auto r) { replies.push_back(r); });
    // Even the failure for the missing title is kept for the loop, so a caller never gets its
    // callback before sendAsync returns.
    EXPECT_TRUE(replies.empty());
    ASSERT_TRUE(runUntil([&] { return replies.size() == 2; }));
    // The two replies may come in either order, so they are counted and not compared by place.
    EXPECT_TRUE(std::count(replies.begin(), replies.end(), std::optional<std::int64_t>(42)) == 1);
    EXPECT_TRUE(std::count(replies.begin(), replies.end(), std::nullopt) == 1);

}

// The listing holds a descriptor of its own, which is counted each time, so differences between
// two calls are right.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// A burst of asynchronous sends from one thread reaches the window one by one, in order.
TEST_F(WindowEndpointTest, AsyncSendsFromOneThreadArriveAndRunInOrder) {
    // As many sends as may wait, so none is refused for want of room.
    constexpr std::int64_t kSends = RemoteWindow::kMaxWaitingSends;
    testing_support::LoopThread serving;
    std::vector<std::uint64_t> ran;  // on the serving thread only
    auto target = serving.call([&] {
        auto w = std::make_shared<Window>([&](const Message& m) -> std::int64_t {
            ran.push_back(m.wParam);
            return static_cast<std::int64_t>(m.wParam);
        });
        w->setTitle("Reports");
        return w;
    });
    std::vector<std::optional<std::int64_t>> replies;
    size_t descriptors = openDescriptors();
    size_t mostDescriptors = 0;
    for (std::int64_t i = 0; i < kSends; ++i) {
        RemoteWindow::sendAsync("Reports", Message::of(WM_TEST, static_cast<std::uint64_t>(i)), 20s,
                                [&](auto r) { replies.push_back(r); });
        // Sampled after each send, since a connection opened for each one would show only during
        // the burst.
        mostDescriptors = std::max(mostDescriptors, openDescriptors());
    }
    ASSERT_TRUE(runUntil([&] { return replies.size() == kSends; }, 60s));
    // The handler returns the wParam, so reply i must hold i: replies come in the order of the
    // sends, each with its own result.
    for (std::int64_t i = 0; i < kSends; ++i) ASSERT_EQ(replies[i], i);
    // `ran` belongs to the serving thread, so it is read there, and the window is reset there as
    // well.
    serving.call([&] {
        EXPECT_EQ(ran.size(), static_cast<size_t>(kSends));
        for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i);
        target.reset();
        return 0;
    });
    EXPECT_LE(mostDescriptors, descriptors + 2);  // one connection under way, not one per send
}

// A receiver that never answers: every send times out on its own, counted from when it was made;
// what waits behind the hung one holds no descriptor, and beyond the bound a send fails at once.
TEST_F(WindowEndpointTest, AsyncSendsToAHungWindowEachTimeOutOnTheirOwn) {
    // One send under way, as many as may wait behind it, and five beyond the bound that fail at
    // once.
    constexpr size_t kSends = 1 + RemoteWindow::kMaxWaitingSends + 5;
    testing_support::LoopThread stuck;
    std::atomic<bool> release{false};
    auto hung = stuck.call([&] {
        auto w = std::make_shared<Window>([&](const Message& m) -> std::int64_t {
            while (!release) g_usleep(1000);
            return static_cast<std::int64_t>(m.wParam);
        });
        w->setTitle("AsyncHung");
        return w;
    });
    size_t descriptors = openDescriptors();
    std::vector<std::optional<std::int64_t>> replies;
    auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kSends; ++i)
        RemoteWindow::sendAsync("AsyncHung", Message::of(WM_TEST), 300ms, [&](auto r) { replies.push_back(r); });
    EXPECT_LE(openDescriptors(), descriptors + 2);
    ASSERT_TRUE(runUntil([&] { return replies.size() == kSends; }));
    // One after another the time-outs would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    // A refused send and a timed-out one look alike to the callback: both give an empty optional.
    EXPECT_EQ(static_cast<size_t>(std::count(replies.begin(), replies.end(), std::nullopt)), kSends);

    // Frees the stuck thread first; neither the next send nor the final call() could be served
    // before.
    release = true;
    // The outer optional tells whether the callback has run, the inner one whether the send got a
    // result.
    std::optional<std::optional<std::int64_t>> after;
    RemoteWindow::sendAsync("AsyncHung", Message::of(WM_TEST, 5), 10s, [&](auto r) { after = r; });
    ASSERT_TRUE(runUntil([&] { return after.has_value(); }));
    // The echoed 5 shows that the title can be used again after all those time-outs.
    EXPECT_EQ(*after, 5);
    stuck.call([&] { hung.reset(); return 0; });
}

TEST_F(WindowEndpointTest, MalformedPacketsAreRefusedWithoutHarm) {
    std::atomic<int> handled{0};
    testing_support::LoopThread serving;  // the raw client below blocks: the window lives on a thread of its own
    std::shared_ptr<Window> target = serving.call([&] {
        auto w = std::make_shared<Window>([&](const Message&) -> std::int64_t { return ++handled; });
        w->setTitle("Target2");
        return w;
    });

    // Each packet below spoils this good one in a single respect, so a refusal points to one
    // check.
    std::string good = MessagePacket::encode(MessagePacket::kSend, Message::copyData(1, "HowRU\n"));
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    std::string badKind = good;
    // The kind stands right after the four bytes of magic.
    badKind[4] = 7;
    std::string longer = good + "extra";
    std::string shorter = good.substr(0, good.size() - 1);
    std::string noNul = good;
    // Replaces the final NUL and keeps the length, so the sizes agree and only the terminator is
    // wrong.
    noNul.back() = '\n';
    const std::pair<const char*, std::string> bad[] = {
        {"empty", std::string()},
        {"short header", good.substr(0, 20)},
        {"wrong magic", wrongMagic},
        {"unknown kind", badKind},
        {"cbData below the data", longer},
        {"cbData beyond the data", shorter},
        {"WM_COPYDATA without NUL", noNul},
    };
    for (const auto& [what, packet] : bad) EXPECT_EQ(rawExchange("Target2", packet), "") << what;
    EXPECT_EQ(handled, 0);
    // The same kind of client gets an answer with a good packet, and the count of 1 in it shows
    // that no bad one reached the handler.
    EXPECT_EQ(rawExchange("Target2", good), MessagePacket::encodeReply(1));
    serving.call([&] { target.reset(); return 0; });
}

TEST_F(WindowEndpointTest, APeerOfAnotherUserIsIgnored) {
    // Only root may switch the child to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another uid";
    testing_support::LoopThread serving;
    std::atomic<int> handled{0};
    std::shared_ptr<Window> target = serving.call([&] {
        auto w = std::make_shared<Window>([&](const Message&) -> std::int64_t { return ++handled; });
        w->setTitle("Guarded");
        return w;
    });
    // Let the other user reach the socket, so that only the credential check stands in the way.
    ::chmod(folder.root().c_str(), 0711);
    ::chmod(folder.run().c_str(), 0711);
    ::chmod((folder.run() + "/wnd").c_str(), 0711);
    ::chmod((folder.run() + "/wnd/Guarded").c_str(), 0666);
    // Encoded before the fork because it allocates memory: in the child, a lock of the heap may be
    // held for ever by a thread that was not copied.
    std::string packet = MessagePacket::encode(MessagePacket::kSend, Message::copyData(1, "Terminate\n"));
    auto address = WindowEndpoint::addressOf("Guarded");

    pid_t pid = ::fork();
    // The group is changed before the user, since the right to do so is lost with root. Exit codes
    // tell the outcomes apart: 10 could not switch user, 11 could not connect, 12 got a reply, 0
    // was closed without one.
    if (pid == 0) {
        // Only raw system calls here: the child of a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) ::_exit(11);
        ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        char reply[16];
        ::_exit(::recv(fd, reply, sizeof reply, 0) <= 0 ? 0 : 12);  // closed without a reply
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked before our own send below, which raises the count to 1.
    EXPECT_EQ(handled, 0);
    // Our own uid is still heard.
    EXPECT_EQ(RemoteWindow::send("Guarded", Message::copyData(1, "HowRU\n")), 1);
    serving.call([&] { target.reset(); return 0; });
}

TEST_F(WindowEndpointTest, ToolSendsPostsAndListens) {
    ChildProcess listener;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Capture;
    // With a count of 2 the listener ends by itself after the one send and the one post.
    ASSERT_TRUE(listener.start({binary("vwmsg"), "listen", "Channel_Manager", "--count", "2"}, options));
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Channel_Manager"); }));
    ChildProcess sender;
    // The tool receives a backslash and an "n" here and turns them into a newline.
    ASSERT_EQ(ChildProcess::run(sender, {binary("vwmsg"), "send", "Channel_Manager", "CHANNEL|ShowWizard\\n", "--dwdata", "1"},
                                options, 10s),
              0);
    EXPECT_EQ(sender.output(), "result 0\n");
    ChildProcess poster;
    ASSERT_EQ(ChildProcess::run(poster, {binary("vwmsg"), "post", "Channel_Manager", "256", "27"}, options, 10s), 0);
    ASSERT_EQ(listener.wait(10s), 0);
    // Message 74 is WM_COPYDATA. Its cbData of 20 is 18 characters of text, the newline and the
    // NUL; the listener prints the newline escaped again, so each message stays on one line.
    EXPECT_EQ(listener.output(),
              "LISTENING Channel_Manager\n"
              "SEND msg=74 wParam=0 lParam=0 dwData=1 cbData=20 text=CHANNEL|ShowWizard\\n\n"
              "POST msg=256 wParam=27 lParam=0 dwData=0 cbData=0 text=\n");
    ChildProcess missing;
    // A missing window has an exit code of its own, 2, so a script can tell it from success.
    EXPECT_EQ(ChildProcess::run(missing, {binary("vwmsg"), "send", "Nobody", "x"}, options, 10s), 2);
}

}  // namespace
