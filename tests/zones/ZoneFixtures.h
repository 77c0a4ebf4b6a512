#pragma once
// Regions, content lists and picture files for the zone tests.

#include "DocumentRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zone_fixtures {

struct Timing {
    uint32_t start;
    uint32_t duration;
};

// A region of the type with one stContent per timing (paths left empty).
inline stRegion mediaRegion(int type, const std::vector<Timing>& timings, bool repeat = false,
                            int x = 0, int y = 0, int width = 800, int height = 600)
{
    stRegion region;
    region.type = type;
    region.X = x;
    region.Y = y;
    region.Width = static_cast<uint16_t>(width);
    region.Height = static_cast<uint16_t>(height);
    region.repeat = repeat ? 1 : 0;
    region.ptrContent = ContentList::make(ContentKind::Media, timings.size());
    auto records = region.ptrContent.records<stContent>();
    for (size_t i = 0; i < timings.size(); ++i) {
        records[i].startTime = timings[i].start;
        records[i].duration = timings[i].duration;
    }
    region.nContent = static_cast<uint8_t>(timings.size());
    return region;
}

// Writes a picture file of one colour (RGBA 0xRRGGBBAA); "png", "jpeg" or "bmp".
bool writePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type, bool alpha = false);

// A clip of one colour made with gst-launch-1.0: H.264 in MP4 (`frames` at `fps`), with a tone
// when `audio` is set. False when it could not be made.
struct Clip {
    int width = 320;
    int height = 180;
    int frames = 30;
    int fps = 30;
    uint32_t rgb = 0x00FF00;
    bool audio = false;
};
bool makeClip(const std::string& path, const Clip& clip);
// Runs gst-launch-1.0 with the pipeline's words; true when it ran to its end.
bool launch(std::vector<std::string> pipeline);
// A WAV file of a tone, `ms` long.
bool makeTone(const std::string& path, int ms);
// A PDF of one page per colour (0xRRGGBB), each page filled with its colour; pages of
// width x height points.
bool writeColourPdf(const std::string& path, const std::vector<uint32_t>& colours, double width = 640,
                    double height = 360);
// A PDF written by hand, one page per entry: a page of one colour (`nesting` 0), or a page drawn
// by form XObjects nested `nesting` deep, each drawing the one below it twice, which takes poppler
// seconds at 16 and far more than minutes at 22. Pages of 640 x 360 points.
struct PdfPage {
    uint32_t colour = 0;  // 0xRRGGBB
    int nesting = 0;
};
bool writeNestedFormPdf(const std::string& path, const std::vector<PdfPage>& pages);
// A presentation in the OpenDocument flat XML form: one slide per colour, its background filled
// with it (16:9 slides).
bool writeColourSlides(const std::string& path, const std::vector<uint32_t>& colours);
// Twelve colours that are far apart from each other.
const std::vector<uint32_t>& pageColours();

// Lets the main loop take the answers of workers and other programs until the condition holds
// (true), or the deadline passes (false). Sleeps a little while the loop has nothing to do.
bool settle(const std::function<bool()>& condition, int timeoutMs = 20000);

// A temporary folder removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace zone_fixtures
