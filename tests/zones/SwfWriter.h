#pragma once
// A tiny writer of Flash movies for the tests: an uncompressed SWF whose frames each show
// solid-colour rectangles (DefineShape with one solid fill, placed by PlaceObject2).

#include <cstdint>
#include <string>
#include <vector>

namespace swf {

struct Rect {
    int x, y, width, height;  // pixels
    uint32_t rgb;             // 0xRRGGBB
};

struct Movie {
    int width = 200;
    int height = 100;
    uint32_t background = 0x000000;
    int framesPerSecond = 10;
    // The rectangles on screen in each frame, bottom first; depth i holds rectangle i.
    std::vector<std::vector<Rect>> frames;
};

std::string encode(const Movie& movie);
bool write(const std::string& path, const Movie& movie);

}  // namespace swf
