#pragma once
// The channel record: which monitor each channel plays on and which channel this process is.

namespace lumora {

struct stRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const stRect&) const = default;
};

struct stDisplayInfo {
    stRect rcDisplay;   // desktop coordinates of the channel's monitor
    int nWidth = 0;
    int nHeight = 0;
};

struct stChannelInfo {
    int nMonitor = 0;          // monitors in use, at most 4
    int channel_number = 0;    // the channel the last start command named
    stRect rcDesktop;
    int channel_launcher = 0;  // this process's channel number
    stDisplayInfo stDisplay[4];    // entry k-1 for channel k, in reading order of the monitors
};

extern stChannelInfo g_stChannelInfo;

}  // namespace lumora
