// The media file check and the problem reports of the media list readers.
#include "XML_Parser.h"

#include "DocumentPath.h"
#include "PlayerLog.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The report had to fit a buffer of 128 bytes with its NUL.
constexpr size_t kReportBytes = 127;

// Leading decimal digits as a 64-bit number (none: 0), so that files beyond 4 GB compare right.
long long leadingDecimal(const CString& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (static_cast<unsigned long long>(INT64_MAX) - digit) / 10)
            return INT64_MAX;
        value = value * 10 + digit;
    }
    return static_cast<long long>(value);
}

}  // namespace

bool XML_Parser::ReportProblem(int socket, const CString& code, const CString& text)
{
    CString report = "GotProblem|" + code + "|" + text;
    // A report too long for the buffer is cut at a character boundary and keeps its line end.
    if (report.size() + 1 > kReportBytes) {
        size_t cut = kReportBytes - 1;
        while (cut > 0 && (static_cast<unsigned char>(report[cut]) & 0xC0) == 0x80)
            --cut;
        report.resize(cut);
    }
    if (!g_utf8_validate(report.data(), static_cast<gssize>(report.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(report.data(), static_cast<gssize>(report.size()));
        report = valid;
        g_free(valid);
        if (report.size() + 1 > kReportBytes)
            report.resize(kReportBytes - 1);
    }
    report += '\n';
    ssize_t sent = socket < 0 ? -1 : send(socket, report.c_str(), report.size() + 1, MSG_NOSIGNAL);
    if (sent <= 0) {
        writeDebugLog(g_szLogPrefix, "Can't send log to the flex client!");
        return false;
    }
    return true;
}

MediaCheckResult XML_Parser::CheckMediaFile(CString& path, const CString& nameText, bool checkAnsi, bool checkExistence,
                                            bool officeTexts, const std::function<bool(CString&)>& fileSizeText, int socket)
{
    const CString native = DocumentPath::toNative(path);
    auto unreachable = [&]() {
        path.clear();
        ReportProblem(socket, "E003", nameText);
        return MediaCheckResult::Unreachable;
    };

    // The name as the file system takes it: valid UTF-8 that can be reached.
    if (checkAnsi && (!g_utf8_validate(native.data(), static_cast<gssize>(native.size()), nullptr)
                      || access(native.c_str(), F_OK) != 0)) {
        writeDebugLog(g_szLogPrefix, "Non-unicode Open Fail: %s", path.c_str());
        return unreachable();
    }
    if (!checkExistence)
        return MediaCheckResult::Usable;

    struct stat info {};
    if (stat(native.c_str(), &info) != 0) {
        writeDebugLog(g_szLogPrefix, " : File Not Exist: %s", path.c_str());
        return unreachable();
    }
    // Non-blocking, so that a FIFO under the name cannot hold the reader.
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0)
            close(fd);
        if (officeTexts)
            writeDebugLog(g_szLogPrefix, " : Open Fail: %s", path.c_str());
        else
            writeDebugLog(g_szLogPrefix, " : %s: Open Fail", path.c_str());
        return unreachable();
    }

    MediaCheckResult result = MediaCheckResult::Usable;
    CString sizeText;
    if (!fileSizeText(sizeText)) {
        result = MediaCheckResult::MissingFileSize;
    } else {
        long long length = static_cast<long long>(info.st_size);
        long long documented = leadingDecimal(sizeText);
        if (length != documented) {
            writeDebugLog(g_szLogPrefix, " : File size error %s", path.c_str());
            writeDebugLog(g_szLogPrefix, " : File size %lld", length);
            writeDebugLog(g_szLogPrefix, " : Xml size %lld", documented);
            writeDebugLog(g_szLogPrefix, " : Difference of size %lld", length - documented);
            ReportProblem(socket, "E004", sizeText);
            result = MediaCheckResult::WrongSize;
        }
    }
    close(fd);
    return result;
}
