#pragma once
// The list of registered display sets (g_listMNT), in registration order.
//
// The acknowledgement handlers change it while the scan, self-diagnosis and update threads walk
// it, so every access takes the list's lock and walkers work on a copy (Snapshot).

#include "control/stMNTInfo.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CMNTList {
public:
    void Clear();
    void Append(stMNTInfo record);
    std::vector<stMNTInfo> Snapshot() const;
    size_t Size() const;
    // The first record whose set ID text equals `setID`.
    std::optional<stMNTInfo> Find(const std::string& setID) const;
    // Changes the first record whose set ID text equals `setID`; false when there is none.
    bool Update(const std::string& setID, const std::function<void(stMNTInfo&)>& change);
    // The first record whose set ID has the numeric value `setID`.
    std::optional<stMNTInfo> FindByNumber(int setID) const;
    // The display serials of all records.
    std::vector<std::string> Serials() const;

private:
    mutable std::mutex m_lock;
    std::vector<stMNTInfo> m_records;
};
