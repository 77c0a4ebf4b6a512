#pragma once
// The frame-numbered clip (bench/frameclip.py): 30 fps, every frame one flat colour whose red,
// green and blue each carry four bits of the frame number in steps of 16.

#include <cstdlib>
#include <string>

namespace frame_clip {

constexpr int kFps = 30;
constexpr int kFrames = 4096;  // the colours repeat after this many frames

// Writes the clip (`seconds` long, `size` "WxH"); false when it could not be made.
inline bool make(const std::string& path, int seconds, const std::string& size = "64x36") {
    const char* source = std::getenv("VITREL_SOURCE_DIR");
    std::string command = "python3 '" + std::string(source ? source : ".") + "/bench/frameclip.py' '" + path +
                          "' --seconds " + std::to_string(seconds) + " --size " + size + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The frame number (0 .. 4095) a colour names, or -1 when a channel lies off its steps (no frame
// of the clip, or a picture between two).
inline int frameOf(int r, int g, int b) {
    int frame = 0, weight = 1;
    for (int channel : {r, g, b}) {
        int step = channel / 16;
        if (step < 0 || step > 15 || std::abs(channel - (step * 16 + 8)) > 6) return -1;
        frame += step * weight;
        weight *= 16;
    }
    return frame;
}
inline int frameOf(long rgb) { return rgb < 0 ? -1 : frameOf((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// How many frames `a` lies ahead of `b`, the colours' wrap taken into account.
inline int framesApart(int a, int b) {
    int d = (a - b) % kFrames;
    if (d > kFrames / 2) d -= kFrames;
    if (d < -kFrames / 2) d += kFrames;
    return d;
}

}  // namespace frame_clip
