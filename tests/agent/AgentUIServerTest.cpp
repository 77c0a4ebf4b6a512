// The UI server's line framing and command routing, and the discovery datagrams, in process.

#include "CUDPServer.h"
#include "CUIClientGate.h"
#include "CUICommandHandler.h"
#include "CUILineBuffer.h"
#include "CUIServer.h"
#include "SocketMsg.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

// Records every command as a short text.
class RecordingTarget : public IUICommandTarget {
public:
    void playerDBUpload() override { add("PlayerDBUpload"); }
    void finishConnection() override { add("FinishConnection"); }
    void playerNicChanged() override { add("PlayerNicChanged"); }
    void requestConnection() override {
        add("RequestConnection");
        sendToUI("AckConnFAIL");
    }
    void menuShow(bool on) override { add(on ? "MenuShow on" : "MenuShow off"); }
    void updateFinish(const std::string& option, const std::string& file) override { add("Update " + option + " " + file); }
    void displayClock(const std::string& line) override { add("Clock " + line); }
    void clockRequest(const std::string& line) override { add("MT " + line); }
    void passThrough(const std::string& line) override { add("GC " + line); }
    void powerOff() override { add("PowerOff"); }
    void reboot() override { add("Reboot"); }
    void tileReset() override { add("TileReset"); }
    void remoteCapture() override { add("Capture"); }
    void requestSerial() override { add("Serial"); }
    void rtcTimer(int flag, const std::string& time) override { add("RTC " + std::to_string(flag) + " " + time); }
    void exitAgent() override { add("Exit"); }

    Lines waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= count; });
        return m_calls;
    }
    Lines calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Lines m_calls;
};

int connectTo(int port, int type = SOCK_STREAM) {
    int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void sendText(int s, const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(s, text.data(), text.size(), MSG_NOSIGNAL)); }

template <typename F>
bool waitUntil(F condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace

TEST(UILineBuffer, CutsLinesAcrossChunks) {
    struct Case {
        const char* name;
        Lines chunks;
        Lines lines;
        std::string pending;
    } cases[] = {
        {"two lines in one chunk", {"PlayerDBUpload\nRebootPlay\n"}, {"PlayerDBUpload", "RebootPlay"}, ""},
        {"line split over chunks", {"Tile", "Reset\nGC01", "_ka 01 01\n"}, {"TileReset", "GC01_ka 01 01"}, ""},
        {"empty lines dropped", {"\n\nA\n\n"}, {"A"}, ""},
        {"carriage return kept", {"MenuShowUp\r\n"}, {"MenuShowUp\r"}, ""},
        {"partial line stays", {"A\nB"}, {"A"}, "B"},
        {"text after a zero byte is ignored", {std::string("A\nB\0C\n", 6), "D\n"}, {"A", "BD"}, ""},
    };
    for (const Case& c : cases) {
        CUILineBuffer buffer;
        Lines lines;
        for (const std::string& chunk : c.chunks)
            for (const std::string& l : buffer.append(chunk)) lines.push_back(l);
        EXPECT_EQ(c.lines, lines) << c.name;
        EXPECT_EQ(c.pending, buffer.pending()) << c.name;
    }
}

TEST(UILineBuffer, OverlongLinesAreRefusedWhole) {
    testing::internal::CaptureStderr();
    const std::string big(CUILineBuffer::kMaxLineLength + 1, 'x');
    CUILineBuffer buffer;
    EXPECT_EQ(Lines{"TileReset"}, buffer.append(big + "\nTileReset\n"));
    // An over-long line that arrives in pieces is dropped up to its line end, never buffered.
    EXPECT_EQ(Lines{}, buffer.append(big.substr(0, 3000)));
    EXPECT_EQ(Lines{}, buffer.append(big.substr(0, 3000)));
    EXPECT_LE(buffer.pending().size(), CUILineBuffer::kMaxLineLength);
    EXPECT_EQ(Lines{"RebootPlay"}, buffer.append("tail of the long line\nRebootPlay\n"));
    // A line of exactly the limit is fine.
    const std::string limit(CUILineBuffer::kMaxLineLength, 'y');
    EXPECT_EQ(Lines{limit}, buffer.append(limit + "\n"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("is refused"));
}

TEST(UICommandHandler, FirstKeywordDecides) {
    struct Case {
        std::string line;
        Lines calls;
    } cases[] = {
        {"PlayerDBUpload", {"PlayerDBUpload"}},
        {"xxRebootPlay PlayerDBUpload", {"PlayerDBUpload"}},
        {"FinishConnection", {"FinishConnection"}},
        {"PlayerNicChanged", {"PlayerNicChanged"}},
        {"RequestConnection", {"RequestConnection"}},
        {"MenuShowDown", {"MenuShow off"}},
        {"MenuShowUp\r", {"MenuShow on"}},
        {"UPDATEFINISH_EXE_/data/Update/setup_2.exe", {"Update exe /data/Update/setup_2.exe"}},
        {"UPDATEFINISH_wim_/data/os.wim", {"Update wim /data/os.wim"}},
        {"UPDATEFINISH_wph_/data/Update/bios.wph", {"Update wph /data/Update/bios.wph"}},
        {"UPDATEFINISH_zip_/x", {"Update zip /x"}},
        {"UPDATEFINISH", {"Update upd UPDATEFINISH"}},
        {"LT01", {"Clock LT01"}},
        {"MT_3_2026_12_17_10_20_30", {"MT MT_3_2026_12_17_10_20_30"}},
        {"GC01_ka 01 01", {"GC GC01_ka 01 01"}},
        {"xGC01_ka 01 01", {}},
        {"PowerOffPlay", {"PowerOff"}},
        {"RebootPlay", {"Reboot"}},
        {"TileReset", {"TileReset"}},
        {"REMOTECAPTURE", {"Capture"}},
        {"RequestSerial", {"Serial"}},
        {"SETRTCTIMER_1_07:30", {"RTC 1 07:30"}},
        {"SETRTCTIMER_0_07:30", {"RTC 0 0:0"}},
        {"SETRTCTIMER_x_07:30", {"RTC 0 0:0"}},
        {"SETRTCTIMER", {"RTC 0 0:0"}},
        {"ExitPerivox", {"Exit"}},
        {"Hello there", {}},
        {"playerdbupload", {}},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        RecordingTarget target;
        CUICommandHandler handler(target);
        handler.handleMsginCommUI(c.line);
        EXPECT_EQ(c.calls, target.calls()) << c.line;
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tNot handled MSG. from UIServer: Hello there"));
}

// The first line decides, whatever pieces it arrives in; nothing is released before that.
TEST(UIClientGate, FirstLineDecides) {
    using V = CUIClientGate::Verdict;
    const std::string longTarget(CUILineBuffer::kMaxLineLength + 10, 'R');
    struct Case {
        const char* name;
        Lines chunks;
        std::vector<V> verdicts;  // after each chunk
        std::string released;     // for a UI client
    } cases[] = {
        {"ui lines", {"PlayerDBUpload\nRebootPlay\n"}, {V::UIClient}, "PlayerDBUpload\nRebootPlay\n"},
        {"ui line in pieces", {"Tile", "Res", "et\nGC01_ka 01 01\n"}, {V::Undecided, V::Undecided, V::UIClient},
         "TileReset\nGC01_ka 01 01\n"},
        {"spaces but no version", {"GC01_ka 01 01\n"}, {V::UIClient}, "GC01_ka 01 01\n"},
        {"empty lines skipped", {"\r\n\n", "TileReset\n"}, {V::Undecided, V::UIClient}, "TileReset\n"},
        {"post", {"POST /RebootPlay HTTP/1.1\r\nHost: 127.0.0.1:6951\r\n\r\nRebootPlay\n"}, {V::Refused}, ""},
        {"request line in pieces", {"GET /Request", "Serial HT", "TP/1.1\r\n"}, {V::Undecided, V::Undecided, V::Refused}, ""},
        {"other methods", {"M-SEARCH * HTTP/1.1\r\n"}, {V::Refused}, ""},
        {"lower-case version", {"OPTIONS / http/1.0\n"}, {V::Refused}, ""},
        {"host header first", {"Host: 127.0.0.1\r\n"}, {V::Refused}, ""},
        {"origin header first", {"origin: http://widget\r\n"}, {V::Refused}, ""},
        {"long target", {"GET /" + longTarget.substr(0, 3000), longTarget + " HTTP/1.1\r\n"}, {V::Undecided, V::Refused}, ""},
        {"longer than any ui line", {std::string(CUILineBuffer::kMaxLineLength + 1, 'x')}, {V::Refused}, ""},
        {"later lines are the ui's own", {"TileReset\nHost: x\n", "GET / HTTP/1.1\n"}, {V::UIClient, V::UIClient},
         "TileReset\nHost: x\n"},
    };
    for (const Case& c : cases) {
        CUIClientGate gate;
        std::vector<V> verdicts;
        for (const std::string& chunk : c.chunks) verdicts.push_back(gate.take(chunk));
        EXPECT_EQ(c.verdicts, verdicts) << c.name;
        if (gate.verdict() == V::UIClient) {
            EXPECT_EQ(c.released, gate.release()) << c.name;
        }
    }
}

class UIServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        server.start();
        ASSERT_TRUE(waitUntil([&] { return server.listeningPort() != 0; }));
    }
    void TearDown() override {
        server.stop();
        log = testing::internal::GetCapturedStderr();
    }
    RecordingTarget target;
    CUIServer server{target, 0};
    std::string log;
};

TEST_F(UIServerTest, RunsCommandsInOrderAndAnswersOnTheConnection) {
    int client = connectTo(server.listeningPort());
    ASSERT_GE(client, 0);
    sendText(client, "PlayerDBUpload\nRebootPlay\nTile");
    EXPECT_EQ((Lines{"PlayerDBUpload", "Reboot"}), target.waitFor(2));
    sendText(client, "Reset\n");
    EXPECT_EQ((Lines{"PlayerDBUpload", "Reboot", "TileReset"}), target.waitFor(3));
    // The player's notice is no command; lines around it still count.
    sendText(client, "LumoraConnected\nRequestConnection\n");
    EXPECT_EQ((Lines{"PlayerDBUpload", "Reboot", "TileReset", "RequestConnection"}), target.waitFor(4));
    char reply[64] = {};
    ASSERT_EQ(12, ::recv(client, reply, sizeof reply - 1, 0));
    EXPECT_STREQ("AckConnFAIL\n", reply);
    ::close(client);
}

TEST_F(UIServerTest, NextClientStartsCleanAndDeadClientDoesNotKill) {
    signal(SIGPIPE, SIG_DFL);  // a send on a dead connection must not raise it
    int first = connectTo(server.listeningPort());
    ASSERT_GE(first, 0);
    sendText(first, "Tile");
    ASSERT_TRUE(waitUntil([&] { return g_docUISocket.load() >= 0; }));
    ::close(first);
    ASSERT_TRUE(waitUntil([&] { return g_docUISocket.load() < 0; }));
    EXPECT_EQ(-1, sendToUI("FinishMNTScan"));

    int second = connectTo(server.listeningPort());
    ASSERT_GE(second, 0);
    sendText(second, "Reset\nTileReset\n");
    EXPECT_EQ(Lines{"TileReset"}, target.waitFor(1));
    ASSERT_TRUE(waitUntil([&] { return g_docUISocket.load() >= 0; }));
    // Lines from several threads arrive whole.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < 50; ++i) sendToUI("IN_" + std::string(200, static_cast<char>('a' + t)));
        });
    for (auto& s : senders) s.join();
    std::string received;
    char buffer[4096];
    while (received.size() < 4 * 50 * 204) {
        ssize_t n = ::recv(second, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<size_t>(n));
    }
    for (size_t p = 0; p < received.size(); p += 204) {
        std::string line = received.substr(p, 204);
        EXPECT_EQ("IN_" + std::string(200, line[3]) + "\n", line);
    }
    // The client dies while lines are sent: the sender gets -1, the process goes on.
    ::shutdown(second, SHUT_RDWR);
    ::close(second);
    ASSERT_TRUE(waitUntil([&] {
        sendToUI("UpdateDiagnosis");
        return g_docUISocket.load() < 0;
    }));
}

// A browser's or feed reader's request to the UI port: closed at once, nothing carried out, and
// the next client is served. The request line arrives in pieces, so a command word in it would
// be found if anything ran before the first line is complete.
TEST_F(UIServerTest, HttpRequestsAreClosedBeforeAnythingRuns) {
    const std::vector<Lines> requests = {
        {"POST /Reboot", "Play HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\nRebootPlay\nTileReset\n"},
        {"GET /RequestSerial?TileReset HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Lines& pieces : requests) {
        int browser = connectTo(server.listeningPort());
        ASSERT_GE(browser, 0);
        for (const std::string& piece : pieces) {
            sendText(browser, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // separate receives
        }
        pollfd p{browser, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "the connection is not ended";
        char reply[64];
        EXPECT_LE(::recv(browser, reply, sizeof reply, 0), 0) << "the connection ends without an answer";
        ::close(browser);
    }
    int ui = connectTo(server.listeningPort());
    ASSERT_GE(ui, 0);
    sendText(ui, "TileReset\n");
    EXPECT_EQ(Lines{"TileReset"}, target.waitFor(1));
    ::close(ui);
    server.stop();
    std::string output = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lines{"TileReset"}, target.calls());
    EXPECT_NE(std::string::npos,
              output.find("[Perivox] [ERROR]\tUI Server closed a connection that does not speak the UI protocol: "
                          "POST /RebootPlay HTTP/1.1 \n"));
    EXPECT_NE(std::string::npos, output.find("does not speak the UI protocol: GET /RequestSerial?TileReset HTTP/1.1"));
    EXPECT_EQ(std::string::npos, output.find("handleMsginCommUI msg: <POST")) << output;
    EXPECT_EQ(std::string::npos, output.find("Host:")) << "a refused request is not logged as received";
}

TEST(Discovery, AnnouncementsAreCheckedBeforeUse) {
    struct Case {
        std::string datagram;
        std::optional<std::string> address;  // nullopt: no announcement; "": refused
    } cases[] = {
        {"SEARCHQKMNT10.0.0.5", "10.0.0.5"},
        {"SEARCHQKMNT192.168.0.10\r\n", "192.168.0.10"},
        {"xyzSEARCHQKMNT10.0.0.5", "10.0.0.5"},
        {"SEARCHQKMNT", ""},
        {"SEARCHQKMNT10.0.0.5'; DROP TABLE manager; --", ""},
        {"SEARCHQKMNT10.0.0.256", ""},
        {"SEARCHQKMNT10.0.0", ""},
        {"SEARCHQKMNT 10.0.0.5", ""},
        {"SEARCHQKMNTfe80::1", ""},
        {"hello 10.0.0.5", std::nullopt},
        {"searchqkmnt10.0.0.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.address, CUDPServer::parseAnnouncement(c.datagram)) << c.datagram;
}

TEST(Discovery, ListenerHandsOnValidAddressesOnly) {
    std::mutex m;
    Lines seen;
    CUDPServer server([&](const std::string& ip) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(ip);
    }, 0);
    testing::internal::CaptureStderr();
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.listeningPort() != 0; }));
    int s = connectTo(server.listeningPort(), SOCK_DGRAM);
    for (const char* d : {"hello", "SEARCHQKMNT999.1.1.1", "SEARCHQKMNT10.0.0.5", "SEARCHQKMNT10.0.0.6"})
        ::send(s, d, std::strlen(d), 0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return seen.size() >= 2;
    }));
    server.stop();
    ::close(s);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ((Lines{"10.0.0.5", "10.0.0.6"}), seen);
    EXPECT_NE(std::string::npos, log.find("[UDPServer] [STATUS] Receive Broadcast Message_10.0.0.5 \n"));
    EXPECT_EQ(std::string::npos, log.find("hello"));
}

// A client that takes no lines: a line waits for room at most the send limit; then the
// connection is shut down (logged), so that the senders go on and the next client can connect.
TEST(UISocket, ClientThatTakesNoLinesIsDroppedAtTheSendLimit) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    replaceUISocket(pair[0], std::chrono::milliseconds(200));
    testing::internal::CaptureStderr();
    const std::string line = "IN_" + std::string(500, 'x');
    int sends = 0;
    while (sendToUI(line) == static_cast<int>(line.size()) + 1) ASSERT_LT(++sends, 100000);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("[ERROR]\tthe UI client takes no lines: its connection is closed"));
    EXPECT_EQ(-1, sendToUI(line)) << "later lines fail at once";
    // The client sees the end of the connection once it reads again.
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(0, n);
    replaceUISocket(-1);
    ::close(pair[1]);
}
