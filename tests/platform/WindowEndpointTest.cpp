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

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::Message;
using platform::MessagePacket;
using platform::RemoteWindow;
using platform::Window;
using platform::WindowEndpoint;
using testing_support::runUntil;

namespace {

constexpr std::uint32_t WM_TEST = platform::WM_USER + 1;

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
    auto address = WindowEndpoint::addressOf(title);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return "no connect";
    }
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[64];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class WindowEndpointTest : public ::testing::Test {
protected:
    testing_support::TestFolder folder;
};

TEST_F(WindowEndpointTest, CopyDataTextTravelsWithItsNulAndTheResultComesBack) {
    Message got;
    Window window([&](const Message& m) -> std::int64_t {
        got = m;
        return m.msg == platform::WM_COPYDATA ? -1 : 0;
    });
    ASSERT_TRUE(window.setTitle("ChPlayer_ch01")) << window.endpointError();
    std::string path = folder.run() + "/wnd/ChPlayer_ch01";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.run() + "/wnd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(RemoteWindow::find("ChPlayer_ch01"));
    EXPECT_FALSE(RemoteWindow::find("ChPlayer_ch02"));
    // A send to our own window from its own thread is served while we wait.
    EXPECT_EQ(RemoteWindow::send("ChPlayer_ch01", Message::copyData(2, "StartSchd|a\n")), -1);
    EXPECT_EQ(got.msg, platform::WM_COPYDATA);
    EXPECT_EQ(got.dwData, 2u);
    EXPECT_EQ(got.data, std::string("StartSchd|a\n\0", 13));
    EXPECT_EQ(got.text(), "StartSchd|a\n");
    EXPECT_TRUE(got.sent);
    EXPECT_FALSE(RemoteWindow::send("ChPlayer_ch02", Message::copyData(2, "x")).has_value());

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
    EXPECT_TRUE(RemoteWindow::find("../../x"));
    EXPECT_FALSE(Window([](const Message&) -> std::int64_t { return 0; }).setTitle(std::string(200, 'a')));
}

TEST_F(WindowEndpointTest, ALiveTitleIsKeptAndAStaleOneReplaced) {
    Window first([](const Message&) -> std::int64_t { return 1; });
    ASSERT_TRUE(first.setTitle("Halvex"));
    Window second([](const Message&) -> std::int64_t { return 2; });
    EXPECT_FALSE(second.setTitle("Halvex"));
    EXPECT_EQ(RemoteWindow::send("Halvex", Message::of(WM_TEST)), 1);

    // A socket file whose listener died.
    auto address = WindowEndpoint::addressOf("Channel_Manager");
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ::close(fd);
    EXPECT_FALSE(RemoteWindow::find("Channel_Manager"));
    Window manager([](const Message&) -> std::int64_t { return 3; });
    ASSERT_TRUE(manager.setTitle("Channel_Manager")) << manager.endpointError();
    EXPECT_EQ(RemoteWindow::send("Channel_Manager", Message::of(WM_TEST)), 3);
}

TEST_F(WindowEndpointTest, PostsKeepTheirOrderAndNeverRunInline) {
    std::vector<std::uint64_t> seen;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_TEST) {
            EXPECT_FALSE(m.sent);
            seen.push_back(m.wParam);
        }
        return 0;
    });
    ASSERT_TRUE(window.setTitle("Poster"));
    for (std::uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(RemoteWindow::post("Poster", Message::of(WM_TEST, i)));
    // A send in between runs at once and does not run the waiting posts.
    EXPECT_EQ(RemoteWindow::send("Poster", Message::of(WM_TEST + 1)), 0);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(runUntil([&] { return seen.size() == 50; }));
    for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(RemoteWindow::post("Nobody", Message::of(WM_TEST)));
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
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("CrossB"); }));
    for (int round = 0; round < 20; ++round) {
        // The peer starts its send to us while we start ours to it.
        ASSERT_TRUE(RemoteWindow::post("CrossB", Message::of(WM_TEST + 2)));
        EXPECT_EQ(RemoteWindow::send("CrossB", Message::of(WM_TEST), 5s), 11) << round;
    }
    ASSERT_TRUE(runUntil([&] { return fromPeer == 20; }, 10s));
    RemoteWindow::post("CrossB", Message::of(WM_TEST + 3));
    ASSERT_EQ(peer.wait(10s), 0);
    std::string expected;
    for (int round = 0; round < 20; ++round) expected += "result 11\n";
    EXPECT_EQ(peer.output(), "READY\n" + expected);
}

TEST_F(WindowEndpointTest, SendToAHungReceiverReturnsAfterItsTimeout) {
    ChildProcess listener;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    ASSERT_TRUE(listener.start({binary("vwmsg"), "listen", "Hung"}, options));
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Hung"); }));
    ::kill(listener.pid(), SIGSTOP);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(RemoteWindow::send("Hung", Message::copyData(0, "HowRU\n"), 300ms).has_value());
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    ::kill(listener.pid(), SIGCONT);
    listener.terminate(5s);
}

TEST_F(WindowEndpointTest, AsyncSendAnswersOnTheLoopNeverInline) {
    Window window([](const Message& m) -> std::int64_t { return static_cast<std::int64_t>(m.wParam) * 2; });
    ASSERT_TRUE(window.setTitle("Async"));
    std::vector<std::optional<std::int64_t>> replies;
    RemoteWindow::sendAsync("Async", Message::of(WM_TEST, 21), 5s, [&](auto r) { replies.push_back(r); });
    RemoteWindow::sendAsync("Missing", Message::of(WM_TEST, 1), 5s, [&](auto r) { replies.push_back(r); });
    EXPECT_TRUE(replies.empty());
    ASSERT_TRUE(runUntil([&] { return replies.size() == 2; }));
    EXPECT_TRUE(std::count(replies.begin(), replies.end(), std::optional<std::int64_t>(42)) == 1);
    EXPECT_TRUE(std::count(replies.begin(), replies.end(), std::nullopt) == 1);

    // A receiver that never answers: the time-out answers.
    testing_support::LoopThread stuck;
    std::atomic<bool> release{false};
    auto hung = stuck.call([&] {
        auto w = std::make_shared<Window>([&](const Message&) -> std::int64_t {
            while (!release) g_usleep(1000);
            return 0;
        });
        w->setTitle("AsyncHung");
        return w;
    });
    std::optional<std::optional<std::int64_t>> late;
    RemoteWindow::sendAsync("AsyncHung", Message::of(WM_TEST), 200ms, [&](auto r) { late = r; });
    ASSERT_TRUE(runUntil([&] { return late.has_value(); }));
    EXPECT_FALSE(late->has_value());
    release = true;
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

    std::string good = MessagePacket::encode(MessagePacket::kSend, Message::copyData(1, "HowRU\n"));
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    std::string badKind = good;
    badKind[4] = 7;
    std::string longer = good + "extra";
    std::string shorter = good.substr(0, good.size() - 1);
    std::string noNul = good;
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
    EXPECT_EQ(rawExchange("Target2", good), MessagePacket::encodeReply(1));
    serving.call([&] { target.reset(); return 0; });
}

TEST_F(WindowEndpointTest, APeerOfAnotherUserIsIgnored) {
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
    std::string packet = MessagePacket::encode(MessagePacket::kSend, Message::copyData(1, "Terminate\n"));
    auto address = WindowEndpoint::addressOf("Guarded");

    pid_t pid = ::fork();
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
    EXPECT_EQ(handled, 0);
    // Our own uid is still heard.
    EXPECT_EQ(RemoteWindow::send("Guarded", Message::copyData(1, "HowRU\n")), 1);
    serving.call([&] { target.reset(); return 0; });
}

TEST_F(WindowEndpointTest, ToolSendsPostsAndListens) {
    ChildProcess listener;
    ChildProcess::Options options;
    options.output = platform::ChildStream::Capture;
    ASSERT_TRUE(listener.start({binary("vwmsg"), "listen", "Channel_Manager", "--count", "2"}, options));
    ASSERT_TRUE(runUntil([] { return RemoteWindow::find("Channel_Manager"); }));
    ChildProcess sender;
    ASSERT_EQ(ChildProcess::run(sender, {binary("vwmsg"), "send", "Channel_Manager", "CHANNEL|ShowWizard\\n", "--dwdata", "1"},
                                options, 10s),
              0);
    EXPECT_EQ(sender.output(), "0\n");
    ChildProcess poster;
    ASSERT_EQ(ChildProcess::run(poster, {binary("vwmsg"), "post", "Channel_Manager", "256", "27"}, options, 10s), 0);
    ASSERT_EQ(listener.wait(10s), 0);
    EXPECT_EQ(listener.output(),
              "LISTENING Channel_Manager\n"
              "SEND msg=74 wParam=0 lParam=0 dwData=1 cbData=20 text=CHANNEL|ShowWizard\\n\n"
              "POST msg=256 wParam=27 lParam=0 dwData=0 cbData=0 text=\n");
    ChildProcess missing;
    EXPECT_EQ(ChildProcess::run(missing, {binary("vwmsg"), "send", "Nobody", "x"}, options, 10s), 2);
}

}  // namespace
