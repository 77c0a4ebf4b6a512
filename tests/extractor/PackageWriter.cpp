/*
 * Builds packages in memory, one entry after another in the order they were added, and saves them
 * when asked. Each entry becomes a header record, followed by its data padded to full records if
 * it has any. Names, sizes and checksums are not validated, so tests can make damaged packages on
 * purpose.
 */
#include "PackageWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>

void PackageWriter::addFolder(const std::string& name)
{
    Entry entry;
    entry.name = name;
    entry.folder = true;
    m_entries.push_back(entry);
}

void PackageWriter::addFile(const std::string& name, const std::string& data)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    m_entries.push_back(entry);
}

std::string PackageWriter::header(const Entry& entry)
{
    std::string record(kRecordSize, '\0');
    auto put = [&record](size_t offset, size_t width, const std::string& text) {
        // Longer text is cut at the field's width; shorter text leaves the zeros behind it as they
        // are.
        memcpy(&record[offset], text.data(), text.size() < width ? text.size() : width);
    };
    char field[32];
    put(0, 100, entry.name);
    put(100, 8, entry.folder ? "0000755" : "0000644");
    put(108, 8, "0001750");
    put(116, 8, "0001750");
    if (entry.sizeField.empty()) {
        // Eleven octal digits leave the twelfth byte as NUL: 20,000 becomes 00000047040.
        snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(entry.folder ? 0 : entry.data.size()));
        put(124, 12, field);
    } else {
        put(124, 12, entry.sizeField);
    }
    put(136, 12, "14571573000");
    record[156] = entry.folder ? '5' : '0';
    put(257, 6, "ustar");
    put(263, 2, "00");
    // The checksum is summed with its own field as eight blanks, so this must come after the other
    // fields are filled and before the sum.
    put(148, 8, "        ");
    unsigned long long sum = 0;
    for (unsigned char c : record)
        sum += c;
    if (entry.badChecksum)
        sum += 1;
    // The field ends up as six octal digits, a NUL and a blank; clearing it first removes the
    // blanks used for the sum.
    snprintf(field, sizeof field, "%06llo", sum);
    memset(&record[148], 0, 8);
    put(148, 7, field);
    record[155] = ' ';
    return record;
}

std::string PackageWriter::bytes() const
{
    std::string out;
    for (const Entry& entry : m_entries) {
        out += header(entry);
        if (entry.folder || entry.data.empty())
            continue;
        out += entry.data;
        // 20,000 bytes leave 3,616 in the last record, so 12,768 zeros follow; an exact multiple
        // gets no padding.
        size_t rest = entry.data.size() % kRecordSize;
        if (rest)
            out.append(kRecordSize - rest, '\0');
    }
    return out;
}

bool PackageWriter::write(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string data = bytes();
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}
