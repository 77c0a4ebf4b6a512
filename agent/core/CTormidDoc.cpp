/*
 * Publishes the latest document through gpDoc until its destruction, and copies the manager
 * address in and out under a mutex.
 */
#include "CTormidDoc.h"

CTormidDoc* gpDoc = nullptr;

CTormidDoc::CTormidDoc() { gpDoc = this; }

CTormidDoc::~CTormidDoc() {
    if (gpDoc == this) gpDoc = nullptr;
}

std::string CTormidDoc::managerIP() const {
    std::lock_guard<std::mutex> lock(m_csManagerIP);
    return m_docManagerIP;
}

void CTormidDoc::setManagerIP(const std::string& ip) {
    std::lock_guard<std::mutex> lock(m_csManagerIP);
    m_docManagerIP = ip;
}
