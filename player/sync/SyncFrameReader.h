#pragma once
// Cuts the byte stream of one connection into frames. A frame may arrive split over several reads
// and several frames may arrive in one; the size of each follows from its id. Bytes that do not
// start a frame are passed back as junk (once per read) and skipped up to the next magic; an id
// without a frame is skipped with its header. At most one unfinished frame is kept between reads.

#include "SyncFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SyncFrameReader {
public:
    struct Result {
        std::vector<SyncFrame> frames;  // in the order they arrived
        std::string junk;               // the skipped bytes of this read, as they came
        int unknownIds = 0;             // headers with an id that has no frame
    };

    Result Feed(const uint8_t* data, size_t size);
    void Clear() { m_pending.clear(); }
    size_t Pending() const { return m_pending.size(); }

private:
    std::vector<uint8_t> m_pending;
};
