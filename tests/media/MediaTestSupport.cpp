/*
 * Gives a media test its own temporary folder tree and catches what is written to standard error.
 * The folder's constructor writes a configuration naming that tree, points VITREL_CONFIG at it and
 * reloads, so it has to be created before the code under test looks up its paths. The capture
 * swaps descriptor 2 for a temporary file and puts it back on destruction.
 */
#include "MediaTestSupport.h"

#include "platform/Config.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace media_test {

MediaFolder::MediaFolder()
{
    char name[] = "/tmp/vitrel-media-XXXXXX";
    m_root = mkdtemp(name);
    std::filesystem::create_directories(media());
    std::filesystem::create_directories(work());
    std::ofstream(m_root + "/vitrel.conf") << "[Vitrel Player]\nData_Dir=" << m_root << "/DuvevoVuded\n"
                                           << "[Platform]\nWork_Dir=" << work() << "\nRun_Dir=" << m_root << "/run\n";
    setenv("VITREL_CONFIG", (m_root + "/vitrel.conf").c_str(), 1);
    platform::Config::reload();
}

MediaFolder::~MediaFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

LogCapture::LogCapture()
{
    char name[] = "/tmp/vitrel-log-XXXXXX";
    int fd = mkstemp(name);
    m_path = name;
    // Flushing first sends text still buffered to the old target, not into the capture.
    fflush(stderr);
    m_savedFd = dup(2);
    dup2(fd, 2);
    close(fd);
}

LogCapture::~LogCapture()
{
    fflush(stderr);
    dup2(m_savedFd, 2);
    close(m_savedFd);
    unlink(m_path.c_str());
}

std::string LogCapture::text() const
{
    fflush(stderr);
    return readFile(m_path);
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace media_test
