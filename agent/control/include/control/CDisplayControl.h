#pragma once
// Control of the display sets on the RS-232C line: the port, the registered sets, the monitor
// scan, the self-diagnosis and the commands that the management UI asks for. The agent's document
// owns one; its members keep the document's names.
//
// Threads: the serial reader has each acknowledgement handled (IDisplayHost::deliverSerialAck →
// OnSerialAck, on the reader's thread in the agent) before it reads on; the scan, end-of-scan,
// self-diagnosis and update threads are
// workers of this object, which stops and joins them when it is destroyed. Nothing here blocks
// the caller's thread beyond one write to the port.

#include "control/CDiagnosisCounter.h"
#include "control/CMNTList.h"
#include "control/CSerialComm.h"
#include "CSQLiteDB.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class IDisplayHost;

enum { MNTSCAN_FULL = 0, MNTSCAN_RANGE = 2 };

class CDisplayControl {
public:
    CDisplayControl();
    ~CDisplayControl();
    CDisplayControl(const CDisplayControl&) = delete;
    CDisplayControl& operator=(const CDisplayControl&) = delete;

    // Set before the port is opened; the host must outlive StopDisplayControl.
    void setHost(IDisplayHost* host) { m_pHost = host; }
    // Stops and joins the worker threads and the reader and closes the port; afterwards nothing
    // calls the host any more. The destructor does it too; a host that goes away first calls it.
    void StopDisplayControl();

    // Opens the configured Serial_Port (9600 baud, 8 data bits, no parity, two stop bits).
    bool openSerialComm();
    bool openSerialComm(const std::string& portName);

    // WM_SERIAL_ACK: registers a set while a scan runs, else takes the reply.
    void OnSerialAck();
    // Starts a scan (MNTSCAN_FULL or MNTSCAN_RANGE) at once; the caller has set
    // m_docFinishConnectionFlag, m_nScanRequestCount and the range.
    void StartMNTScan(int mode);
    // Timer CHECK_DISPLAY_DB expired: the end-of-scan step.
    void OnCheckDisplayDBTimer();
    // Timer CHECK_SELF_DIAGNOSIS expired: a self-diagnosis pass unless one runs or a scan runs.
    void OnSelfDiagnosisTimer();
    // Waits until a running scan has ended (g_hFinishScanEvent) or `timeoutMs` passed; call it on a
    // worker thread. True when a scan's end was seen.
    bool waitScanFinished(int timeoutMs);

    // Commands from the management UI and the player.
    void OnPowerOn();                                   // "ka 01 01\r"
    void WriteMenuShow(bool on);                        // "F$ 01 02 01\r" / "F$ 01 02 00\r", twice
    void WriteTileReset();                              // "dd 00 00\r"
    void WritePassThrough(const std::string& uiLine);   // a "GC" line
    void WriteClock(const std::string& uiLine);         // an "LT" line, with the local time
    void send3DCommand(int on, int ss, int lr);

    // The two handlers of an acknowledgement in m_docSerialMsg (one acknowledgement at a time).
    void registerScannedMonitor();
    void handleDiagnosisAck();

    // The replies a running self-diagnosis pass still waits for (g_ucCommandCount).
    int diagnosisCommandCount() const;
    bool selfDiagnosisRunning() const { return m_bSelfDiagnosisRunning; }

    // Document members of the display control.
    CSerialComm m_docComm;
    std::atomic<int> m_docMonitorScanFlag{0};
    std::atomic<int> m_docMonitorScanMode{MNTSCAN_FULL};
    std::atomic<int> m_docScanRangeStart{0};
    std::atomic<int> m_docScanRangeEnd{0};
    std::atomic<int> m_docMNTCount{0};
    std::atomic<int> m_docFinishConnectionFlag{0};
    std::atomic<int> m_nScanRequestCount{0};  // scans requested since the list was last emptied
    CMNTList m_listMNT;

    // The last complete acknowledgement (m_docSerialMsg): stored by the reader, read by the handlers.
    void storeSerialMessage(const std::string& ack);
    std::string serialMessage() const;

private:
    void writeCommand(const std::string& command);
    void sendUI(const std::string& line);

    // Worker threads.
    void startWorker(std::function<void()> body);
    bool sleepFor(int ms);  // false when the object is being destroyed
    void ThreadMNTScan();  // by m_docMonitorScanMode
    void Thread_ReadManagerIP();
    bool startSelfDiagnosis();
    void ThreadSelfDiagnosis();
    void Thread_UpdateDiagnosis();
    void storeManagerIP();

    IDisplayHost* m_pHost = nullptr;
    CSQLiteDB m_db;  // the display and manager rows (the process's one connection)

    mutable std::mutex m_csSerialMsg;
    std::string m_docSerialMsg;

    CDiagnosisCounter m_diagnosis;              // g_ucCommandCount, g_csDiagnosis, hDiagnosisResult
    std::atomic<bool> m_bSelfDiagnosisRunning{false};  // g_pSelfDiagnosisThread

    std::mutex m_csFinishScan;                  // g_hFinishScanEvent
    std::condition_variable m_cvFinishScan;
    bool m_bFinishScanSignalled = false;

    std::mutex m_csWorkers;
    std::condition_variable m_cvStop;
    std::atomic<bool> m_bStopping{false};
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> m_workers;
};
