#pragma once
// A tiny writer of Flash movies for the tests: an uncompressed SWF whose frames each show
// solid-colour rectangles (DefineShape with one solid fill, placed by PlaceObject2), and whose
// first frame may ask for addresses (DoAction with getURL or loadVariables).

#include <cstdint>
#include <string>
#include <vector>

namespace swf {

struct Rect {
    int x, y, width, height;  // pixels
    uint32_t rgb;             // 0xRRGGBB
};

// An address the movie asks for in its first frame: getURL(url, "_self") opens it as a page;
// loadVariables(url, "_root", "POST") posts the movie's variables (cmd=RebootPlay) to it.
struct Request {
    std::string url;
    bool loadVariables = false;
};

struct Movie {
    int width = 200;
    int height = 100;
    uint32_t background = 0x000000;
    int framesPerSecond = 10;
    // The rectangles on screen in each frame, bottom first; depth i holds rectangle i.
    std::vector<std::vector<Rect>> frames;
    std::vector<Request> requests = {};
};

std::string encode(const Movie& movie);
bool write(const std::string& path, const Movie& movie);

}  // namespace swf
