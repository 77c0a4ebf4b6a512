// Every container and codec that content libraries bring, made by the installed encoders and
// played in a movie zone on a real X display (own Xvfb): H.264 High with B-frames, HEVC, VP9,
// AV1, MPEG-2 in a transport stream, interlaced and variable-frame-rate H.264, MPEG-4 in AVI at a
// size off the codec's blocks, a portrait clip, WMV with WMA sound, and a phone video whose
// rotation tag turns it. Each picture is asymmetric (a green quarter at the top left, the rest
// blue), so a picture turned, mirrored or stretched the wrong way shows the wrong colours.
#include "CDShowPlayer.h"
#include "CPlayer.h"
#include "CZoneMngr.h"
#include "SoundDevice.h"
#include "GtkZoneHost.h"
#include "ScreenKit.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zone_fixtures;

namespace {

constexpr uint32_t kGreen = 0x00FF00, kBlue = 0x0000FF, kRed = 0xFF0000, kGrey = 0x808080;

// Words of a gst-launch pipeline.
using Words = std::vector<std::string>;

struct Format {
    const char* file;
    int width, height;  // coded
    Words encode;       // from raw video to the muxer's input
    Words mux;          // the muxer, with "name=mux" where sound joins it
    Words sound;        // an audio encoder into "mux.", or nothing
    bool turned = false;  // a rotation tag of a quarter turn clockwise is written into the file
    // libav's video encoders stamp their frames from 1000 h on, and asfmux writes stamps as they
    // come: the sound then starts at 1000 h too, or the demuxer would find the video past the end.
    bool soundFrom1000h = false;
};

Words words(std::initializer_list<const char*> list) { return Words(list.begin(), list.end()); }

// The quarter picture: `width` x `height`, its top-left quarter green and the rest blue.
bool makeMovie(const std::string& path, const Format& f)
{
    Words pipeline = {"videotestsrc", "pattern=solid-color", "foreground-color=0xFF00FF00", "num-buffers=40", "!",
                      "video/x-raw,width=" + std::to_string(f.width / 2) + ",height=" + std::to_string(f.height / 2) +
                          ",framerate=25/1",
                      "!", "videobox", "right=-" + std::to_string(f.width - f.width / 2),
                      "bottom=-" + std::to_string(f.height - f.height / 2), "fill=blue", "!", "videoconvert", "!"};
    pipeline.insert(pipeline.end(), f.encode.begin(), f.encode.end());
    pipeline.push_back("!");
    pipeline.insert(pipeline.end(), f.mux.begin(), f.mux.end());
    pipeline.insert(pipeline.end(), {"!", "filesink", "location=" + path});
    if (!f.sound.empty()) {
        pipeline.insert(pipeline.end(), {"audiotestsrc", "num-buffers=70"});
        if (f.soundFrom1000h)
            pipeline.push_back("timestamp-offset=3600000000000000");
        pipeline.insert(pipeline.end(), {"!", "audioconvert", "!", "audioresample", "!"});
        pipeline.insert(pipeline.end(), f.sound.begin(), f.sound.end());
        pipeline.insert(pipeline.end(), {"!", "mux."});
    }
    return launch(pipeline);
}

// What a phone writes for a video held upright: the track's matrix turns the coded picture a
// quarter clockwise (shown as "rotate -90" by common tools). The first track is the video.
bool writeQuarterTurn(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), {});
    const size_t box = data.find("tkhd");
    if (box == std::string::npos || data[box + 4] != 0)  // version 0 only
        return false;
    const uint32_t matrix[9] = {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000};
    std::string bytes;
    for (uint32_t value : matrix)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    file.seekp(static_cast<std::streamoff>(box + 4 + 40));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

const std::vector<Format>& formats()
{
    static const std::vector<Format> list = {
        {"high.mp4", 320, 180, words({"x264enc", "bframes=2", "!", "video/x-h264,profile=high", "!", "h264parse"}),
         words({"mp4mux", "name=mux"}), words({"avenc_aac"})},
        {"hevc.mp4", 320, 180, words({"x265enc", "speed-preset=ultrafast", "!", "h265parse"}), words({"mp4mux"}), {}},
        {"vp9.webm", 320, 180, words({"vp9enc", "deadline=1", "cpu-used=8"}), words({"webmmux", "name=mux"}),
         words({"opusenc"})},
        {"av1.mkv", 320, 180, words({"av1enc", "cpu-used=8", "!", "av1parse"}), words({"matroskamux"}), {}},
        {"mpeg2.ts", 352, 288, words({"mpeg2enc", "format=3", "!", "mpegvideoparse"}), words({"mpegtsmux", "name=mux"}),
         words({"avenc_mp2"})},
        {"interlaced.mkv", 320, 180,
         words({"interlace", "field-pattern=2:2", "!", "x264enc", "interlaced=true", "!", "h264parse"}),
         words({"matroskamux"}), {}},
        // Frames dropped at random before encoding: their gaps stay in the time stamps.
        {"vfr.mkv", 320, 180, words({"identity", "drop-probability=0.3", "!", "x264enc", "!", "h264parse"}),
         words({"matroskamux"}), {}},
        {"odd.avi", 250, 142, words({"avenc_mpeg4"}), words({"avimux"}), {}},
        {"portrait.mp4", 180, 320, words({"x264enc", "!", "h264parse"}), words({"mp4mux"}), {}},
        {"windows.wmv", 320, 240, words({"avenc_wmv2"}), words({"asfmux", "name=mux"}), words({"avenc_wmav2"}),
         false, true},
        {"phone.mp4", 320, 180, words({"x264enc", "!", "h264parse"}), words({"mp4mux"}), {}, true},
    };
    return list;
}

class MediaFormats : public ChannelScreen {
protected:
    // A movie zone with one file, fitted (aspect 1) in the whole window over a grey background.
    CDShowPlayer* play(const std::string& path)
    {
        std::vector<Timing> timings = {{0, 30}};
        region = std::make_unique<stRegion>(mediaRegion(ZONE_MOVIE, timings));
        region->BkColor = 0xFF000000u | kRed;
        auto records = region->ptrContent.records<stContent>();
        records[0].path = path;
        records[0].playTime = 30;
        records[0].aspect = 1;
        records[0].mute = 1;
        zone = std::make_unique<CDShowPlayer>(*host);
        EXPECT_TRUE(zone->Create({0, 0, 800, 600}));
        EXPECT_TRUE(zone->Init(region.get()));
        EXPECT_TRUE(zone->Play());
        return zone.get();
    }

    void TearDown() override
    {
        zone.reset();
        region.reset();
        ChannelScreen::TearDown();
    }

    TempFolder folder;
    std::unique_ptr<stRegion> region;
    std::unique_ptr<CDShowPlayer> zone;
};

TEST_F(MediaFormats, EveryContainerAndCodecPlaysTheRightWayUp)
{
    ASSERT_TRUE(showBackground(0xFF000000u | kGrey));
    std::string logs;
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.file);
        const std::string path = folder.file(f.file);
        ASSERT_TRUE(makeMovie(path, f)) << "the installed encoders cannot make " << f.file;
        if (f.turned) {
            ASSERT_TRUE(writeQuarterTurn(path));
        }
        testing::internal::CaptureStderr();
        CDShowPlayer* movie = play(path);
        const bool running = waitFor([&] { return movie->player() && movie->player()->IsRunning(); }, 8000);
        const std::string log = testing::internal::GetCapturedStderr();
        logs += log;
        ASSERT_TRUE(running) << log;
        EXPECT_EQ(log.find("missing a plug-in"), std::string::npos) << log;

        // Fitted by the size it is shown at: a quarter turn swaps width and height.
        const int shownWidth = f.turned ? f.height : f.width, shownHeight = f.turned ? f.width : f.height;
        EXPECT_EQ(movie->player()->GetWidth(), shownWidth);
        EXPECT_EQ(movie->player()->GetHeight(), shownHeight);
        const ZoneRect picture = movie->videoRect();
        EXPECT_NEAR(double(picture.width) / picture.height, double(shownWidth) / shownHeight, 0.02)
            << picture.width << "x" << picture.height;
        if (f.turned) {
            EXPECT_NE(log.find("is shown turned: rotate-90"), std::string::npos) << log;
        }

        // The green quarter lies where the picture's top left was meant to be seen: at the top
        // right once the coded picture is turned a quarter clockwise.
        const int left = picture.left + picture.width / 4, right = picture.left + picture.width * 3 / 4;
        const int top = picture.top + picture.height / 4, bottom = picture.top + picture.height * 3 / 4;
        const struct {
            int x, y;
            uint32_t rgb;
        } points[] = {
            {left, top, f.turned ? kBlue : kGreen},
            {right, top, f.turned ? kGreen : kBlue},
            {left, bottom, kBlue},
            {right, bottom, kBlue},
        };
        for (const auto& p : points) {
            EXPECT_TRUE(waitFor([&] { return near(pixel(p.x, p.y), rgbOf(p.rgb), 48); }, 4000))
                << "at " << p.x << "," << p.y << ": " << pixel(p.x, p.y);
        }
        zone->Stop();
        zone->Close();
        zone.reset();
    }
    // Without a sound device the files play silently, said once; the sound sinks' and the sound
    // library's complaints stay out of the log.
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("No sound device"), SoundDevice::probe(SoundDevice::systemPlaces()) ? 0u : 1u) << logs;
    EXPECT_EQ(count("ALSA lib"), 0u) << logs;
    EXPECT_EQ(count("Failed to connect"), 0u) << logs;
}

}  // namespace
