// The media engine and the movie, music and streaming zones on a real X display (own Xvfb), with
// clips made by gst-launch-1.0: what the player opens and refuses, where the picture lands, how
// the list moves on, rewinds and skips a broken file. Every wait is for a condition.
#include "CDShowPlayer.h"
#include "CPlayer.h"
#include "CSWMPlayer.h"
#include "CWMPlayer.h"
#include "CZoneMngr.h"
#include "GtkZoneHost.h"
#include "MediaInfoQuery.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include "platform/MessageLoop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace zone_fixtures;

namespace {

// Channels are signed so that pixel() can return -1 for a failed capture. Every colour constant
// here has at least one channel of 128 or more, so such a result is more than the default
// tolerance of 40 away from each of them and never passes for a match.
struct Rgb {
    int r, g, b;
};

// Each channel is compared on its own because encoding and converting video shifts colours
// slightly. With the default of 40, a grey of 128 accepts 88 to 168 in each channel, while pure
// green, blue, red and the grey stay clearly apart.
bool near(const Rgb& a, const Rgb& b, int tolerance = 40)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Each channel is masked after the shift, so an alpha byte on top is dropped: 0xFF808080 and
// 0x808080 both give (128,128,128).
Rgb rgbOf(uint32_t rgb) { return {int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF}; }

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

constexpr uint32_t kGreen = 0x00FF00, kBlue = 0x0000FF, kRed = 0xFF0000, kGrey = 0x808080;

// Iterates the main loop until the condition holds or the deadline passes.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 8000)
{
    // GLib's monotonic clock counts microseconds, hence the factor 1000. The condition is tested
    // before the deadline in each round, so it is evaluated at least once even with a timeout of
    // 0.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // A wake-up below the redraw's priority: however long a check takes, frames still paint.
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        // This call blocks until some source is dispatched, and the 5 ms one-shot timer above
        // guarantees that one is due. Without it a quiet loop would sleep past the deadline. If
        // another source wakes the loop first, the timer stays queued and fires later, which is
        // why its callback captures nothing.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Records what a player tells its owner.
struct Events : CPlayer::Listener {
    int opened = 0, failed = 0, ended = 0, looped = 0;
    void OnPlayerOpened(CPlayer&) override { ++opened; }
    void OnPlayerFailed(CPlayer&) override { ++failed; }
    void OnPlayerEnded(CPlayer&) override { ++ended; }
    void OnPlayerLooped(CPlayer&) override { ++looped; }
};

// An HTTP server on 127.0.0.1 that answers every request with one file.
class FileServer {
public:
    // The file is read whole into memory before the thread starts, so serve() only reads m_body.
    // If the socket cannot be bound or listened on, the constructor returns early: no thread runs
    // and the port in url() stays 0.
    explicit FileServer(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_body.assign(std::istreambuf_iterator<char>(in), {});
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Only the loopback interface is bound. The port was left at 0 by the value
        // initialisation, which makes the kernel pick a free one; getsockname then reads it back
        // for url().
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 8) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        // The order matters: shutdown wakes the thread blocked in accept4, whose error return ends
        // serve(), and only then can join finish. Destroying a thread that is still joinable would
        // terminate the process, while a failed constructor leaves nothing to join.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }

private:
    // Clients are served one at a time, and neither the requested path nor the headers are looked
    // at, so a request for part of the file also gets a 200 reply with all of it. The loop ends
    // only when accept4 fails, normally through the destructor.
    void serve()
    {
        for (;;) {
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the HTTP header. If the client hangs up before that, the reply is still
            // attempted and the send fails on its own.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                     std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
            const std::string reply = head + m_body;
            for (size_t sent = 0; sent < reply.size();) {
                // send may take only part of the buffer, so the loop resumes at the first unsent
                // byte. MSG_NOSIGNAL turns a connection closed by the player in mid-transfer into
                // an error return; otherwise SIGPIPE would end the whole test process.
                const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    std::string m_body;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Builds a full-screen grey background for each test and judges zones by the pixels that reach the
// screen. Helpers create clips, regions and movie zones; the fixture owns them all, and waitFor()
// drives the GTK loop on which players and timers advance. A region is handed to its zone by
// address, so it has to outlive that zone: regions is declared before the zones and therefore
// destroyed after them.
class MediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        // A popup window is not placed or decorated by a window manager, so it sits exactly at 0,0
        // and layout coordinates equal the root window coordinates that pixel() reads.
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
        layout = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(window), layout);
        gtk_widget_show_all(window);
        auto& loop = platform::MessageLoop::current();
        // Only the message numbers are kept, in order of arrival. Tests count them to see what the
        // zones told their owner, for example one WM_CNVSLOOP at the end of a triggered list.
        loop.setThreadHandler([this](const platform::Message& m) { posted.push_back(m.msg); });
        host = std::make_unique<GtkZoneHost>(GTK_LAYOUT(layout), 0, 0, loop.threadId());
        background = std::make_unique<CZoneMngr>(*host);
        ASSERT_TRUE(background->Create({0, 0, 1920, 1080}));
        background->SetBkColor(0xFF000000u | kGrey);
        background->MoveToZone();
        // Waiting for the grey proves that the window is mapped and painted. From here on, a pixel
        // of another colour comes from a zone, and grey means that no zone covers the spot.
        ASSERT_TRUE(waitFor([&] { return near(pixel(20, 20), rgbOf(kGrey)); }));
    }

    void TearDown() override
    {
        // Zones and background were built on *host, so they go before it, and the host goes before
        // the widget tree it draws in.
        movies.clear();
        music.reset();
        stream.reset();
        background.reset();
        host.reset();
        gtk_widget_destroy(window);
        // The condition is never true, so this simply runs the main loop for 50 ms and lets the
        // destruction of the window be processed before the next test opens its own.
        waitFor([] { return false; }, 50);
    }

    // Reads one pixel from the root window, so the result is what the viewer sees after all
    // windows are stacked, not what one widget believes it drew. The sync first makes the X server
    // finish the requests already sent.
    Rgb pixel(int x, int y)
    {
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        if (!shot)
            return {-1, -1, -1};
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        Rgb c{p[0], p[1], p[2]};
        g_object_unref(shot);
        return c;
    }
    bool shows(int x, int y, uint32_t rgb, int timeoutMs = 8000)
    {
        return waitFor([&] { return near(pixel(x, y), rgbOf(rgb)); }, timeoutMs);
    }

    // A failed encode is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The path is returned regardless, and the test goes on to fail where it
    // plays the clip.
    std::string clip(const std::string& name, Clip shape)
    {
        const std::string path = folder.file(name);
        EXPECT_TRUE(makeClip(path, shape)) << name;
        return path;
    }

    struct Item {
        std::string path;
        uint32_t duration = 2;
        uint32_t playTime = 0;
        int aspect = 1;
    };
    // Lays the items end to end, each starting where the one before stops: durations 2, 2 and 2
    // give starts of 0, 2 and 4. The region lives behind a unique_ptr, so the returned reference
    // stays valid when the vector grows. All contents are muted.
    stRegion& region(int type, uint32_t colour, const std::vector<Item>& items, bool repeat = false)
    {
        std::vector<Timing> timings;
        uint32_t at = 0;
        for (const Item& item : items) {
            timings.push_back({at, item.duration});
            at += item.duration;
        }
        regions.push_back(std::make_unique<stRegion>(mediaRegion(type, timings, repeat)));
        stRegion& r = *regions.back();
        r.BkColor = 0xFF000000u | colour;
        auto records = r.ptrContent.records<stContent>();
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].path = items[i].path;
            records[i].playTime = items[i].playTime;
            records[i].aspect = items[i].aspect;
            records[i].mute = 1;
        }
        return r;
    }
    // The fixture keeps ownership; the returned pointer is valid until movies is cleared, which
    // some tests do between two runs.
    CDShowPlayer* movie(const ZoneRect& rect, stRegion& r)
    {
        movies.push_back(std::make_unique<CDShowPlayer>(*host));
        CDShowPlayer* zone = movies.back().get();
        EXPECT_TRUE(zone->Create(rect));
        EXPECT_TRUE(zone->Init(&r));
        return zone;
    }

    TempFolder folder;
    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkZoneHost> host;
    std::unique_ptr<CZoneMngr> background;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CDShowPlayer>> movies;
    std::unique_ptr<CWMPlayer> music;
    std::unique_ptr<CSWMPlayer> stream;
    std::vector<uint32_t> posted;
};

// From 1 to 100 the expected level is (volume - 100) * 20, so 50 gives -1000 and 1 gives -1980.
// Volume 0 breaks the line with -10000 instead of -2000, and values above 100 are held at 0. The
// gain is 10^(units / 2000), except that -10000 has to be exactly 0 rather than a very small
// number.
TEST(PlayerVolume, LevelsAreHundredthsOfADecibelFromMinus19_8ToZero)
{
    const struct {
        int volume, units;
    } cases[] = {{0, -10000}, {1, -1980}, {50, -1000}, {100, 0}, {150, 0}, {255, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CPlayer::VolumeUnits(c.volume), c.units) << c.volume;
    EXPECT_EQ(CPlayer::LinearGain(-10000), 0.0);
    EXPECT_DOUBLE_EQ(CPlayer::LinearGain(0), 1.0);
    EXPECT_NEAR(CPlayer::LinearGain(-1000), 0.3162, 1e-4);  // -10 dB
}

TEST_F(MediaTest, PlayerOpensReportsSizeSeeksSnapshotsAndRefusesWhatItCannotPlay)
{
    Events events;
    // A coded 1088-line picture reads as 1080 lines.
    const std::string tall = clip("tall.mp4", {1920, 1088, 45, 30, kBlue, true});
    CPlayer player(&events);
    ASSERT_TRUE(player.Open(tall, true, CPlayer::kRenderer7));
    // Open returning true only means that the attempt has started. Size, volume and snapshot are
    // checked after the opened event, which needs the main loop to run.
    ASSERT_TRUE(waitFor([&] { return events.opened == 1; }));
    EXPECT_EQ(player.GetWidth(), 1920);
    EXPECT_EQ(player.GetHeight(), 1080);
    EXPECT_FALSE(player.IsAudioOnly());
    player.SetVolume(50);
    EXPECT_EQ(player.GetVolume(), -1000);
    GdkPixbuf* frame = nullptr;
    ASSERT_TRUE(player.Snapshot2(&frame));
    EXPECT_EQ(gdk_pixbuf_get_width(frame), 1920);
    // Addresses the pixel at x 900, y 500. Rows are stepped by the rowstride because they may be
    // padded, and 3 is the number of bytes per pixel without alpha.
    const guchar* p = gdk_pixbuf_get_pixels(frame) + 500 * gdk_pixbuf_get_rowstride(frame) + 900 * 3;
    EXPECT_TRUE(near({p[0], p[1], p[2]}, rgbOf(kBlue))) << Rgb{p[0], p[1], p[2]};
    // The caller owns the reference that Snapshot2 hands out and has to release it.
    g_object_unref(frame);
    ASSERT_TRUE(player.SetPositions(10'000'000));  // 1 s in 100-ns units
    // The wait accepts 0.9 s, a little short of the 1 s asked for, since a seek may land on a
    // frame just before its target.
    ASSERT_TRUE(waitFor([&] { return player.GetCurrentPosition() >= 9'000'000; }));
    EXPECT_TRUE(player.Run());
    EXPECT_TRUE(player.IsRunning());
    ASSERT_TRUE(waitFor([&] { return events.ended == 1; }));
    player.Close();
    EXPECT_FALSE(player.IsRunning());

    // Sound only: no picture, the volume of a file without audio is silence.
    const std::string tone = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(tone, 500));
    CPlayer sound(&events);
    ASSERT_TRUE(sound.Open(tone, false, CPlayer::kRenderer9));
    ASSERT_TRUE(waitFor([&] { return events.opened == 2; }));
    EXPECT_TRUE(sound.IsAudioOnly());
    EXPECT_EQ(sound.GetWidth(), 0);
    GdkPixbuf* none = nullptr;
    EXPECT_FALSE(sound.Snapshot2(&none));
    const std::string silent = clip("silent.mp4", {320, 180, 10, 30, kGreen, false});
    CPlayer mute(&events);
    ASSERT_TRUE(mute.Open(silent, true, CPlayer::kRenderer7));
    ASSERT_TRUE(waitFor([&] { return events.opened == 3; }));
    mute.SetVolume(80);
    // Volume 80 would read -400 on a file with sound; without an audio track the setting has no
    // effect on what is reported.
    EXPECT_EQ(mute.GetVolume(), CPlayer::kSilence);

    // A missing file fails at once; a file that nothing can play fails once it is tried.
    testing::internal::CaptureStderr();
    CPlayer missing(&events);
    EXPECT_FALSE(missing.Open(folder.file("nothing.mp4"), true, CPlayer::kRenderer7));
    std::ofstream(folder.file("broken.mp4")) << "this is no movie";
    CPlayer broken(&events);
    ASSERT_TRUE(broken.Open(folder.file("broken.mp4"), true, CPlayer::kRenderer7));
    // The count of exactly 1 covers both failures: the missing file was reported by Open's return
    // value alone and raised no event, while the broken one opened first and failed through the
    // listener.
    ASSERT_TRUE(waitFor([&] { return events.failed == 1; }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to Render a File"), std::string::npos) << log;
    EXPECT_FALSE(broken.IsRunning());
}

TEST_F(MediaTest, MediaFactsComeFromTheLibraryAndAreEmptyWithoutIt)
{
    const std::string path = clip("facts.mp4", {640, 360, 30, 30, kGreen, false});
    MediaFacts facts = MediaInfoQuery::read(path);
    EXPECT_EQ(facts.codecId, "avc1");
    EXPECT_GT(facts.bitRateKbps, 0);
    EXPECT_FALSE(facts.cabac);  // a baseline stream

    MediaInfoQuery::setLibraryName("libmediainfo-missing.so.0");
    testing::internal::CaptureStderr();
    facts = MediaInfoQuery::read(path);
    const std::string log = testing::internal::GetCapturedStderr();
    // The library name is shared by the whole process, so it is put back before the results are
    // judged and later tests find the real library again.
    MediaInfoQuery::setLibraryName("libmediainfo.so.0");
    EXPECT_EQ(facts.bitRateKbps, 0);
    EXPECT_FALSE(facts.cabac);
    EXPECT_TRUE(facts.codecId.empty());
    EXPECT_NE(log.find("Unable to load MediaInfo.dll"), std::string::npos);
}

// Where the picture lands for each aspect: centred without enlarging (0), fitted (1), stretched (2).
TEST_F(MediaTest, MoviePictureLandsWhereItsAspectPutsIt)
{
    const std::string hd = clip("hd.mp4", {1280, 720, 60, 30, kGreen, false});
    const std::string full = clip("full.mp4", {1920, 1080, 60, 30, kBlue, false});
    // The expected rectangles follow from the sizes. 1280x720 centred in 1920x1080 leaves (1920 -
    // 1280) / 2 = 320 and (1080 - 720) / 2 = 180. Fitted into 800x800 it is scaled by 0.625 to
    // 800x450, with 175 above and below. Aspect 0 does not enlarge but does shrink: 1920x1080 in
    // 960x600 is halved to 960x540 with 30 above.
    const struct {
        ZoneRect zone;
        std::string path;
        int aspect;
        ZoneRect picture;  // inside the zone
        uint32_t rgb;
    } cases[] = {
        {{0, 0, 1920, 1080}, hd, 0, {320, 180, 1280, 720}, kGreen},
        {{0, 0, 1920, 1080}, hd, 1, {0, 0, 1920, 1080}, kGreen},
        {{100, 100, 800, 800}, hd, 1, {0, 175, 800, 450}, kGreen},
        {{100, 100, 800, 800}, hd, 2, {0, 0, 800, 800}, kGreen},
        {{0, 0, 960, 600}, full, 0, {0, 30, 960, 540}, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " in " << c.zone.width << "x" << c.zone.height);
        // The 30 s slot keeps the content from changing during the checks. Red as region colour
        // differs from both clips and from the grey background, so each pixel tells which layer
        // painted it.
        CDShowPlayer* zone = movie(c.zone, region(ZONE_MOVIE, kRed, {{c.path, 30, 2, c.aspect}}));
        ASSERT_TRUE(zone->Play());
        ASSERT_TRUE(waitFor([&] { return zone->player() && zone->player()->IsRunning(); }));
        const int left = c.zone.left + c.picture.left, top = c.zone.top + c.picture.top;
        // The probe sits 3 pixels inside the expected corner, so a picture that is too small or
        // shifted inwards shows red there. The opposite corner is checked the same way below.
        ASSERT_TRUE(shows(left + 3, top + 3, c.rgb)) << pixel(left + 3, top + 3);
        EXPECT_EQ(zone->videoRect(), c.picture);
        EXPECT_TRUE(near(pixel(left + c.picture.width - 4, top + c.picture.height - 4), rgbOf(c.rgb)));
        // The region colour around a picture that does not fill the zone, the background outside.
        if (c.picture.top > 0) {
            EXPECT_TRUE(shows(left + 10, c.zone.top + 2, kRed, 2000)) << pixel(left + 10, c.zone.top + 2);
        }
        if (c.picture.left > 0) {
            EXPECT_TRUE(shows(c.zone.left + 2, top + 10, kRed, 2000)) << pixel(c.zone.left + 2, top + 10);
        }
        EXPECT_EQ(zone->rendererType(), 7);
        zone->Stop();
        zone->Close();
        movies.clear();
        // The next case may use the same green at the same place, so the old picture has to be
        // gone first or its leftovers would satisfy that check.
        ASSERT_TRUE(shows(left + 3, top + 3, kGrey));
    }
    // The limits are inclusive, and exceeding either one is enough: one extra column or one extra
    // line switches the renderer.
    EXPECT_EQ(CDShowPlayer::RendererFor(3840, 2160), 7);
    EXPECT_EQ(CDShowPlayer::RendererFor(3841, 2160), 9);
    EXPECT_EQ(CDShowPlayer::RendererFor(3840, 2161), 9);
}

// Two files one after the other, the trigger's end of list; a broken file in front is skipped
// after its duration with the zone parked, while the zone beside it plays on.
TEST_F(MediaTest, MovieListMovesOnSkipsABrokenFileAndEndsThePass)
{
    const std::string green = clip("green.mp4", {320, 180, 90, 30, kGreen, false});
    const std::string blue = clip("blue.mp4", {320, 180, 90, 30, kBlue, false});
    const std::string red = clip("red.mp4", {320, 180, 300, 30, kRed, false});
    std::ofstream(folder.file("broken.mp4")) << "no movie at all";
    // The slots run from 0, 2 and 4 s. The neighbour's single slot of 10 s outlasts them, so it
    // should be red at every check, and having no trigger it adds no WM_CNVSLOOP to the count.
    CDShowPlayer* zone = movie({0, 0, 640, 360},
                               region(ZONE_MOVIE, 0xFFFF00, {{folder.file("broken.mp4"), 2, 2}, {green, 2, 2}, {blue, 2, 2}}));
    CDShowPlayer* neighbour = movie({800, 0, 320, 180}, region(ZONE_MOVIE, 0xFFFF00, {{red, 10, 10}}));
    zone->SetTrig();
    const gint64 start = g_get_monotonic_time();
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(neighbour->Play());
    ASSERT_TRUE(shows(900, 90, kRed));
    // The broken file: nothing of the zone is on screen, the background shows through.
    EXPECT_TRUE(waitFor([&] { return zone->player() == nullptr && zone->window().parked(); }, 3000));
    EXPECT_TRUE(near(pixel(320, 180), rgbOf(kGrey))) << pixel(320, 180);
    ASSERT_TRUE(shows(320, 180, kGreen, 5000));
    // The timer is due after 1900 ms, and the bound of 1800 leaves some slack. The clock was read
    // before Play, so the measured time cannot come out shorter than the real one.
    EXPECT_GE((g_get_monotonic_time() - start) / 1000, 1800);  // after the broken file's 2 s (less 100 ms)
    ASSERT_TRUE(shows(320, 180, kBlue, 5000));
    EXPECT_TRUE(near(pixel(900, 90), rgbOf(kRed)));
    EXPECT_TRUE(waitFor([&] { return std::count(posted.begin(), posted.end(), WM_CNVSLOOP) == 1; }, 5000));
    // The last content stays on screen until the canvas stops the zone.
    EXPECT_TRUE(near(pixel(320, 180), rgbOf(kBlue)));
    // One for each of the two zones started.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_RESETSCHDD), 2);
}

// playTime 1 in a slot of 5 s: the file starts again each time it ends, without a gap or a black
// frame; playTime 3 in a slot of 5 s (3 + 2 is not below 5): it plays once and holds its last frame.
TEST_F(MediaTest, AShortMovieRepeatsWithoutAGapWithinItsSlot)
{
    const std::string green = clip("loop.mp4", {320, 180, 30, 30, kGreen, false});
    CDShowPlayer* zone = movie({0, 0, 320, 180}, region(ZONE_MOVIE, kRed, {{green, 5, 1}}));
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(shows(160, 90, kGreen));
    int64_t last = 0;
    int rewinds = 0;
    bool alwaysGreen = true;
    waitFor([&] {
        const CPlayer* player = zone->player();
        if (!player)
            return false;
        const int64_t position = player->GetCurrentPosition();
        // Positions are in 100-ns units, so only a drop of more than 0.3 s counts as a rewind and
        // small backward jitter does not.
        if (position + 3'000'000 < last)
            ++rewinds;
        last = position;
        // The colour is sampled on every round of the wait, so one black or red sample at a rewind
        // is remembered even though the picture turns green again.
        alwaysGreen = alwaysGreen && near(pixel(160, 90), rgbOf(kGreen));
        return rewinds >= 2;
    }, 6000);
    EXPECT_GE(rewinds, 2);
    EXPECT_TRUE(alwaysGreen);
    zone->Close();
    movies.clear();

    CDShowPlayer* once = movie({0, 0, 320, 180}, region(ZONE_MOVIE, kRed, {{green, 5, 3}}));
    ASSERT_TRUE(once->Play());
    ASSERT_TRUE(shows(160, 90, kGreen));
    last = 0;
    rewinds = 0;
    waitFor([&] {
        // A missing player reads as position 0, so a player that vanishes after its first 0.3 s is
        // counted as a rewind too and fails the check.
        const int64_t position = once->player() ? once->player()->GetCurrentPosition() : 0;
        if (position + 3'000'000 < last)
            ++rewinds;
        last = position;
        // Never true on purpose: the absence of a rewind can only be shown by watching for the
        // full 2.5 s.
        return false;
    }, 2500);
    EXPECT_EQ(rewinds, 0);
    EXPECT_TRUE(near(pixel(160, 90), rgbOf(kGreen)));
}

// The same file in two slots in a row plays on; a file that cannot be opened still runs out its
// slot, so a trigger music zone ends its pass.
TEST_F(MediaTest, MusicPlaysTheSameFileOnAndPassesABrokenSlot)
{
    const std::string tone = folder.file("long.wav");
    // At 8 s the tone is longer than its two slots together, so the file cannot run out and
    // restart by itself during the test.
    ASSERT_TRUE(makeTone(tone, 8000));
    std::ofstream(folder.file("broken.mp3")) << "no sound at all";
    stRegion& r = region(ZONE_SOUND, 0, {{tone, 2}, {tone, 2}, {folder.file("broken.mp3"), 2}});
    music = std::make_unique<CWMPlayer>(*host);
    ASSERT_TRUE(music->Create({0, 0, 0, 0}));
    ASSERT_TRUE(music->Init(&r));
    music->SetTrig();
    ASSERT_TRUE(music->Play());
    ASSERT_TRUE(waitFor([&] { return music->player() && music->player()->IsRunning(); }));
    const CPlayer* first = music->player();
    ASSERT_TRUE(waitFor([&] { return music->machine().order() == 2; }, 3000));
    EXPECT_EQ(music->player(), first);
    // Still the first run of the file: its position went on past the first slot.
    ASSERT_TRUE(waitFor([&] { return music->player() && music->player()->GetCurrentPosition() > 25'000'000; }, 3000));
    EXPECT_EQ(music->player(), first);
    EXPECT_FALSE(music->window().onScreen());
    // Capturing starts while the second slot is still running, before the broken file is tried, so
    // its error message is caught.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(waitFor([&] { return std::count(posted.begin(), posted.end(), WM_CNVSLOOP) == 1; }, 5000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to Render a File"), std::string::npos) << log;
    EXPECT_EQ(music->player(), nullptr);
}

// An http stream from a local server plays at the zone and carries on into the next slot of the
// same URL; ".xml" is refused and its slot still passes.
TEST_F(MediaTest, StreamPlaysAnHttpUrlAndRefusesXml)
{
    const std::string green = clip("stream.mp4", {320, 180, 150, 30, kGreen, false});
    FileServer server(green);
    // The first two slots share one URL, which lets the pointer comparison below show that the
    // player is carried over. The third URL has to be refused because of its extension, as the
    // server would answer it with the same clip.
    stRegion& r = region(ZONE_STRMMOVIE, kRed,
                         {{server.url("stream.mp4"), 2}, {server.url("stream.mp4"), 2}, {server.url("list.xml"), 1}});
    stream = std::make_unique<CSWMPlayer>(*host, ZONE_STRMMOVIE);
    ASSERT_TRUE(stream->Create({0, 0, 640, 360}));
    ASSERT_TRUE(stream->Init(&r));
    ASSERT_TRUE(stream->Play());
    // 320 x 180 fitted into 640 x 360: the whole zone.
    ASSERT_TRUE(shows(10, 10, kGreen)) << pixel(10, 10);
    const CPlayer* first = stream->player();
    ASSERT_TRUE(waitFor([&] { return stream->machine().order() == 2; }, 3000));
    EXPECT_EQ(stream->player(), first);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(waitFor([&] { return stream->machine().order() == 3; }, 3000));
    // The list ends after the refused slot: nothing plays any more.
    EXPECT_TRUE(waitFor([&] { return stream->player() == nullptr; }, 3000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Fail: Music File Extension is xml"), std::string::npos) << log;
    // The extension keeps its case and starts at the last dot of the final path component. Both
    // kinds of slash separate components, so the dots in "a.b" and "folder.v2" do not count, and a
    // name without a dot gives an empty string.
    EXPECT_EQ(CSWMPlayer::ExtensionOf("C:\\Media\\a.b\\song.MP3"), ".MP3");
    EXPECT_EQ(CSWMPlayer::ExtensionOf("http://host/folder.v2/stream"), "");
}

}  // namespace
