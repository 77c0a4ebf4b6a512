#pragma once
// The agent's document: the shared state of the agent. The display part (port, scan state,
// registered sets) comes from CDisplayControl; the rest is the agent core's.

#include "CSQLiteDB.h"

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

    CSQLiteDB m_docDB;
    std::atomic<int> m_docSameManagerIP{0};

private:
    mutable std::mutex m_csManagerIP;
    std::string m_docManagerIP;
};

extern CTormidDoc* gpDoc;
