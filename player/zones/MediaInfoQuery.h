#pragma once
// Three facts of a movie file, read with libmediainfo, which is loaded at run time on first use
// (the player runs without it): the bit rate, whether H.264 CABAC is used, and the codec id. They
// decide how closely a synchronised movie is kept in step. Without the library every value is
// empty and "Unable to load MediaInfo.dll" is logged. Safe to call from any thread; it reads the
// file, so the zones call it off the main loop.

#include <string>

struct MediaFacts {
    int bitRateKbps = 0;  // "BitRate" / 1000
    bool cabac = false;   // "Format_Settings_CABAC" is "yes"
    std::string codecId;  // "CodecID"
};

class MediaInfoQuery {
public:
    // The facts of the first video stream of the file.
    static MediaFacts read(const std::string& path);
    // One value of the first video stream as text ("" when there is none or no library).
    static std::string videoValue(const std::string& path, const std::string& name);

    // The library's file name (tests load a missing one); takes effect before the first query.
    static void setLibraryName(const std::string& name);
};
