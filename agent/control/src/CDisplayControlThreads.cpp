// The worker threads of the display control: monitor scan, end of scan, self-diagnosis and the
// update of the diagnosis rows.

#include "control/CDisplayControl.h"

#include "AgentLog.h"
#include "control/PrintableText.h"
#include "control/DisplayProtocol.h"
#include "control/IDisplayHost.h"
#include "CSQLiteDB.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {
// Set IDs 1 to 25 are probed in a full scan, so at 200 ms a probe it takes about 5 s before the
// serial number queries start.
constexpr int kFullScanLastSetID = 25;
constexpr int kProbeGapMs = 200;
constexpr int kICQueryGapMs = 900;
constexpr int kQueryGapMs = 200;
constexpr int kDiagnosisWaitMs = 1200;
constexpr int kUpdateGapMs = 300;
constexpr int kQueriesPerMonitor = 7;
constexpr int kManagerStoreEvery = 3000;  // sleeps of 10 ms: 30 s

// Each format must hold exactly one %s, which takes the set ID as hexadecimal text: "sv %s 05
// ff\r" with "1a" gives "sv 1a 05 ff\r". Results longer than 63 characters would be cut.
std::string command(const char* format, const std::string& setID) {
    char text[64];
    std::snprintf(text, sizeof text, format, setID.c_str());
    return text;
}
}  // namespace

// Finished workers are joined here, on the next start, so the list does not grow with every scan.
// A worker may itself call this: its own done flag is still false, so it never joins itself. Once
// m_bStopping is set, the body is dropped without running.
void CDisplayControl::startWorker(std::function<void()> body) {
    std::lock_guard lock(m_csWorkers);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    if (m_bStopping) return;
    // The flag is shared by the list entry and the thread, and is set as the thread's last act, so
    // a join after seeing it waits only for the thread to exit.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([body = std::move(body), done] {
                             body();
                             *done = true;
                         }),
                         done});
}

// Returns true after the full pause and false as soon as the control is stopping. Workers must
// leave their loops on false, or shutdown has to wait for them.
bool CDisplayControl::sleepFor(int ms) {
    std::unique_lock lock(m_csWorkers);
    return !m_cvStop.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopping.load(); });
}

// ---- monitor scan ----

void CDisplayControl::StartMNTScan(int mode) {
    // The flag goes up before the worker exists, so a running self-diagnosis can cancel at its
    // next monitor and the timer starts no new one. Thread_ReadManagerIP takes it down again.
    m_docMonitorScanFlag = 1;
    m_docMonitorScanMode = mode;
    m_docMNTCount = 0;
    startWorker([this] { ThreadMNTScan(); });
}

// The probes only write; the records appear in m_listMNT from elsewhere while this thread sleeps
// between them. The scan is not over when this returns: the timer set at the end leads to
// Thread_ReadManagerIP, which reports it.
void CDisplayControl::ThreadMNTScan() {
    const int mode = m_docMonitorScanMode;
    m_docComm.PurgeComm();
    if (!m_docComm.IsConnected()) {
        // Without a port there is nothing to learn; the scan still ends, so that the UI hears
        // "FinishMNTScan" and the self-diagnosis is not blocked for good. The rows stay.
        agentLog(AgentTag::Halvex, " serial port state is not open");
    } else {
        m_listMNT.Clear();
        auto probe = [this](int setID) {
            if (!m_docComm.IsConnected()) return false;
            writeCommand("ka " + setIDText(setID) + " ff\r");
            return sleepFor(kProbeGapMs);
        };
        bool scanned = true;
        if (mode == MNTSCAN_FULL) {
            agentLog(AgentTag::Halvex, "Full MNT Scan");
            for (int setID = 1; setID <= kFullScanLastSetID && probe(setID); ++setID) {}
        } else if (mode == MNTSCAN_RANGE) {
            agentLog(AgentTag::Halvex, "MNTSCAN_RANGE MNT Scan");
            // Both ends are included: a range of 3 to 5 sends three probes, and a start above the
            // end sends none.
            for (int setID = m_docScanRangeStart; setID <= m_docScanRangeEnd && probe(setID); ++setID) {}
        } else {
            scanned = false;
        }
        if (scanned) {
            for (const stMNTInfo& record : m_listMNT.Snapshot()) {
                agentLog(AgentTag::Perivox, "pTempMNT->nMNTCount:%d", record.nMNTCount);
                if (record.strSerialNo.empty()) continue;
                if (!m_docComm.IsConnected()) break;
                // The record keeps the set ID in decimal while the line wants hexadecimal, so "26"
                // goes out as "sk 1a ff\r".
                writeCommand("sk " + setIDText(decimalValue(record.strSetID)) + " ff\r");
                if (!sleepFor(kICQueryGapMs)) return;
            }
        }
        // Checked again because a port lost halfway leaves the list incomplete, and deleting by
        // that list would remove rows of monitors that are still there.
        if (m_docComm.IsConnected()) {
            m_db.DeleteInvalidDisplay(m_listMNT.Serials());
        } else {
            agentLog(AgentTag::Perivox, "[ERROR]\tserial port closed during the monitor scan; display rows kept");
        }
    }
    if (m_pHost) m_pHost->setCheckDisplayDBTimer();
    agentLog(AgentTag::Perivox, "gpView->SetTimer(CHECK_DISPLAY_DB, 1000, NULL);");
}

void CDisplayControl::OnCheckDisplayDBTimer() {
    startWorker([this] { Thread_ReadManagerIP(); });
    agentLog(AgentTag::Perivox, "AfxBeginThread(Thread_ReadManagerIP,NULL); %d", 0);
}

void CDisplayControl::storeManagerIP() {
    if (!m_pHost) return;
    std::string ip = m_pHost->managerIP();
    if (m_db.isEmptyManagerIdx()) m_db.insertManagerIPToSQLite(ip);
    else m_db.updateManagerIPToSQLite(ip);
}

void CDisplayControl::Thread_ReadManagerIP() {
    agentLog(AgentTag::Perivox, "start Thread_ReadManagerIP");
    // Polls every 10 ms with no time limit until the finish flag becomes 1 or the control stops.
    // Meanwhile the manager address is stored again at every 3000th sleep.
    for (int sleeps = 1; m_docFinishConnectionFlag != 1; ++sleeps) {
        if (!sleepFor(10)) return;
        if (sleeps % kManagerStoreEvery == 0) storeManagerIP();
    }
    sendUI("FinishMNTScan");
    // Must be cleared before startSelfDiagnosis below, since a diagnosis that finds this flag at 1
    // cancels itself at its first monitor.
    m_docMonitorScanFlag = 0;
    agentLog(AgentTag::Perivox, "gpDoc->m_docMonitorScanFlag = FALSE;");
    m_docFinishConnectionFlag = 0;
    agentLog(AgentTag::Perivox, "gpDoc->m_docFinishConnectionFlag = FALSE;");
    if (startSelfDiagnosis()) agentLog(AgentTag::Perivox, "AfxBeginThread(ThreadSelfDiagnosis, NULL) %d", 0);
    {
        // Set under the lock so that a waiter cannot test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(m_csFinishScan);
        m_bFinishScanSignalled = true;
    }
    m_cvFinishScan.notify_all();
}

// The flag is cleared on entry, so only a scan that ends during this call counts. Returns false on
// timeout.
bool CDisplayControl::waitScanFinished(int timeoutMs) {
    std::unique_lock lock(m_csFinishScan);
    m_bFinishScanSignalled = false;
    return m_cvFinishScan.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bFinishScanSignalled; });
}

// ---- self-diagnosis ----

void CDisplayControl::OnSelfDiagnosisTimer() {
    if (!m_bSelfDiagnosisRunning && m_docMonitorScanFlag == 0 && startSelfDiagnosis())
        agentLog(AgentTag::Perivox, "OnTimer: AfxBeginThread(ThreadSelfDiagnosis, this)");
    else
        agentLog(AgentTag::Perivox, "skip ThreadSelfDiagnosis");
}

// The atomic exchange lets just one caller through when the timer and the end of a scan arrive
// together; the loser gets false and starts nothing.
bool CDisplayControl::startSelfDiagnosis() {
    if (m_bSelfDiagnosisRunning.exchange(true)) return false;
    startWorker([this] { ThreadSelfDiagnosis(); });
    return true;
}

void CDisplayControl::ThreadSelfDiagnosis() {
    agentLog(AgentTag::Halvex, " Start Self Diagnosis");
    m_diagnosis.Open();
    for (const stMNTInfo& record : m_listMNT.Snapshot()) {
        // Cancelling is tested once per monitor, so up to seven queries, about 1.4 s, may still go
        // out after a scan has begun.
        if (m_docMonitorScanFlag == 1) {
            agentLog(AgentTag::Halvex, " Self Diagnosis Cancel");
            m_diagnosis.Close();
            m_bSelfDiagnosisRunning = false;
            return;
        }
        std::string setID = setIDText(decimalValue(record.strSetID));
        // The count is raised before the first query goes out, so that the replies to this set
        // cannot bring it to 0 early; the view's thread never waits for the sending.
        m_diagnosis.Expect(kQueriesPerMonitor);
        for (const char* format : {"ka %s ff\r", "dp %s ff\r", "dw %s ff\r", "dn %s ff\r", "sv %s 00 ff\r", "sv %s 05 ff\r",
                                   "sv %s 07 ff\r"}) {
            if (!sleepFor(kQueryGapMs)) {
                m_diagnosis.Close();
                m_bSelfDiagnosisRunning = false;
                return;
            }
            std::string query = command(format, setID);
            writeCommand(query);
            agentLog(AgentTag::Perivox, "WriteComm: %s:", printableText(query).c_str());
        }
    }
    m_diagnosis.SendingDone();
    // Signalled or timed out (the count is then reset), the values as they stand are written.
    m_diagnosis.Wait(kDiagnosisWaitMs);
    // The rows are written by a worker of their own, so the running flag below drops without
    // waiting 300 ms for each monitor.
    startWorker([this] { Thread_UpdateDiagnosis(); });
    m_diagnosis.Close();
    agentLog(AgentTag::Halvex, " Read SelfDiagnosis Exit");
    m_bSelfDiagnosisRunning = false;
}

void CDisplayControl::Thread_UpdateDiagnosis() {
    // A new snapshot is needed: the one in ThreadSelfDiagnosis was copied before the queries went
    // out and lacks the values received since.
    for (const stMNTInfo& r : m_listMNT.Snapshot()) {
        m_db.updateDiagnosisToSQLite(r.strSerialNo, r.nFan, r.nTemperature, r.strSelfDiagnosis, r.strMultiTemp, r.nOkTemp,
                                     r.nPanel, r.nPower, r.nBLU, r.nCrntBLU, r.nValueBLU, r.strSetID);
        if (!sleepFor(kUpdateGapMs)) return;
    }
    // A missing host counts as a failed send. If the control stops during the loop, the UI is not
    // told at all.
    int sent = m_pHost ? m_pHost->sendUILine("UpdateDiagnosis\n") : -1;
    if (sent >= 0) agentLog(AgentTag::Halvex, " %s", "UpdateDiagnosis");
    else agentLog(AgentTag::Halvex, " %s is Fail !", "UpdateDiagnosis");
}
