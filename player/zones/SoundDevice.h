#pragma once
// Whether this PC can play sound: a sound server (its socket answers) or an ALSA playback device.
// Without one, media play silently into a null output: the sound sinks are never opened, so
// neither their connection attempts nor the sound library's complaints reach the log, and the
// player says so once per start instead of once per file.

#include <string>

class SoundDevice {
public:
    // Where to look; the defaults are the PC's own.
    struct Places {
        std::string pulseServer;  // $PULSE_SERVER: a server named by the session counts as there
        std::string runtimeDir;   // $XDG_RUNTIME_DIR, where a sound server's socket lives
        std::string alsaDevices = "/dev/snd";
    };
    static Places systemPlaces();
    static bool probe(const Places& places);

    // Probed once per process; the first call without a device logs it.
    static bool present();

    // Without a sound device, the media of the processes this one starts (the web processes of
    // pages and of the Flash engine) go to GStreamer's null audio output at once, without trying
    // a sound server or ALSA device, each try of which writes complaints to the log. Call before
    // any thread starts: it sets the environment that those processes inherit.
    static void quietChildProcesses();
};
