#pragma once
// Which decoders a playbin tries for each stream: hardware decoders first for the movie set,
// none for the software set. The rest keeps its rank order, so a failing hardware decoder is
// followed by a software one.

typedef struct _GstElement GstElement;

class DecoderChoice {
public:
    // Applies the choice to every decodebin that `playbin` makes from now on.
    static void attach(GstElement* playbin, bool hardwareFirst);
};
