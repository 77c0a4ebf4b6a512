#pragma once
// Whether this PC draws with a graphics processor: a DRM render node that this user may open,
// driven by a real graphics driver (not a software one such as vgem or vkms). Web views use
// GPU compositing only then; without one WebKit would composite through a software GL, which
// costs more than its plain software drawing.

#include <string>

class GraphicsDevice {
public:
    // Where to look; the defaults are the PC's own.
    struct Places {
        std::string devices = "/dev/dri";         // renderD128 ...
        std::string classes = "/sys/class/drm";   // renderD128/device/driver -> .../<driver>
    };
    static bool probe(const Places& places);

    // Probed once per process and logged. VITREL_TEST_WEB_GPU=1 or 0 decides instead, so that
    // tests can draw pages both ways on any machine.
    static bool present();
};
