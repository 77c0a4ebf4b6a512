#pragma once
// Fixtures of the media file tests: a data folder with its own configuration, and the player's
// log lines caught from standard error.

#include <string>

namespace media_test {

// <root>/DuvevoVuded/Media as the configured media folder, <root>/work as the working directory.
class MediaFolder {
public:
    MediaFolder();
    ~MediaFolder();
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    const std::string& root() const { return m_root; }
    std::string media() const { return m_root + "/DuvevoVuded/Media"; }
    std::string work() const { return m_root + "/work"; }

private:
    std::string m_root;
};

// Everything written to standard error while the object lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const;

private:
    int m_savedFd = -1;
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);

}  // namespace media_test
