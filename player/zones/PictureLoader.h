#pragma once
// Decodes pictures at the size they are shown. The next picture of a list is decoded ahead on a
// worker thread, once the main loop is idle, so that bringing it on screen (or the first one again
// when a list repeats) costs no decoding on the main thread; a picture not decoded ahead (or whose
// decode has not begun) is decoded when asked for.

#include <cairo.h>

#include <memory>
#include <string>

class PictureLoader {
public:
    struct SurfaceFree {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

    PictureLoader();
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // The picture at width x height (its natural size when both are 0); null when the file is
    // missing or not a picture, or the size is empty.
    Surface take(const std::string& path, int width, int height);
    // Starts decoding a picture that will be asked for soon (replaces an earlier one).
    void prefetch(const std::string& path, int width, int height);
    // Drops what was decoded ahead.
    void clear();

    // Pictures handed out from the decode ahead, and those decoded when asked for (whole process).
    static unsigned takenAhead();
    static unsigned takenOnDemand();

    // The synchronous decode; any thread.
    static Surface decode(const std::string& path, int width, int height);

    struct Shared;  // what the worker hands back

private:
    std::shared_ptr<Shared> m_shared;
    Surface m_last;  // main thread only
    std::string m_lastPath;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};
