// Whether the PC can play sound: a sound server whose socket answers, a server named by the
// session, or an ALSA playback device; a socket left behind by a server that is gone does not count.
#include "SoundDevice.h"
#include "ZoneFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace zone_fixtures;

namespace {

// A unix socket at `path`, listening or (closed at once) only left behind as a file.
int makeSocket(const std::string& path, bool listening)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
        return fd;
    }
    close(fd);
    return -1;
}

TEST(SoundDevice, FoundByAnAnsweringServerANamedServerOrAPlaybackDevice)
{
    TempFolder folder;
    const std::string runtime = folder.file("run"), devices = folder.file("snd");
    mkdir(runtime.c_str(), 0700);
    mkdir((runtime + "/pulse").c_str(), 0700);
    mkdir(devices.c_str(), 0700);
    SoundDevice::Places places;
    places.runtimeDir = runtime;
    places.alsaDevices = devices;

    // Nothing at all; a capture device only; a sound server's socket whose server is gone.
    EXPECT_FALSE(SoundDevice::probe(places));
    std::ofstream(devices + "/pcmC0D0c");
    std::ofstream(devices + "/controlC0");
    EXPECT_FALSE(SoundDevice::probe(places));
    makeSocket(runtime + "/pulse/native", false);
    EXPECT_FALSE(SoundDevice::probe(places));

    // A server that answers, at either socket.
    const int pipewire = makeSocket(runtime + "/pipewire-0", true);
    EXPECT_TRUE(SoundDevice::probe(places));
    close(pipewire);
    unlink((runtime + "/pipewire-0").c_str());
    EXPECT_FALSE(SoundDevice::probe(places));

    SoundDevice::Places named = places;
    named.pulseServer = "tcp:127.0.0.1:4713";
    EXPECT_TRUE(SoundDevice::probe(named));

    std::ofstream(devices + "/pcmC1D3p");
    EXPECT_TRUE(SoundDevice::probe(places));
}

}  // namespace
