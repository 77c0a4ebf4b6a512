/*
 * Turns acknowledgements from the display line into list records, database rows and UI lines, and
 * sends commands the other way. During a scan an answer registers its set; at other times it
 * updates the set's diagnosis values and is counted, or is passed on to the UI. Both handlers read
 * the text from m_docSerialMsg, so one acknowledgement must be finished before the next is stored,
 * which holds because the reader waits for its handler.
 */
#include "control/CDisplayControl.h"

#include "AgentLog.h"
#include "control/PrintableText.h"
#include "control/DisplayProtocol.h"
#include "control/EDID.h"
#include "control/IDisplayHost.h"
#include "CSQLiteDB.h"
#include "platform/Config.h"

#include <ctime>

namespace {
constexpr int kBaud = 9600, kByteSize = 8;
}

CDisplayControl::CDisplayControl() {
    m_docComm.SetAckHandler([this](const std::string& ack) {
        // Stored before the call because neither deliverSerialAck() nor OnSerialAck() takes the
        // text as an argument; the handlers fetch it with serialMessage().
        storeSerialMessage(ack);
        if (m_bStopping) return;  // shutting down: the view may be gone
        if (m_pHost) m_pHost->deliverSerialAck();
        else OnSerialAck();
    });
}

CDisplayControl::~CDisplayControl() { StopDisplayControl(); }

// Must not run on a worker, which would join itself, nor inside the acknowledgement handler, whose
// reader thread CloseComm() stops. A second call finds no workers left to join.
void CDisplayControl::StopDisplayControl() {
    {
        std::lock_guard lock(m_csWorkers);
        m_bStopping = true;
    }
    m_cvStop.notify_all();
    // A worker inside the diagnosis wait sleeps on the counter's own condition variable, which the
    // notify above does not reach.
    m_diagnosis.Abort();
    std::list<Worker> workers;
    {
        // The list is taken out under the lock but joined without it, so a worker that needs
        // m_csWorkers to finish cannot deadlock with the join.
        std::lock_guard lock(m_csWorkers);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) worker.thread.join();
    // Closed after the joins, because a worker may write to the port until it ends.
    m_docComm.CloseComm();
}

bool CDisplayControl::openSerialComm() { return openSerialComm(platform::Config::instance().serialPort()); }

bool CDisplayControl::openSerialComm(const std::string& portName) {
    bool opened = m_docComm.OpenComm(portName, kBaud, kByteSize, CSerialComm::TWOSTOPBITS, CSerialComm::NOPARITY);
    if (opened) agentLog(AgentTag::Perivox, "%s, %d %d %d %d", portName.c_str(), kBaud, kByteSize, CSerialComm::NOPARITY, CSerialComm::TWOSTOPBITS);
    else agentLog(AgentTag::Perivox, "Serial Port Open Fail !!");
    return opened;
}

void CDisplayControl::storeSerialMessage(const std::string& ack) {
    std::lock_guard lock(m_csSerialMsg);
    m_docSerialMsg = ack;
}

std::string CDisplayControl::serialMessage() const {
    std::lock_guard lock(m_csSerialMsg);
    return m_docSerialMsg;
}

void CDisplayControl::OnSerialAck() {
    if (m_docMonitorScanFlag == 1) registerScannedMonitor();
    else handleDiagnosisAck();
}

void CDisplayControl::writeCommand(const std::string& command) { m_docComm.WriteComm(command); }

void CDisplayControl::sendUI(const std::string& line) {
    if (m_pHost) m_pHost->sendUILine(line);
}

// ---- commands from the UI and the player ----

void CDisplayControl::OnPowerOn() { writeCommand("ka 01 01\r"); }

void CDisplayControl::WriteMenuShow(bool on) {
    const char* command = on ? "F$ 01 02 01\r" : "F$ 01 02 00\r";
    writeCommand(command);
    writeCommand(command);
}

void CDisplayControl::WriteTileReset() { writeCommand("dd 00 00\r"); }

void CDisplayControl::WritePassThrough(const std::string& uiLine) { writeCommand(passThroughCommand(uiLine)); }

void CDisplayControl::WriteClock(const std::string& uiLine) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    writeCommand(clockCommand(uiLine, local));
}

void CDisplayControl::send3DCommand(int on, int ss, int lr) { writeCommand(threeDCommand(on, ss, lr)); }

// ---- acknowledgements ----

void CDisplayControl::registerScannedMonitor() {
    // A repeated scan empties the list at its first acknowledgement. Setting the count to 0 keeps
    // the following answers of the same scan from emptying it again.
    if (m_nScanRequestCount > 1) {
        m_nScanRequestCount = 0;
        m_listMNT.Clear();
    }
    std::string ack = serialMessage();
    stAckFields fields = readAckFields(ack);
    if (!fields.valid) {
        agentLog(AgentTag::Perivox, "[CHECK]\tNot handled Serial Message: %s", printableText(ack).c_str());
        return;
    }
    // Index 0 exists because a valid answer is longer than 7 characters. The "k" is the second
    // letter of "sk", the command whose answer carries IC data.
    bool hasICData = ack[0] == 'k';
    stICData ic;
    if (hasICData) ic = readICData(ack);
    if (fields.status != "OK") {
        agentLog(AgentTag::Perivox, "[CHECK]\tThe monitor returns NG acknowledge: %s", fields.setID.c_str());
        return;
    }

    // Works by updates alone, so a new set's row must be in place before this is called. IC data
    // that some row already holds takes the statement that needs no model; new data is stored
    // together with its model.
    auto storeICDataRow = [&](const std::string& serial) {
        agentLog(AgentTag::Perivox, "[CHECK] bICData=%d, modelName=%s, ICData=%s ", 1, printableText(ic.model).c_str(),
                   printableText(ic.data).c_str());
        m_db.updateDisplaySetIDToSQLite(serial, ic.model, fields.setID);
        if (m_db.CheckDisplayICData(ic.data)) m_db.updateDisplayCmdBodyToSQLite(serial, ic.data);
        else m_db.updateDisplayICDataToSQLite(ic.model, serial, ic.data);
    };

    // A set can answer more than once in a scan. A repeated plain answer changes nothing, while IC
    // data replaces the model name in the list and the row. The record found is a copy, but its
    // serial stays right because the update touches only the model.
    if (auto known = m_listMNT.Find(fields.setID)) {
        if (!hasICData) {
            agentLog(AgentTag::Perivox, "[CHECK]\tThe monitor is already registered: %s", fields.setID.c_str());
            return;
        }
        m_listMNT.Update(fields.setID, [&](stMNTInfo& record) { record.strModelName = ic.model; });
        storeICDataRow(known->strSerialNo);
        sendUI("IN_" + known->strSerialNo);
        return;
    }

    stMNTInfo record;
    // Only plain answers advance the running number, as only they add a set to the list.
    if (!hasICData) ++m_docMNTCount;
    record.nMNTCount = m_docMNTCount;
    record.strSetID = fields.setID;
    // A set that answers as "19" gets "<UUID>|25"; without a host the part before the bar is
    // empty.
    record.strSerialNo = (m_pHost ? m_pHost->deviceUUID() : std::string()) + "|" + fields.setID;
    // Provisional: this is the name of the PC's monitor, and the set's own model replaces it once
    // IC data arrives.
    record.strModelName = getEDIDModelName();
    agentLog(AgentTag::Perivox, "[CHECK] fooEDID modelName = %s", record.strModelName.c_str());
    // IC data goes to the display row (below), not to the list.
    if (!hasICData) m_listMNT.Append(record);

    {
        if (!m_db.CheckDisplay(record.strSerialNo)) {
            m_db.insertDisplayToSQLite(record.strModelName, record.strSerialNo, "0", "0", -1, -1, record.strSetID);
        } else {
            m_db.updateDisplaySetIDToSQLite(record.strSerialNo, record.strModelName, record.strSetID);
            // A row left from an earlier scan loses its old diagnosis values, so they are not
            // shown as the set's present state.
            m_db.updateDiagnosisToSQLite(record.strSerialNo, -1, 0, "0", "0", -1, -1, -1, -1, -1, -1, record.strSetID);
        }
    }
    if (hasICData) storeICDataRow(record.strSerialNo);
    sendUI("IN_" + record.strSerialNo);
}

void CDisplayControl::handleDiagnosisAck() {
    // Tested again because another thread may start a scan after OnSerialAck() has looked at the
    // flag.
    if (m_docMonitorScanFlag == 1) return;
    std::string ack = serialMessage();
    stAckFields fields = readAckFields(ack);
    if (!fields.valid) {
        agentLog(AgentTag::Perivox, "[ERROR] Incorrect Serial Message: %s", printableText(ack).c_str());
        return;
    }
    // Does two jobs: a text here marks the letter as a diagnosis reply, and it is what gets logged
    // when no pass is open.
    const char* skipped = nullptr;
    switch (fields.letter) {
    case 'a': skipped = "skip Power by no hDiagnosisResult"; break;
    case 'p': skipped = "skip Panel by no hDiagnosisResult"; break;
    case 'w': skipped = "skip Fan by no hDiagnosisResult"; break;
    case 'n': skipped = "skip Temperature by no hDiagnosisResult"; break;
    case 'u': skipped = "skip Brightness by no hDiagnosisResult"; break;
    case 'v': skipped = "skip Brightness Sensor by no hDiagnosisResult"; break;
    default: break;
    }
    if (skipped && m_diagnosis.IsOpen()) {
        bool ok = fields.status == "OK";
        int decimal = decimalValue(fields.value);
        m_listMNT.Update(fields.setID, [&](stMNTInfo& record) {
            switch (fields.letter) {
            case 'a': record.nPower = ok ? decimal : -1; break;
            case 'p': record.nPanel = ok ? decimal : -1; break;
            case 'w': record.nFan = ok ? decimal : -1; break;
            // The one value read as hexadecimal: "1E" gives 30. NG stores 0 here, where the other
            // readings get -1.
            case 'n': record.nTemperature = ok ? hexValue("0x" + fields.value) : 0; break;
            case 'u': record.nValueBLU = ok ? decimal : -1; break;
            case 'v':
                if (ok && ack.size() > 16) {
                    // Takes everything from index 10 up to the final "x": an answer of 17
                    // characters yields the 6 at indexes 10 to 15.
                    record.strSelfDiagnosis = ack.substr(10, ack.size() - 11);
                } else if (fields.value == "00") {
                    record.strSelfDiagnosis = ok ? fields.value : "-1";
                } else if (fields.value == "05") {
                    record.nBLU = ok ? decimal : -1;
                } else if (fields.value == "06") {
                    record.nCrntBLU = ok ? decimal : -1;
                } else if (fields.value == "07") {
                    record.nOkTemp = ok ? decimal : -1;
                }
                break;
            }
        });
        // Counted after the record is changed, so a waiter woken by the last reply finds the new
        // value. NG answers and sets missing from the list count too, since the query has been
        // answered either way.
        m_diagnosis.Reply();
        return;
    }
    if (skipped) agentLog(AgentTag::Perivox, "%s", skipped);

    // Answers outside a pass and those with other letters end up here. A set that is not listed
    // has no serial to report under, so nothing is sent for it.
    if (auto record = m_listMNT.FindByNumber(decimalValue(fields.setID)))
        sendUI("GC_" + record->strSerialNo + "_" + withoutLineEnds(ack));
}

int CDisplayControl::diagnosisCommandCount() const {
    return m_diagnosis.Count();
}
