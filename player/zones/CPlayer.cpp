/*
 * Plays one file or stream through a GStreamer playbin and draws its video into a widget attached
 * to the owner window. Open builds the pipeline and starts it towards PAUSED, returning before the
 * media is ready; bus messages then drive the state flags and tell the listener of opening,
 * failure, loop or end. Run, Pause and Stop record in m_playing what is wanted, and the buffering
 * and clock handlers go by it. Positions here count 100 ns units while GStreamer counts
 * nanoseconds, hence the factor 100 throughout.
 */
#include "CPlayer.h"

#include "DecoderChoice.h"
#include "DocumentPath.h"
#include "PlayerLog.h"
#include "SoundDevice.h"
#include "VideoHost.h"

#include "platform/Config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// playbin's flags: video, audio, software volume, deinterlacing (no subtitles drawn).
constexpr unsigned kFlagVideo = 0x1;
constexpr unsigned kFlagAudio = 0x2;
constexpr unsigned kFlagSoftVolume = 0x10;
constexpr unsigned kFlagDeinterlace = 0x200;

// The static's initialiser runs once per process, however many players are made.
void ensureGstreamer()
{
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
}

// A path containing "://" is taken as a URI and checked for its form; anything else must be a
// readable file. An empty result means it cannot be opened, and Open then gives up before making a
// playbin.
std::string uriOf(const std::string& path, bool& isFile)
{
    isFile = path.find("://") == std::string::npos;
    if (!isFile)
        return gst_uri_is_valid(path.c_str()) ? path : std::string();
    const std::string native = DocumentPath::toNative(path);
    if (native.empty() || access(native.c_str(), R_OK) != 0)
        return {};
    gchar* uri = gst_filename_to_uri(native.c_str(), nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

int displayed(int size)
{
    // Coded 1088-line frames carry a 1080-line picture.
    return size == 1088 ? 1080 : size;
}

// Turns the picture as its orientation tag says (a phone's portrait video is coded on its side).
// Without a tag it passes the frames through untouched.
GstElement* makeOrientationFilter()
{
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    if (flip)
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    return flip;
}

// A quarter turn swaps the displayed width and height.
bool turnsQuarter(const std::string& orientation)
{
    // A search rather than a comparison, so that "flip-rotate-90" counts as a quarter turn as well
    // as "rotate-90".
    return orientation.find("90") != std::string::npos || orientation.find("270") != std::string::npos;
}

}  // namespace

CPlayer::CPlayer(Listener* listener) : m_listener(listener)
{
    ensureGstreamer();
}

CPlayer::~CPlayer()
{
    Close();
}

int CPlayer::VolumeUnits(int volume)
{
    if (volume <= 0)
        return kSilence;
    // Units are hundredths of a decibel: 100 gives 0, 50 gives -1000 and 1 gives -1980. Values
    // above 100 count as 100.
    return std::min(volume, 100) * 20 - 2000;
}

double CPlayer::LinearGain(int units)
{
    // Silence needs its own case, as the power below never reaches 0. A value of -1000 gives a
    // gain of about 0.316.
    if (units <= kSilence)
        return 0.0;
    return std::pow(10.0, units / 2000.0);
}

GstElement* CPlayer::makeVideoSink()
{
    if (m_soundOnly)
        return nullptr;
    if (!m_owner || !m_owner->canDraw()) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // A fakesink does not wait for the clock by default; with sync the frames are dropped at
        // the pace they would be shown.
        if (sink)
            g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    }
    // A sink that draws into a widget of ours; gtksink unless the machine names another one.
    const std::string name = platform::Config::instance().get(platform::Config::kPlatformGroup, "Video_Sink", "gtksink");
    GstElement* sink = gst_element_factory_make(name.c_str(), nullptr);
    if (sink && !g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "widget")) {
        writeDebugLog(g_szLogPrefix, "[CPlayer] Video_Sink %s draws into no widget: gtksink is used", name.c_str());
        gst_object_unref(sink);
        sink = nullptr;
    }
    // Tried when another sink was named; if gtksink itself could not be made, a second attempt
    // would gain nothing.
    if (!sink && name != "gtksink")
        sink = gst_element_factory_make("gtksink", nullptr);
    if (!sink)
        return nullptr;
    g_object_set(sink, "force-aspect-ratio", FALSE, nullptr);
    // g_object_get hands over a reference to the widget, which Close gives back.
    g_object_get(sink, "widget", &m_widget, nullptr);
    m_owner->attach(m_widget);
    // The sink starts here, on the main loop: started by a streaming thread it would wait for
    // the main loop, which may be waiting for that thread to stop.
    gst_element_set_state(sink, GST_STATE_READY);
    return sink;
}

bool CPlayer::Open(const std::string& path, bool bCyberLink, int renderer)
{
    Close();
    m_path = path;
    m_hardwareFirst = bCyberLink;
    bool isFile = true;
    const std::string uri = uriOf(path, isFile);
    m_playbin = uri.empty() ? nullptr : gst_element_factory_make("playbin", nullptr);
    if (!m_playbin) {
        writeDebugLog(g_szLogPrefix, "Failed to Render a File");
        return false;
    }
    // Takes over the floating reference, so the unref in Close is the matching one.
    gst_object_ref_sink(m_playbin);
    // Without the video flag playbin leaves the video streams alone, which is how a sound-only
    // player avoids decoding pictures.
    unsigned flags = kFlagAudio | kFlagSoftVolume;
    if (!m_soundOnly)
        flags |= kFlagVideo | kFlagDeinterlace;
    g_object_set(m_playbin, "uri", uri.c_str(), "flags", flags, nullptr);
    DecoderChoice::attach(m_playbin, m_hardwareFirst);
    if (!m_soundOnly) {
        if (GstElement* filter = makeOrientationFilter())
            g_object_set(m_playbin, "video-filter", filter, nullptr);
    }
    m_videoSink = makeVideoSink();
    if (m_videoSink) {
        // A reference of our own besides playbin's: SetAspect and GetFrameCounts use the sink
        // through this pointer until Close.
        gst_object_ref_sink(m_videoSink);
        g_object_set(m_playbin, "video-sink", m_videoSink, nullptr);
    }
    if (!SoundDevice::present()) {
        // Decoded and timed as usual, heard nowhere: the file plays at its pace without sound.
        GstElement* silence = gst_element_factory_make("fakesink", nullptr);
        if (silence) {
            g_object_set(silence, "sync", TRUE, nullptr);
            g_object_set(m_playbin, "audio-sink", silence, nullptr);
        }
    }
    // Needs m_videoSink, so it comes after the sink is made. False lets the picture stretch to
    // fill its widget.
    SetAspect(false, renderer);
    // SetVolume may have been called before there was a playbin; the value kept since then is
    // applied here.
    g_object_set(m_playbin, "volume", LinearGain(m_volume), nullptr);

    GstBus* bus = gst_element_get_bus(m_playbin);
    // The watch calls back on the main loop, so the handlers and the listener run there and not on
    // a streaming thread.
    m_busWatch = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&CPlayer::onBusMessage), this);
    gst_object_unref(bus);

    // PAUSED makes the pipeline decode up to its first frame. This normally finishes later, and
    // ASYNC_DONE reports it.
    const GstStateChangeReturn result = gst_element_set_state(m_playbin, GST_STATE_PAUSED);
    if (result == GST_STATE_CHANGE_FAILURE) {
        writeDebugLog(g_szLogPrefix, "Failed to Render a File");
        // Close removes the bus watch too, so the error message still waiting there is not
        // delivered: the false result is the whole report, and the listener is not called.
        Close();
        return false;
    }
    // Done from an idle callback, so the listener is not called while Open is still running.
    if (result == GST_STATE_CHANGE_NO_PREROLL) {
        // A live stream has no first frame to wait for: it counts as open once it is started.
        m_liveIdle = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* player = static_cast<CPlayer*>(self);
                // Cleared before the listener is called, so that a Close from there does not try
                // to remove the source that is running now.
                player->m_liveIdle = 0;
                player->m_opened = true;
                if (player->m_listener)
                    player->m_listener->OnPlayerOpened(*player);
                return G_SOURCE_REMOVE;
            },
            this);
    }
    return true;
}

int CPlayer::onBusMessage(GstBus*, GstMessage* message, void* self)
{
    static_cast<CPlayer*>(self)->handleMessage(message);
    // The player may be gone now: its watch was removed then, and the result is not used.
    return G_SOURCE_CONTINUE;
}

void CPlayer::readStreams()
{
    gint video = 0, audio = 0;
    g_object_get(m_playbin, "n-video", &video, "n-audio", &audio, nullptr);
    m_videoStreams = m_soundOnly ? 0 : video;
    m_audioStreams = audio;
    // Zero stays when the pad or its caps are missing, and IsAudioOnly then answers true.
    m_width = m_height = 0;
    if (m_videoStreams <= 0)
        return;
    GstPad* pad = nullptr;
    g_signal_emit_by_name(m_playbin, "get-video-pad", 0, &pad);
    if (!pad)
        return;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &m_width);
        gst_structure_get_int(s, "height", &m_height);
        // The 1088 correction comes before the swap below: a 1920x1088 stream tagged rotate-90
        // becomes 1920x1080 and then 1080x1920.
        m_width = displayed(m_width);
        m_height = displayed(m_height);
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    const std::string orientation = videoOrientation();
    if (!orientation.empty() && orientation != "rotate-0") {
        writeDebugLog(g_szLogPrefix, "[CPlayer] %s is shown turned: %s", m_path.c_str(), orientation.c_str());
        if (turnsQuarter(orientation))
            std::swap(m_width, m_height);
    }
}

std::string CPlayer::videoOrientation() const
{
    GstTagList* tags = nullptr;
    g_signal_emit_by_name(m_playbin, "get-video-tags", 0, &tags);
    if (!tags)
        return {};
    gchar* value = nullptr;
    std::string orientation;
    if (gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &value) && value)
        orientation = value;
    g_free(value);
    gst_tag_list_unref(tags);
    return orientation;
}

void CPlayer::fail(const char* text, const std::string& detail)
{
    writeDebugLog(g_szLogPrefix, "%s", text);
    if (!detail.empty())
        writeDebugLog(g_szLogPrefix, "[CPlayer] %s: %s", m_path.c_str(), detail.c_str());
    // From here on Run, Pause, Stop and the seeks refuse, and handleMessage ignores what is still
    // on the bus, so the listener hears of one failure once.
    m_failed = true;
    m_playing = false;
    // Every thread of the pipeline stops now; the owner frees the rest.
    if (m_playbin)
        gst_element_set_state(m_playbin, GST_STATE_NULL);
    if (m_listener)
        m_listener->OnPlayerFailed(*this);  // last: the listener may delete this player
}

void CPlayer::handleMessage(GstMessage* message)
{
    if (!m_playbin || m_failed)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        // ASYNC_DONE comes again after flushing seeks, and m_opened restricts this block to the
        // first. The source must be the playbin itself, which means the whole pipeline has its
        // first frame.
        if (!m_opened && GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin)) {
            m_opened = true;
            readStreams();
            // -1 stands for no waiting seek, so 0 is a valid position. The seek is issued before
            // the listener is told, as are the stream sizes read above.
            if (m_pendingPosition >= 0) {
                seekTo(m_pendingPosition, true);
                m_pendingPosition = -1;
            }
            if (m_listener)
                m_listener->OnPlayerOpened(*this);
        }
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string detail = error ? error->message : "error";
        g_clear_error(&error);
        g_free(debug);
        // The log text depends on whether the media had opened. Nothing of the player is touched
        // after this call, since the listener may have deleted it.
        fail(m_opened ? "[CPlayer] Playback failed" : "Failed to Render a File", detail);
        return;
    }
    case GST_MESSAGE_WARNING: {
        GError* warning = nullptr;
        gst_message_parse_warning(message, &warning, nullptr);
        writeDebugLog(g_szLogPrefix, "[CPlayer] %s: %s", m_path.c_str(), warning ? warning->message : "warning");
        g_clear_error(&warning);
        break;
    }
    case GST_MESSAGE_EOS:
        // A loop starts again from the end of the stream, so every frame is shown; the last one
        // stays on screen until the first is back.
        if (m_looping && seekTo(0, true)) {
            if (m_listener)
                m_listener->OnPlayerLooped(*this);
            break;
        }
        // Also reached when a loop's seek fails. The flag keeps the end from being reported twice;
        // seekTo and Close clear it.
        if (!m_ended) {
            m_ended = true;
            writeDebugLog(g_szLogPrefix, "[CPlayer] End of %s", m_path.c_str());
            if (m_listener)
                m_listener->OnPlayerEnded(*this);  // last: the listener may delete this player
        }
        return;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        // A stream pauses while its buffer fills, and only while it is meant to play.
        const bool buffering = percent < 100;
        // Acts on a change alone: with 40, 70 and 100 percent the pipeline pauses at 40 and plays
        // again at 100. m_buffering is updated even when not playing, because Run looks at it.
        if (buffering != m_buffering && m_playing)
            gst_element_set_state(m_playbin, buffering ? GST_STATE_PAUSED : GST_STATE_PLAYING);
        m_buffering = buffering;
        break;
    }
    case GST_MESSAGE_CLOCK_LOST:
        if (m_playing) {
            // Going through PAUSED makes the pipeline choose a new clock in place of the one that
            // vanished.
            gst_element_set_state(m_playbin, GST_STATE_PAUSED);
            gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

bool CPlayer::IsAudioOnly() const
{
    // Before the media has opened nothing is known of its picture, so the answer is true until
    // then.
    return !m_opened || m_videoStreams <= 0 || m_width <= 0 || m_height <= 0;
}

bool CPlayer::SetAspect(bool keepAspect, int renderer)
{
    if (renderer != kRenderer7 && renderer != kRenderer9)
        return false;
    // A fakesink has no such property, so without a drawing window this answers false.
    if (!m_videoSink || !g_object_class_find_property(G_OBJECT_GET_CLASS(m_videoSink), "force-aspect-ratio"))
        return false;
    g_object_set(m_videoSink, "force-aspect-ratio", keepAspect ? TRUE : FALSE, nullptr);
    return true;
}

bool CPlayer::Run()
{
    if (!m_playbin || m_failed)
        return false;
    // Set before the buffering test: when the buffer is full, the message handler starts the
    // pipeline because of this flag.
    m_playing = true;
    if (m_autoShow && m_owner && m_widget)
        m_owner->show(m_widget);
    if (m_buffering)
        return true;  // it starts once its buffer is full
    if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        writeDebugLog(g_szLogPrefix, "Failed to run");
        return false;
    }
    return true;
}

bool CPlayer::RunAt(int64_t zeroNs, int64_t position)
{
    // zeroNs is in nanoseconds and position in 100 ns units. The sum becomes an unsigned base
    // time, so a negative one is refused.
    if (!m_playbin || m_failed || position < 0 || zeroNs + position * 100 < 0) {
        writeDebugLog(g_szLogPrefix, "Failed to run");
        return false;
    }
    // The steady clock, the same on every player, rather than a sound card's.
    GstClock* clock = gst_system_clock_obtain();
    GstClockType type = GST_CLOCK_TYPE_MONOTONIC;
    g_object_get(clock, "clock-type", &type, nullptr);
    if (type != GST_CLOCK_TYPE_MONOTONIC)
        g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
    gst_pipeline_use_clock(GST_PIPELINE(m_playbin), clock);
    gst_object_unref(clock);
    // Without a start time the pipeline keeps the base time given here, through seeks and state
    // changes, instead of taking "now" when it starts. After the seek to `position` its running
    // time 0 is that position, due at zeroNs + position.
    gst_element_set_start_time(m_playbin, GST_CLOCK_TIME_NONE);
    // With zeroNs at 5 s and position 20000000 (2 s) the base time is 7 s: the frame at 2 s is due
    // when the clock reads 7 s.
    gst_element_set_base_time(m_playbin, static_cast<GstClockTime>(zeroNs + position * 100));
    m_clockSet = true;
    if (m_opened) {
        if (!seekTo(position, true)) {
            writeDebugLog(g_szLogPrefix, "Fail to SetPositions");
            return false;
        }
    } else {
        // Seeking has to wait for the first frame; the ASYNC_DONE handler carries it out.
        m_pendingPosition = position;
    }
    return Run();
}

void CPlayer::releaseClock()
{
    // Nothing to undo unless RunAt fixed the base time.
    if (!m_clockSet || !m_playbin)
        return;
    m_clockSet = false;
    // Its running time now becomes the start time, so it goes on from here when it runs again;
    // a flushing seek sets it back to 0 (its new position plays at once).
    GstClockTime running = 0;
    if (GstClock* clock = gst_element_get_clock(m_playbin)) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(m_playbin);
        // With base 7 s and the clock at 9 s the running time is 2 s. Before the base time is
        // reached it is 0, as the unsigned difference would wrap.
        running = now > base ? now - base : 0;
        gst_object_unref(clock);
    }
    gst_element_set_start_time(m_playbin, running);
}

bool CPlayer::Pause()
{
    if (!m_playbin || m_failed)
        return false;
    // Must come before the state change: on pausing, the pipeline notes its running time only if
    // its start time is not NONE.
    releaseClock();
    m_playing = false;
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        writeDebugLog(g_szLogPrefix, "Failed to pause");
        return false;
    }
    return true;
}

bool CPlayer::Stop()
{
    if (!m_playbin || m_failed)
        return false;
    // Paused, not torn down: the frame stays and a later Run goes on without opening again.
    releaseClock();
    m_playing = false;
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        writeDebugLog(g_szLogPrefix, "Failed to stop");
        return false;
    }
    return true;
}

bool CPlayer::IsRunning() const
{
    // Tells what is wanted rather than what moves: it stays true while a stream buffers and after
    // the end, as neither clears m_playing.
    return m_playbin && m_opened && m_playing && !m_failed;
}

int64_t CPlayer::GetCurrentPosition() const
{
    gint64 position = 0;
    if (!m_playbin || !m_opened || !gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) || position < 0) {
        writeDebugLog(g_szLogPrefix, "Failed to get play position");
        return 0;
    }
    // 1.5 s is 1500000000 ns and gives 15000000. A failed query answers 0, the same as the very
    // start.
    return position / 100;
}

bool CPlayer::seekTo(int64_t position, bool flush)
{
    // Accurate seeks land on the position asked for instead of a nearby key frame, at the cost of
    // decoding up to it.
    int flags = GST_SEEK_FLAG_ACCURATE;
    if (flush)
        flags |= GST_SEEK_FLAG_FLUSH;
    // After a seek the end can be reached again and is then reported again.
    m_ended = false;
    return gst_element_seek(m_playbin, 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags), GST_SEEK_TYPE_SET,
                            position * 100, GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE);
}

bool CPlayer::SetPositions(int64_t position)
{
    if (!m_playbin || m_failed || position < 0) {
        writeDebugLog(g_szLogPrefix, "Fail to SetPositions");
        return false;
    }
    releaseClock();
    if (!m_opened) {
        // A second call before opening replaces the first; the last position counts.
        m_pendingPosition = position;
        return true;
    }
    if (!seekTo(position, true)) {
        writeDebugLog(g_szLogPrefix, "Fail to SetPositions");
        return false;
    }
    return true;
}

void CPlayer::SetLooping(bool looping)
{
    m_looping = looping;
}

void CPlayer::SetVolume(int volume)
{
    m_volume = VolumeUnits(volume);
    if (m_playbin)
        g_object_set(m_playbin, "volume", LinearGain(m_volume), nullptr);
}

int CPlayer::GetVolume() const
{
    // Media without sound answers silence whatever was set. Until it has opened, the set value is
    // returned.
    if (m_opened && m_audioStreams <= 0)
        return kSilence;
    return m_volume;
}

bool CPlayer::Snapshot2(GdkPixbuf** picture)
{
    *picture = nullptr;
    if (!m_playbin || !m_opened || m_failed || IsAudioOnly())
        return false;
    // Square pixels are asked for, so the picture has the proportions seen on screen even if the
    // video's own pixels are not square.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(m_playbin, "convert-sample", caps, &sample);
    gst_caps_unref(caps);
    if (!sample)
        return false;
    // The caps and the buffer belong to the sample and are valid until it is released below, so
    // neither gets an unref of its own.
    GstCaps* got = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    gint width = 0, height = 0;
    GstMapInfo map;
    if (got && buffer && gst_structure_get_int(gst_caps_get_structure(got, 0), "width", &width) &&
        gst_structure_get_int(gst_caps_get_structure(got, 0), "height", &height) && width > 0 && height > 0 &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // GStreamer pads RGB rows to a multiple of 4 bytes: a width of 101 needs 303 and takes
        // 304.
        const int stride = GST_ROUND_UP_4(width * 3);
        if (map.size >= static_cast<gsize>(stride) * height) {
            GdkPixbuf* frame = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
            // Copied row by row, as the pixbuf's row length can differ from the buffer's. The
            // caller owns the new pixbuf.
            for (int row = 0; row < height; ++row)
                std::memcpy(gdk_pixbuf_get_pixels(frame) + row * gdk_pixbuf_get_rowstride(frame),
                            map.data + row * stride, static_cast<size_t>(width) * 3);
            *picture = frame;
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return *picture != nullptr;
}

CPlayer::FrameCounts CPlayer::GetFrameCounts() const
{
    FrameCounts counts;
    if (!m_videoSink)
        return counts;
    GstStructure* stats = nullptr;
    g_object_get(m_videoSink, "stats", &stats, nullptr);
    if (stats) {
        guint64 value = 0;
        if (gst_structure_get_uint64(stats, "rendered", &value))
            counts.rendered = value;
        if (gst_structure_get_uint64(stats, "dropped", &value))
            counts.dropped = value;
        gst_structure_free(stats);
    }
    return counts;
}

void CPlayer::Close()
{
    // The idle source and the bus watch both hold a bare pointer to this player, so they go first.
    if (m_liveIdle) {
        g_source_remove(m_liveIdle);
        m_liveIdle = 0;
    }
    if (m_busWatch) {
        g_source_remove(m_busWatch);
        m_busWatch = 0;
    }
    if (m_playbin) {
        // An element must be in NULL before its last reference is dropped; this also ends the
        // streaming threads.
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        gst_object_unref(m_playbin);
        m_playbin = nullptr;
    }
    if (m_videoSink) {
        gst_object_unref(m_videoSink);
        m_videoSink = nullptr;
    }
    if (m_widget) {
        if (m_owner)
            m_owner->detach(m_widget);
        g_object_unref(m_widget);
        m_widget = nullptr;
    }
    // Volume, looping and the sound-only choice are not reset, so they carry over to the next
    // Open.
    m_opened = m_failed = m_ended = m_playing = m_buffering = m_clockSet = false;
    m_pendingPosition = -1;
    m_width = m_height = 0;
    m_videoStreams = m_audioStreams = 0;
}
