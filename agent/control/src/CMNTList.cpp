/*
 * Keeps the monitor records behind one lock and hands them out only as copies, so callers can loop
 * over a snapshot, sleep or write to the port without blocking other threads. A copy does not
 * follow later changes; records are changed in place only through Update.
 */
#include "control/CMNTList.h"

#include <cstdlib>

void CMNTList::Clear() {
    std::lock_guard lock(m_lock);
    m_records.clear();
}

void CMNTList::Append(stMNTInfo record) {
    std::lock_guard lock(m_lock);
    m_records.push_back(std::move(record));
}

std::vector<stMNTInfo> CMNTList::Snapshot() const {
    std::lock_guard lock(m_lock);
    return m_records;
}

size_t CMNTList::Size() const {
    std::lock_guard lock(m_lock);
    return m_records.size();
}

// Compares the text exactly, so "01" does not find "1"; FindByNumber does. The first match wins.
std::optional<stMNTInfo> CMNTList::Find(const std::string& setID) const {
    std::lock_guard lock(m_lock);
    for (const stMNTInfo& record : m_records)
        if (record.strSetID == setID) return record;
    return std::nullopt;
}

// The callback runs with the lock held, so other threads wait for it.
bool CMNTList::Update(const std::string& setID, const std::function<void(stMNTInfo&)>& change) {
    std::lock_guard lock(m_lock);
    for (stMNTInfo& record : m_records) {
        if (record.strSetID == setID) {
            change(record);
            return true;
        }
    }
    return false;
}

std::optional<stMNTInfo> CMNTList::FindByNumber(int setID) const {
    std::lock_guard lock(m_lock);
    for (const stMNTInfo& record : m_records)
        if (std::atoi(record.strSetID.c_str()) == setID) return record;
    return std::nullopt;
}

std::vector<std::string> CMNTList::Serials() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> serials;
    for (const stMNTInfo& record : m_records) serials.push_back(record.strSerialNo);
    return serials;
}
