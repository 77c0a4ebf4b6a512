#pragma once
// One media file or stream played through a GStreamer playbin: open, run, pause, stop, seek in
// units of 100 ns, volume in hundredths of a decibel, the video size, a frame snapshot, close.
//
// Opening is asynchronous, as everything on the main loop is: Open builds the pipeline and
// prerolls it; the listener hears on the main loop when the first frame is ready (the video size
// is known from then on), when the file cannot be played or playing it failed ("Failed to Render
// a File" before the first frame; the pipeline is set to NULL at once), and when it ended. The
// video is drawn into a widget that joins the owner's VideoHost before the file opens.
//
// Decoder sets: the movie zone's set (bCyberLink TRUE) prefers the hardware decoders that the
// machine has (VA-API) and falls back to software ones; the other set uses software decoders
// only. A missing or failing hardware decoder never fails a file.
//
// A video's orientation tag (a phone's rotation) turns its picture, its snapshot and its size.
//
// Life: new -> [SetOwner] -> Open -> (opened) -> Run ... -> Close (or delete). Main thread only.

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;
class VideoHost;

class CPlayer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Prerolled: the first frame is decoded and held, the video size is known.
        virtual void OnPlayerOpened(CPlayer& player) = 0;
        // The file cannot be played, or playing it failed; the pipeline is already set to NULL.
        // The listener may delete the player from here.
        virtual void OnPlayerFailed(CPlayer& player) = 0;
        // The end of the file (the last frame stays). The listener may delete the player from here.
        virtual void OnPlayerEnded(CPlayer& player) {}
        // A looping player started again at its beginning.
        virtual void OnPlayerLooped(CPlayer& player) {}
    };

    static constexpr int kSilence = -10000;  // volume of no audio, hundredths of a dB
    enum Renderer { kRenderer7 = 7, kRenderer9 = 9 };

    explicit CPlayer(Listener* listener = nullptr);
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Before Open: where the picture is drawn. Without an owner the picture is rendered nowhere.
    void SetOwner(VideoHost* owner) { m_owner = owner; }
    // Before Open: sound only, no video is decoded.
    void SetSoundOnly(bool soundOnly) { m_soundOnly = soundOnly; }
    // A file path ("\" or "/") or a URI. False when nothing can be opened: the file is missing or
    // unreadable, or the pipeline cannot be made ("Failed to Render a File").
    bool Open(const std::string& path, bool bCyberLink, int renderer);
    bool IsOpened() const { return m_opened; }
    bool HasFailed() const { return m_failed; }
    // At the end of the file, its last frame held (until the next seek).
    bool HasEnded() const { return m_ended; }
    const std::string& path() const { return m_path; }

    // The video size once opened (0 without video), as it is shown: turned by its orientation tag
    // (a quarter turn swaps width and height); 1088 is read as 1080.
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsAudioOnly() const;
    GtkWidget* VideoWidget() const { return m_widget; }

    // Renderer 7 or 9: keep the picture's aspect inside its rectangle (letter box) or fill it.
    // False for other renderer types.
    bool SetAspect(bool keepAspect, int renderer);
    // While set, Run shows the video widget in its owner.
    void SetAutoShow(int value) { m_autoShow = value != 0; }

    bool Run();
    // Plays on the machine's steady clock (CLOCK_MONOTONIC) so that the file's position 0 is shown
    // at `zeroNs` of that clock: from `position` (100-ns units; the frames before it are skipped),
    // whose frame waits for its time `zeroNs` + position when that lies ahead. Players that share
    // `zeroNs` show the same frame at the same moment, however long each took to get ready. It
    // stays so until Pause, Stop, SetPositions or the next RunAt.
    bool RunAt(int64_t zeroNs, int64_t position);
    bool Pause();
    // Stops at the current frame; a later Run goes on from there.
    bool Stop();
    bool IsRunning() const;

    // 100-ns units; 0 when unknown ("Failed to get play position").
    int64_t GetCurrentPosition() const;
    // Seeks to the absolute position; before the file is open, the seek is made when it is.
    bool SetPositions(int64_t position);
    // At the end of the file it starts again at once and tells the listener; the last frame stays
    // until the first is back.
    void SetLooping(bool looping);

    // 0 silent; 1..100 from -19.8 dB to 0 dB in steps of 0.2 dB; above 100 as 100.
    void SetVolume(int volume);
    int GetVolume() const;
    // The volume level (hundredths of a dB) of a volume 0..255, and its linear gain.
    static int VolumeUnits(int volume);
    static double LinearGain(int units);

    // The current frame as an RGB picture at the video size (the caller unrefs it).
    bool Snapshot2(GdkPixbuf** picture);

    // Frames the video sink rendered and dropped so far (benchmarks).
    struct FrameCounts {
        uint64_t rendered = 0;
        uint64_t dropped = 0;
    };
    FrameCounts GetFrameCounts() const;

    // Stops and frees the pipeline (set to NULL first) and takes the widget out of its owner.
    void Close();

private:
    static int onBusMessage(GstBus* bus, GstMessage* message, void* self);
    void handleMessage(GstMessage* message);
    void readStreams();
    // The video stream's orientation tag ("rotate-90", "flip-rotate-270", ...), empty without one.
    std::string videoOrientation() const;
    void fail(const char* text, const std::string& detail);
    bool seekTo(int64_t position, bool flush);
    // Hands the running time back to the pipeline after RunAt: it goes on from where it is.
    void releaseClock();
    GstElement* makeVideoSink();

    Listener* m_listener;
    VideoHost* m_owner = nullptr;
    bool m_soundOnly = false;
    bool m_hardwareFirst = false;
    std::string m_path;
    GstElement* m_playbin = nullptr;
    GstElement* m_videoSink = nullptr;
    GtkWidget* m_widget = nullptr;
    unsigned m_busWatch = 0;
    unsigned m_liveIdle = 0;
    bool m_opened = false;
    bool m_failed = false;
    bool m_ended = false;
    bool m_playing = false;  // the state asked for is PLAYING
    bool m_buffering = false;
    bool m_autoShow = false;
    bool m_looping = false;
    bool m_clockSet = false;  // RunAt's base time is in force
    int64_t m_pendingPosition = -1;
    int m_width = 0;
    int m_height = 0;
    int m_videoStreams = 0;
    int m_audioStreams = 0;
    int m_volume = 0;
};
