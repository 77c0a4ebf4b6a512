#pragma once
// Writes content packages for tests and benchmarks: each entry a ustar header padded to a
// 16,384-byte record, file data padded to whole records, no end marker.

#include <cstdint>
#include <string>
#include <vector>

class PackageWriter {
public:
    static constexpr size_t kRecordSize = 16384;

    struct Entry {
        std::string name;          // written as it stands (up to 100 bytes, no NUL at 100)
        std::string data;          // file contents
        bool folder = false;
        std::string sizeField;     // empty: the data's size in octal
        bool badChecksum = false;  // store a checksum that does not match
    };

    void addFolder(const std::string& name);
    void addFile(const std::string& name, const std::string& data);
    void add(const Entry& entry) { m_entries.push_back(entry); }

    // The whole package as bytes.
    std::string bytes() const;
    bool write(const std::string& path) const;

    // One header record for the entry.
    static std::string header(const Entry& entry);

private:
    std::vector<Entry> m_entries;
};
