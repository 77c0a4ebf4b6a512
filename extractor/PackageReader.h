#pragma once
// Reads a content package: records of 16,384 bytes, each entry a header record in the
// POSIX tar layout followed by the data records of a file. There is no end marker.

#include <cstddef>
#include <cstdint>
#include <string>

class PackageReader {
public:
    static constexpr size_t kRecordSize = 16384;
    // Header fields that are read (offset, width).
    static constexpr size_t kNameOffset = 0, kNameWidth = 100;
    static constexpr size_t kSizeOffset = 124, kSizeWidth = 12;
    static constexpr size_t kChecksumOffset = 148, kChecksumWidth = 8;
    static constexpr size_t kTypeOffset = 156;
    static constexpr char kFolderType = '5';

    PackageReader() = default;
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    bool open(const std::string& path);

    // Clears the buffer and reads the next record into it; a short last record is kept as
    // read, the rest zero. Answers the number of bytes read (0 at the end of the package).
    size_t readRecord(unsigned char* record);
    // A read failed (not the end of the package): what followed could not be seen.
    bool readFailed() const { return m_readFailed; }

    enum class CopyResult { Done, Truncated, WriteFailed };
    // Writes the next `size` bytes of file data to outFd and steps over the padding of its last
    // record. Truncated: the package ended before `size` bytes (what was there is written).
    CopyResult copyData(int outFd, uint64_t size, uint64_t& written);

    // Octal digits up to the first NUL or the end of the field; -1 when another character stands
    // there; an empty field gives 0.
    static int64_t parseOctal(const unsigned char* field, size_t width);
    // The sum of the record's bytes with the checksum field counted as blanks.
    static uint64_t checksumOf(const unsigned char* record);
    static bool checksumMatches(const unsigned char* record);

private:
    bool copyInKernel(int outFd, uint64_t& remaining, uint64_t& written, bool& writeFailed);
    void copyThroughBuffer(int outFd, uint64_t& remaining, uint64_t& written, bool& writeFailed);

    int m_fd = -1;
    uint64_t m_offset = 0;
    bool m_kernelCopy = true;
    bool m_readFailed = false;
};
