/*
 * Keeps what both ends of a group share: the play start in microseconds of group time, and the one
 * path by which frames are sent and logged. UpdatePlayReStartTime sets the start afresh, while
 * kx_player_setscheduled_starttime and UpdatePlayNextStartTime add to whatever is stored, so
 * calling one of them twice moves the start twice.
 */
#include "CSyncPeer.h"

#include "CWinPreciseTimer.h"
#include "CWinSocket.h"
#include "PlayerLog.h"

namespace {
// The format has to take exactly three integers: hour, minute and second.
void logHms(const char* format, int64_t us) {
    SYSTEMTIME t = systemtime::FromUs(us);
    writeDebugLog(g_szLogPrefix, format, t.wHour, t.wMinute, t.wSecond);
}
}  // namespace

// The timer is built on m_clock, which therefore has to stay declared before m_timer in the class:
// members are initialised in declaration order.
CSyncPeer::CSyncPeer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket)
    : m_socket(socket ? std::move(socket) : std::make_unique<CWinSocket>(port, window)),
      m_timer(std::make_unique<CWinPreciseTimer>(m_clock)) {}

CSyncPeer::~CSyncPeer() = default;

int CSyncPeer::GetPreparationTime() const {
    writeDebugLog(g_szLogPrefix, "m_preparation_time :: %d msec", m_preparation_time);
    return m_preparation_time;
}

// The integer division drops the part below a millisecond: 5,000,789 us becomes 5,000,000 us.
void CSyncPeer::UpdatePlayReStartTime() {
    logHms("[ZN] before UpdatePlayReStartTime %d:%d:%d", m_playStartUs);
    // Whole milliseconds, as the frames carry it: the master starts at the very instant it gives
    // its slaves, not up to a millisecond after them.
    m_playStartUs = m_clock.NowUs() / systemtime::kUsPerMs * systemtime::kUsPerMs;
    logHms("[ZN] after UpdatePlayReStartTime %d:%d:%d", m_playStartUs);
}

void CSyncPeer::kx_player_setscheduled_starttime() {
    logHms("[ZN] before play_start_time %d:%d:%d", m_playStartUs);
    // With the default of 1000 ms the start moves by 1,000,000 us. The cast keeps the product in
    // 64 bits, as an int would overflow beyond about 2,147 seconds.
    m_playStartUs += static_cast<int64_t>(m_preparation_time) * systemtime::kUsPerMs;
    logHms("[ZN] after play_start_time %d:%d:%d", m_playStartUs);
    writeDebugLog(g_szLogPrefix, "[ZN] kx_player_setscheduled_starttime ");
}

void CSyncPeer::UpdatePlayNextStartTime(int ms) {
    logHms("[ZN] before UpdatePlayNextStartTime %d:%d:%d", m_playStartUs);
    m_playStartUs += static_cast<int64_t>(ms) * systemtime::kUsPerMs;
    logHms("[ZN] after UpdatePlayNextStartTime %d:%d:%d", m_playStartUs);
}

bool CSyncPeer::SendFrame(SOCKET socket, const SyncFrame& frame) {
    SyncFrameBytes bytes = EncodeSyncFrame(frame);
    // A frame that encodes to nothing or a missing socket is refused before the socket layer is
    // touched, and without a log line.
    if (bytes.size == 0 || socket == INVALID_SOCKET) return false;
    int sent = m_socket->Send(socket, bytes.data(), static_cast<int>(bytes.size));
    writeDebugLog(g_szLogPrefix, "[SendIPCMessage] %s ", SyncMessageName(frame.id));
    // A short send counts as a failure too; the remaining bytes are not sent from here.
    if (sent != static_cast<int>(bytes.size)) {
        writeDebugLog(g_szLogPrefix, "[ZN] send of %s to socket %d failed (%d, error %d)", SyncMessageName(frame.id),
                      socket, sent, m_socket->GetLastError());
        return false;
    }
    return true;
}

void CSyncPeer::LogJunk(const char* head, const std::string& address, const std::string& junk, const char* tail,
                        const char* after) {
    // Read as the text it claims to be: up to its first zero byte, control bytes shown as dots.
    std::string text = junk.substr(0, junk.find('\0'));
    if (text.empty() && !*after) return;
    // Keeps the junk on one log line: a CR LF pair, for instance, comes out as two dots. The casts
    // are needed because bytes from 0x80 up are negative where char is signed.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
    writeDebugLog(g_szLogPrefix, "%s%s%s%s%s", head, address.c_str(), tail, text.c_str(), after);
}
