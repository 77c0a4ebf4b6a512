#pragma once
// The RS-232C port to the display sets (termios in place of the Windows COM port).
//
// OpenComm sets the line up (raw, the given baud, byte size, stop bits and parity) and starts the
// reader thread ThreadWatchComm, which waits for received characters, lets an answer arrive whole
// (100 ms), reads what is queued, joins the pieces into acknowledgements (CAckFramer) and hands each
// one to the acknowledgement handler, waiting until the handler returns. Writes from any thread are
// serialised: one command goes out whole before the next one starts. A line that goes away once
// it was open (a USB adapter pulled) closes the port; the reader opens it again, with the same
// settings, as soon as it is back.

#include "control/CAckFramer.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CSerialComm {
public:
    static constexpr size_t BUFF_SIZE = 4096;  // the largest read
    // Stop-bit and parity values as the Windows DCB gives them.
    static constexpr int ONESTOPBIT = 0, TWOSTOPBITS = 2;
    static constexpr int NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2;
    // How often a port whose line went away is tried again.
    static constexpr int kReopenMs = 2000;

    using AckHandler = std::function<void(const std::string& ack)>;

    CSerialComm() = default;
    ~CSerialComm();
    CSerialComm(const CSerialComm&) = delete;
    CSerialComm& operator=(const CSerialComm&) = delete;

    // Called on the reader thread for every complete acknowledgement; set it before OpenComm.
    void SetAckHandler(AckHandler handler) { m_onAck = std::move(handler); }

    bool OpenComm(const std::string& portName, int baud, int byteSize, int stopBits, int parity);
    // Writes one block; returns the bytes written (0 when the port is not open or the write failed).
    size_t WriteComm(const char* buffer, size_t length);
    size_t WriteComm(std::string_view text) { return WriteComm(text.data(), text.size()); }
    // Reads what is queued, up to BUFF_SIZE bytes, without waiting; returns the count.
    size_t ReadComm(char* buffer);
    // Drops what waits in both queues.
    void PurgeComm();
    // Stops the reader and closes the port. Never call it from the thread that the acknowledgement
    // handler waits for.
    void CloseComm();

    bool IsConnected() const { return m_bConnected; }
    const std::string& PortName() const { return m_strPortName; }

private:
    struct LineSettings {
        int baud = 0, byteSize = 0, stopBits = 0, parity = 0;
    };
    static int ThreadWatchComm(CSerialComm* comm);
    void HandleRead(std::string_view text);
    // Opens and sets up the port; -1 (errno set) when it cannot be opened, -2 when it cannot be set up.
    int openLine() const;
    // The reader's part when the line went away: false when the port is being closed.
    bool reopenWhenBack();

    int m_hComm = -1;
    std::string m_strPortName;
    LineSettings m_settings;
    std::atomic<bool> m_bConnected{false};
    int m_hWakeEvent = -1;  // wakes the reader when the port is closed
    std::thread m_hThreadWatchComm;
    std::mutex m_csWrite;
    AckHandler m_onAck;
    CAckFramer m_framer;  // used by the reader thread only
};
