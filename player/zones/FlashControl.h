#pragma once
// The Flash player a Flash or touch-folder zone hosts, with the operations the zones use of it.
// RuffleControl is the real one; tests give zones their own through the zone's factory.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

class FlashControl {
public:
    // Transparent (windowless): the movie's own background is not drawn, so what lies below the
    // zone shows through its empty parts.
    using Factory = std::function<std::unique_ptr<FlashControl>(bool transparent)>;

    virtual ~FlashControl() = default;

    // The widget that shows the movie; null without a display.
    virtual GtkWidget* widget() = 0;
    // The colour (0xRRGGBB) around and behind the movie of an opaque player.
    virtual void setBackgroundColor(uint32_t rgb) = 0;
    // "ExactFit", "showAll" or "NoScale".
    virtual void setScale(const std::string& mode) = 0;
    // Loads and plays the movie file; false when it cannot be loaded.
    virtual bool loadMovie(const std::string& path) = 0;
    // Back to the first frame of the loaded movie.
    virtual void rewind() = 0;
    virtual void play() = 0;
    virtual void stopPlay() = 0;
};
