// The serial port over a pseudo-terminal: the line settings, whole writes from many threads,
// answers handed over in order, and a line that goes away.

#include "control/CSerialComm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <vector>

namespace {

// The test holds the master end and plays the device; the port under test opens the slave by its
// path. Closing the master hangs up the slave.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
    }
    ~PseudoTerminal() { closeMaster(); }
    void closeMaster() {
        if (master >= 0) close(master);
        // Makes a second call harmless: the destructor runs after an explicit closeMaster and must
        // not close a descriptor number that has since been reused.
        master = -1;
    }
    void write(const std::string& text) const { EXPECT_EQ(::write(master, text.data(), text.size()), ssize_t(text.size())); }
    int master = -1;
    std::string slavePath;
};

class AckCollector {
public:
    void operator()(const std::string& ack) {
        std::lock_guard lock(m_lock);
        m_acks.push_back(ack);
        m_cv.notify_all();
    }
    // Returns everything collected, on a time-out as well as on success, so a comparison with the
    // expected list shows missing, surplus or reordered answers.
    std::vector<std::string> waitFor(size_t count, int timeoutMs = 3000) {
        std::unique_lock lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_acks.size() >= count; });
        return m_acks;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_acks;
};

TEST(SerialComm, OpensTheLineRawAt9600With2StopBits) {
    PseudoTerminal pty;
    CSerialComm comm;
    ASSERT_TRUE(comm.OpenComm(pty.slavePath, 9600, 8, CSerialComm::TWOSTOPBITS, CSerialComm::NOPARITY));
    int fd = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {  // root may open an exclusive terminal a second time; read its settings
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), B9600);
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_TRUE(tio.c_cflag & CSTOPB);
        EXPECT_FALSE(tio.c_cflag & PARENB);
        // Canonical mode would hold input back until a line end, but the answers end in "x"
        // without one; echo would send them back to the device.
        EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON));
        close(fd);
    }
    // A path that does not exist must make the open fail.
    EXPECT_FALSE(CSerialComm().OpenComm("/nonexistent/tty", 9600, 8, 2, 0));
}

TEST(SerialComm, AnswersComeInOrderAcrossReads) {
    PseudoTerminal pty;
    AckCollector acks;
    CSerialComm comm;
    // Passed by reference because the collector holds a mutex and cannot be copied. It is declared
    // before the port and therefore outlives it.
    comm.SetAckHandler(std::ref(acks));
    ASSERT_TRUE(comm.OpenComm(pty.slavePath, 9600, 8, 2, 0));
    // The first write carries one whole answer and the start of the second. "a 02 OK0" has to be
    // kept over the pause and joined with the "1x" of the next write, which in turn leaves "k 01
    // OK<ab" waiting for "cd>x".
    pty.write("a 01 OK01xa 02 OK0");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // more than the reader's 100 ms
    pty.write("1xk 01 OK<ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    pty.write("cd>x");
    EXPECT_EQ(acks.waitFor(3), (std::vector<std::string>{"a 01 OK01x", "a 02 OK01x", "k 01 OK<abcd>x"}));
}

TEST(SerialComm, WritesFromManyThreadsStayWhole) {
    PseudoTerminal pty;
    CSerialComm comm;
    ASSERT_TRUE(comm.OpenComm(pty.slavePath, 9600, 8, 2, 0));
    // Blocks larger than the terminal's buffer are written in parts; the parts of two writers
    // must never mix.
    constexpr int kThreads = 4, kBlocks = 10;
    constexpr size_t kBlockSize = 6000;
    std::string line;
    // Has to read while the writers run, since 240000 bytes do not fit the terminal's buffer and
    // the writers would block. Five seconds of silence end the loop, so lost bytes show up as a
    // wrong size. The main thread looks at `line` only after the join.
    std::thread drain([&] {
        char buffer[4096];
        while (line.size() < kThreads * kBlocks * kBlockSize) {
            pollfd pfd{pty.master, POLLIN, 0};
            if (poll(&pfd, 1, 5000) <= 0) break;
            ssize_t n = read(pty.master, buffer, sizeof buffer);
            if (n > 0) line.append(buffer, size_t(n));
        }
    });
    std::vector<std::thread> writers;
    std::atomic<size_t> written{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::string block(kBlockSize - 1, char('A' + t));
            // Each block is 5999 copies of the writer's own letter and a closing carriage return,
            // so bytes from another writer stand out.
            block += '\r';
            for (int i = 0; i < kBlocks; ++i) written += comm.WriteComm(block);
        });
    }
    for (std::thread& w : writers) w.join();
    drain.join();
    EXPECT_EQ(written, kThreads * kBlocks * kBlockSize);
    ASSERT_EQ(line.size(), kThreads * kBlocks * kBlockSize);
    for (size_t pos = 0; pos < line.size(); pos += kBlockSize) {
        // The first character that differs from the block's first letter must be its carriage
        // return: for the block at 6000 that is index 11999. A foreign letter inside the block
        // would be found earlier.
        EXPECT_EQ(line.find_first_not_of(line[pos], pos), pos + kBlockSize - 1) << "block at " << pos;
    }
}

// A line that goes away closes the port (writes fail instead of vanishing); once a line is
// there again under the port's name, the port is opened again and works as before.
TEST(SerialComm, LineThatGoesAwayIsOpenedAgainWhenBack) {
    char folder[] = "/tmp/serialtest-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // The port is opened through a symbolic link, so that a different pseudo-terminal can later
    // appear under the same name.
    std::string port = std::string(folder) + "/ttyDISPLAY";
    auto first = std::make_unique<PseudoTerminal>();
    ASSERT_EQ(0, symlink(first->slavePath.c_str(), port.c_str()));
    AckCollector acks;
    CSerialComm comm;
    comm.SetAckHandler(std::ref(acks));
    ASSERT_TRUE(comm.OpenComm(port, 9600, 8, 2, 0));

    first->closeMaster();
    // The port notices the loss and the return on its own, so the state is polled for up to 20
    // seconds and read once more for the result.
    auto waitFor = [&](bool connected) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (comm.IsConnected() != connected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return comm.IsConnected() == connected;
    };
    ASSERT_TRUE(waitFor(false));
    // Checked only after the port reports itself closed; before that, a write might still be
    // accepted.
    EXPECT_EQ(comm.WriteComm("ka 01 ff\r"), 0u);

    PseudoTerminal second;
    // symlink fails if the name exists, so the old link has to go first.
    ASSERT_EQ(0, unlink(port.c_str()));
    ASSERT_EQ(0, symlink(second.slavePath.c_str(), port.c_str()));
    ASSERT_TRUE(waitFor(true));
    // Eight characters and the carriage return make 9 bytes.
    EXPECT_EQ(comm.WriteComm("ka 01 ff\r"), 9u);
    char buffer[16] = {};
    pollfd pfd{second.master, POLLIN, 0};
    ASSERT_GT(poll(&pfd, 1, 5000), 0);
    EXPECT_EQ("ka 01 ff\r", std::string(buffer, size_t(read(second.master, buffer, sizeof buffer))));
    // The handler was set once, before the first open, and must still receive answers after the
    // port has been opened again.
    second.write("a 01 OK01x");
    EXPECT_EQ(acks.waitFor(1), std::vector<std::string>{"a 01 OK01x"});
    comm.CloseComm();
    // rmdir removes only an empty folder, so the link is deleted before it.
    unlink(port.c_str());
    rmdir(folder);
}

}  // namespace
