// The sync wire's byte stream, in the pieces the first byte chooses: cut into frames, each frame
// encoded back to the same bytes, and its times read as the peers read them.
#include "SYSTEMTIME.h"
#include "SyncFrame.h"
#include "SyncFrameReader.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 48 + 1;
    SyncFrameReader reader;
    for (size_t at = 1; at < size; at += piece) {
        size_t length = std::min(piece, size - at);
        SyncFrameReader::Result result = reader.Feed(data + at, length);
        for (const SyncFrame& frame : result.frames) {
            SyncFrameBytes bytes = EncodeSyncFrame(frame);
            if (bytes.size != SyncFrameSize(frame.id)) __builtin_trap();
            SyncFrame again;
            if (!DecodeSyncFrame(bytes.data(), bytes.size, again) || again.id != frame.id) __builtin_trap();
            systemtime::ToUs(frame.clock);
            systemtime::ToUs(frame.playStart);
        }
        // At most one unfinished frame is kept between reads.
        if (reader.Pending() >= kSyncMaxFrameBytes) __builtin_trap();
    }
    return 0;
}
