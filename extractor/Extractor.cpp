#include "Extractor.h"

#include "ExtractorLog.h"
#include "PackageReader.h"
#include "TargetFolder.h"

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// The joined path had to fit a buffer of 255 bytes; longer ones are refused as not creatable.
constexpr size_t kMaxPath = 254;

}  // namespace

int Extractor::run(const std::string& packagePath, const std::string& targetFolder)
{
    PackageReader reader;
    if (!reader.open(packagePath))
        return kPackageNotOpened;
    TargetFolder target(targetFolder);
    std::unique_ptr<unsigned char[]> record(new unsigned char[PackageReader::kRecordSize]);
    while (reader.readRecord(record.get()) > 0) {
        if (!PackageReader::checksumMatches(record.get()))
            ExtractorLog::instance().printLog("Checksum error: %s\n", entryName(record.get()).c_str());
        int result = extractEntry(target, record.get(), reader);
        if (result < 0)
            return result - 20;
    }
    return reader.readFailed() ? kDataMissing : kOk;
}

// The name field ends at its first NUL or at the end of its 100 bytes.
std::string Extractor::entryName(const unsigned char* header)
{
    const char* name = reinterpret_cast<const char*>(header + PackageReader::kNameOffset);
    return std::string(name, strnlen(name, PackageReader::kNameWidth));
}

int Extractor::extractEntry(TargetFolder& target, const unsigned char* header, PackageReader& reader)
{
    ExtractorLog& log = ExtractorLog::instance();
    std::string relative;
    bool nameUsable = TargetFolder::relativeName(entryName(header), relative);
    std::string path = target.displayPath(relative);
    if (nameUsable && path.size() > kMaxPath)
        nameUsable = false;

    if (header[PackageReader::kTypeOffset] == PackageReader::kFolderType) {
        // A folder that cannot be made is passed over; files inside it fail later.
        if (!nameUsable) {
            log.printLog("UNTAR: refused %s\n", entryName(header).c_str());
            return 0;
        }
        target.makeFolder(relative);
        log.printLog("UNTAR: %s\n", path.c_str());
        return 0;
    }

    int64_t size = PackageReader::parseOctal(header + PackageReader::kSizeOffset, PackageReader::kSizeWidth);
    if (size < 0) {
        // Without a size the data records cannot be told from the next header.
        log.printLog("UNTAR: size unreadable %s\n", path.c_str());
        return -3;
    }
    if (!nameUsable) {
        log.printLog("UNTAR: refused %s\n", entryName(header).c_str());
        return -1;
    }
    int fd = target.createFile(relative);
    if (fd < 0)
        return -1;
    uint64_t written = 0;
    PackageReader::CopyResult copied = reader.copyData(fd, static_cast<uint64_t>(size), written);
    bool closed = close(fd) == 0;
    if (copied == PackageReader::CopyResult::WriteFailed || !closed)
        return -1;
    if (copied == PackageReader::CopyResult::Truncated) {
        log.printLog("UNTAR: data missing %s (%llu of %lld bytes)\n", path.c_str(),
                     static_cast<unsigned long long>(written), static_cast<long long>(size));
        return -2;
    }
    log.printLog("UNTAR: %s\n", path.c_str());
    return 0;
}
