#pragma once
// The agent's document: the shared state of the agent. The display part (port, scan state,
// registered sets) comes from CDisplayControl; the rest is the agent core's.

#include "CSQLiteDB.h"
#include "SocketMsg.h"

#include "control/CDisplayControl.h"

#include <atomic>
#include <mutex>
#include <string>

class CTormidDoc : public CDisplayControl {
public:
    CTormidDoc();
    ~CTormidDoc();

    // m_docManagerIP: the address of the last discovery datagram (written by the listener,
    // read by the view and the end-of-scan step).
    std::string managerIP() const;
    void setManagerIP(const std::string& ip);

    std::atomic<int> m_docConnectFlag{0};     // only ever 0
    CSQLiteDB m_docDB;
    std::atomic<int> m_docDisplayFound{0};
    std::atomic<int> m_docSameManagerIP{0};
    std::atomic<int> m_docScanBlockFlag{0};  // nothing sets it
    std::atomic<int>& m_docUISocket = g_docUISocket;  // the accepted UI connection, -1 none

private:
    mutable std::mutex m_csManagerIP;
    std::string m_docManagerIP;
};

extern CTormidDoc* gpDoc;
