/*
 * Runs a serial port with one watcher thread that reads replies and passes complete ones to a
 * callback, while any thread may write. OpenComm sets up the wake event, the line and then the
 * watcher; CloseComm wakes and joins the watcher before it closes the descriptors. If the line
 * disappears, the watcher closes it and retries until it is back, and writers meanwhile get 0. The
 * write lock covers writing, purging and every replacement of the descriptor while the watcher
 * runs.
 */
#include "control/CSerialComm.h"

#include "AgentLog.h"
#include "control/PrintableText.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// B0 marks an unsupported rate, on which configureLine gives up before changing anything.
speed_t speedFor(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

tcflag_t byteSizeFlag(int byteSize) {
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Starts from the line's present settings, makes it raw and then sets size, parity and stop bits,
// since cfmakeraw itself changes the size and parity flags.
bool configureLine(int fd, int baud, int byteSize, int stopBits, int parity) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    speed_t speed = speedFor(baud);
    if (speed == B0) return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD
    // enables the receiver.
    tio.c_cflag |= byteSizeFlag(byteSize) | CLOCAL | CREAD;
    if (stopBits == CSerialComm::TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    if (parity == CSerialComm::ODDPARITY) tio.c_cflag |= PARENB | PARODD;
    if (parity == CSerialComm::EVENPARITY) tio.c_cflag |= PARENB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;  // a read returns at once with what is queued
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

CSerialComm::~CSerialComm() { CloseComm(); }

// Returns the descriptor, -1 when the port cannot be opened or -2 when it refuses the settings. It
// uses the stored name and settings, so that reopenWhenBack can repeat it unchanged.
int CSerialComm::openLine() const {
    int fd = ::open(m_strPortName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    ioctl(fd, TIOCEXCL);  // no sharing: a second open fails
    if (!configureLine(fd, m_settings.baud, m_settings.byteSize, m_settings.stopBits, m_settings.parity)) {
        ::close(fd);
        return -2;
    }
    // Bytes queued before the settings took effect are thrown away.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

bool CSerialComm::OpenComm(const std::string& portName, int baud, int byteSize, int stopBits, int parity) {
    if (m_hComm >= 0 || m_hThreadWatchComm.joinable()) CloseComm();
    m_hWakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_hWakeEvent < 0) {
        agentLog(AgentTag::Perivox, "Read 이벤트 생성 실패");
        return false;
    }
    m_strPortName = portName;
    m_settings = {baud, byteSize, stopBits, parity};
    m_hComm = openLine();
    if (m_hComm < 0) {
        if (m_hComm == -1) {
            agentLog(AgentTag::Perivox, "Fail Port Open");
            agentLog(AgentTag::Perivox, "[ERROR]\t%s: %s", portName.c_str(), std::strerror(errno));
        } else {
            agentLog(AgentTag::Perivox, "포트 설정 실패");
        }
        m_hComm = -1;
        ::close(m_hWakeEvent);
        m_hWakeEvent = -1;
        return false;
    }
    m_framer = CAckFramer();
    // Must be true before the thread starts, because the watcher's loop ends as soon as it sees
    // false.
    m_bConnected = true;
    try {
        m_hThreadWatchComm = std::thread(&CSerialComm::ThreadWatchComm, this);
    } catch (const std::system_error&) {
        agentLog(AgentTag::Perivox, "Error while creating ThreadWatchComm");
        CloseComm();
        return false;
    }
    return true;
}

// Returns the number of bytes the driver accepted, which is below length after an error or
// timeout. The lock keeps commands from different threads from mixing on the line.
size_t CSerialComm::WriteComm(const char* buffer, size_t length) {
    std::lock_guard lock(m_csWrite);
    if (!m_bConnected || m_hComm < 0) {
        agentLog(AgentTag::Perivox, "포트가 연결되지 않은 상태");
        return 0;
    }
    agentLog(AgentTag::Perivox, "WriteComm, WriteFile:%s", printableText(std::string_view(buffer, length)).c_str());
    // The line needs about 1.1 ms a character at 9600 baud; allow twice that and some slack.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + 2 * length);
    size_t written = 0;
    while (written < length) {
        ssize_t n = ::write(m_hComm, buffer + written, length - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{m_hComm, POLLOUT, 0};
            if (left.count() > 0 && poll(&pfd, 1, static_cast<int>(left.count())) > 0 && (pfd.revents & POLLOUT)) continue;
        }
        agentLog(AgentTag::Perivox, "WriteFile Error");
        // Drops what is still queued, so that the rest of a failed command does not go out ahead
        // of the next one.
        tcflush(m_hComm, TCOFLUSH);
        break;
    }
    return written;
}

// The buffer must hold BUFF_SIZE bytes. 0 stands for nothing queued as well as for an error; the
// watcher tells them apart by its poll flags.
size_t CSerialComm::ReadComm(char* buffer) {
    int queued = 0;
    if (m_hComm < 0 || ioctl(m_hComm, FIONREAD, &queued) != 0 || queued <= 0) return 0;
    for (;;) {
        ssize_t n = ::read(m_hComm, buffer, BUFF_SIZE);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return 0;
    }
}

void CSerialComm::PurgeComm() {
    std::lock_guard lock(m_csWrite);
    if (m_hComm >= 0) tcflush(m_hComm, TCIOFLUSH);
}

// Must not run on the watcher thread, and so not from the m_onAck callback, because it joins that
// thread. A second call finds nothing left to close.
void CSerialComm::CloseComm() {
    m_bConnected = false;
    // The watcher may be in a poll without a timeout; this write is what ends it.
    if (m_hWakeEvent >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_hWakeEvent, &one, sizeof one);
    }
    if (m_hThreadWatchComm.joinable()) m_hThreadWatchComm.join();
    m_bConnected = false;  // a reader that had just opened the line again
    std::lock_guard lock(m_csWrite);
    if (m_hComm >= 0) ::close(m_hComm);
    if (m_hWakeEvent >= 0) ::close(m_hWakeEvent);
    m_hComm = -1;
    m_hWakeEvent = -1;
}

int CSerialComm::ThreadWatchComm(CSerialComm* comm) {
    char buffer[BUFF_SIZE];
    pollfd fds[2] = {{comm->m_hComm, POLLIN, 0}, {comm->m_hWakeEvent, POLLIN, 0}};
    while (comm->m_bConnected) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            agentLog(AgentTag::Perivox, "Error while creating ThreadWatchComm");
            return 0;
        }
        // The event is never read back, so once written it also ends the later polls, including
        // those in reopenWhenBack.
        if (fds[1].revents) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        // Let the rest of the answer arrive, so that most answers come in one read.
        if (poll(&fds[1], 1, 100) > 0) break;
        size_t count = comm->ReadComm(buffer);
        if (count == 0) {
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // The line is gone (an adapter pulled, a pseudo-terminal whose other side closed):
                // the port is closed, so that writers and the scan see a closed port instead of a
                // silent one, until the line is back.
                if (!comm->reopenWhenBack()) break;
                // The reopened line may have another descriptor number, so the poll set must
                // follow it.
                fds[0].fd = comm->m_hComm;
                continue;
            }
            std::this_thread::yield();
            continue;
        }
        comm->HandleRead(std::string_view(buffer, count));
    }
    return 1;
}

bool CSerialComm::reopenWhenBack() {
    agentLog(AgentTag::Perivox, "[ERROR]\tserial port %s closed; it is opened again when it is back",
             m_strPortName.c_str());
    {
        // Waits for a write in progress, so that the descriptor is not closed, and its number
        // perhaps reused, underneath it.
        std::lock_guard lock(m_csWrite);
        m_bConnected = false;
        ::close(m_hComm);
        m_hComm = -1;
    }
    m_framer = CAckFramer();  // a reply cut by the loss never ends
    pollfd wake{m_hWakeEvent, POLLIN, 0};
    for (;;) {
        int r = poll(&wake, 1, kReopenMs);
        if (r > 0) return false;  // CloseComm
        if (r < 0 && errno != EINTR) return false;
        int fd = openLine();
        // A missing port and one that refuses its settings are treated alike: the next try comes
        // after kReopenMs.
        if (fd < 0) continue;
        {
            std::lock_guard lock(m_csWrite);
            m_hComm = fd;
            m_bConnected = true;
        }
        agentLog(AgentTag::Perivox, "[STATUS]\tserial port %s is open again", m_strPortName.c_str());
        return true;
    }
}

// One read may complete several replies or none, so the callback runs once per reply the framer
// returns. It runs on the watcher thread and holds up reading until it returns.
void CSerialComm::HandleRead(std::string_view text) {
    agentLog(AgentTag::Perivox, "[CHECK] pComm->ReadComm(buff, BUFF_SIZE) : %s", printableText(text).c_str());
    for (const std::string& ack : m_framer.Feed(text)) {
        if (m_onAck) m_onAck(ack);
    }
}
