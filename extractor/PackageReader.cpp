/*
 * Reads a package front to back through one running offset, m_offset, kept apart from the
 * descriptor's own position. The caller alternates readRecord for a header with copyData for the
 * file data behind it; copyData leaves the offset at the next record boundary, where the next
 * header is expected. Data is copied inside the kernel where possible, otherwise through a buffer,
 * and both ways advance the same offset and counters.
 */
#include "PackageReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

PackageReader::~PackageReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool PackageReader::open(const std::string& path)
{
    // Only a regular file is a package (a folder or a FIFO would read as empty or block).
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (m_fd < 0 || fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return false;
    }
    // Non-blocking mode was needed only for the open; it is removed once the file is known to be
    // regular.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

size_t PackageReader::readRecord(unsigned char* record)
{
    memset(record, 0, kRecordSize);
    size_t got = 0;
    while (got < kRecordSize) {
        ssize_t n = pread(m_fd, record + got, kRecordSize - got, static_cast<off_t>(m_offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_readFailed = true;
        // An error and the end of the package both stop here; readFailed() tells them apart.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    m_offset += got;
    return got;
}

PackageReader::CopyResult PackageReader::copyData(int outFd, uint64_t size, uint64_t& written)
{
    written = 0;
    uint64_t remaining = size;
    bool writeFailed = false;
    // Once refused, the kernel copy is not tried again for later files of this reader.
    if (m_kernelCopy && !copyInKernel(outFd, remaining, written, writeFailed))
        m_kernelCopy = false;
    // Also runs when the kernel copy stopped early, and goes on from the same offset and counters.
    if (remaining > 0 && !writeFailed)
        copyThroughBuffer(outFd, remaining, written, writeFailed);

    // Step over the padding of the last data record (it may be missing at the end).
    uint64_t records = (size + kRecordSize - 1) / kRecordSize;
    // The offset has already moved by size - remaining, so this completes whole records even after
    // a short or failed copy. For 20,000 bytes: 2 records, 32,768 - 20,000 = 12,768 bytes of
    // padding.
    m_offset += records * kRecordSize - size + remaining;
    if (writeFailed)
        return CopyResult::WriteFailed;
    return remaining > 0 ? CopyResult::Truncated : CopyResult::Done;
}

// copy_file_range moves the data inside the kernel; false when this file system or kernel
// does not offer it (then the caller copies through a buffer).
bool PackageReader::copyInKernel(int outFd, uint64_t& remaining, uint64_t& written, bool& writeFailed)
{
    while (remaining > 0) {
        off_t in = static_cast<off_t>(m_offset);
        size_t chunk = remaining > (1u << 30) ? (1u << 30) : static_cast<size_t>(remaining);
        // The input offset is passed explicitly, while outFd's own position advances, so a
        // following buffer copy appends in the right place.
        ssize_t n = copy_file_range(m_fd, &in, outFd, nullptr, chunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Falling back is possible only while nothing has been written; a later error counts
            // as a failed write.
            if (written == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                                 || errno == EBADF || errno == EPERM))
                return false;
            writeFailed = true;
            return true;
        }
        if (n == 0)
            return true;  // end of the package
        m_offset += static_cast<uint64_t>(n);
        remaining -= static_cast<uint64_t>(n);
        written += static_cast<uint64_t>(n);
    }
    return true;
}

void PackageReader::copyThroughBuffer(int outFd, uint64_t& remaining, uint64_t& written, bool& writeFailed)
{
    constexpr size_t kChunk = 64 * kRecordSize;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    while (remaining > 0) {
        size_t want = remaining > kChunk ? kChunk : static_cast<size_t>(remaining);
        ssize_t n = pread(m_fd, buffer.get(), want, static_cast<off_t>(m_offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // end of the package
        // write may take less than offered, so the rest is offered again. The counters below move
        // only when the whole chunk is out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(outFd, buffer.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                writeFailed = true;
                return;
            }
            done += w;
        }
        m_offset += static_cast<uint64_t>(n);
        remaining -= static_cast<uint64_t>(n);
        written += static_cast<uint64_t>(n);
    }
}

int64_t PackageReader::parseOctal(const unsigned char* field, size_t width)
{
    int64_t value = 0;
    // Stopping at the NUL matters for tar checksums, where a blank may follow it. "644" gives 6 *
    // 64 + 4 * 8 + 4 = 420.
    for (size_t i = 0; i < width && field[i] != '\0'; ++i) {
        if (field[i] < '0' || field[i] > '7')
            return -1;
        // Cannot overflow for the fields read here: 12 octal digits need 36 bits.
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

uint64_t PackageReader::checksumOf(const unsigned char* record)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < kRecordSize; ++i)
        sum += (i >= kChecksumOffset && i < kChecksumOffset + kChecksumWidth) ? ' ' : record[i];
    return sum;
}

bool PackageReader::checksumMatches(const unsigned char* record)
{
    // An unreadable field gives -1 and must be ruled out before the cast to unsigned.
    int64_t stored = parseOctal(record + kChecksumOffset, kChecksumWidth);
    return stored >= 0 && static_cast<uint64_t>(stored) == checksumOf(record);
}
