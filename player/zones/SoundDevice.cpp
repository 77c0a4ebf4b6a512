/*
 * Decides whether sound can be played by looking in turn at a named sound server, the local server
 * sockets and the ALSA device files, stopping at the first that is there. The result is used in
 * two ways: present() remembers it for this process, and quietChildProcesses() turns it into an
 * environment setting for the processes started later.
 */
#include "SoundDevice.h"

#include "PlayerLog.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

// A socket file can outlive its server: only one that accepts a connection counts. A local
// connect answers at once, listening or not.
bool answers(const std::string& path)
{
    sockaddr_un address{};
    // A path that fills sun_path is refused, which keeps room for the terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool hasPlaybackDevice(const std::string& folder)
{
    // With an error code, a missing or unreadable folder gives no entries instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // pcmC<card>D<device>p: a playback device (c is capture).
        if (name.rfind("pcmC", 0) == 0 && name.size() > 4 && name.back() == 'p')
            return true;
    }
    return false;
}

}  // namespace

SoundDevice::Places SoundDevice::systemPlaces()
{
    Places places;
    if (const char* server = g_getenv("PULSE_SERVER"))
        places.pulseServer = server;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"))
        places.runtimeDir = runtime;
    else
        places.runtimeDir = "/run/user/" + std::to_string(getuid());
    return places;
}

bool SoundDevice::probe(const Places& places)
{
    // A named server is taken at its word and not contacted.
    if (!places.pulseServer.empty())
        return true;
    for (const char* socketName : {"/pulse/native", "/pipewire-0"}) {
        if (!places.runtimeDir.empty() && answers(places.runtimeDir + socketName))
            return true;
    }
    return hasPlaybackDevice(places.alsaDevices);
}

void SoundDevice::quietChildProcesses()
{
    if (probe(systemPlaces()))
        return;
    // The automatic audio output takes the highest-ranked output that opens.
    std::string ranks = "fakeaudiosink:MAX";
    // Ranks already given are kept and this one is appended: "a:NONE" becomes
    // "a:NONE,fakeaudiosink:MAX".
    if (const char* given = g_getenv("GST_PLUGIN_FEATURE_RANK"); given && *given)
        ranks = std::string(given) + "," + ranks;
    g_setenv("GST_PLUGIN_FEATURE_RANK", ranks.c_str(), TRUE);
}

bool SoundDevice::present()
{
    // A static local is initialised once, even with several threads calling, so the log line
    // appears once. A device plugged in later is not noticed until the next start.
    static const bool found = [] {
        const bool there = probe(systemPlaces());
        if (!there)
            writeDebugLog(g_szLogPrefix, "[CPlayer] No sound device: media play without sound");
        return there;
    }();
    return found;
}
