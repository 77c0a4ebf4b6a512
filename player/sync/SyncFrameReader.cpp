/*
 * Appends each read to the bytes left from before and walks the buffer from the front, taking out
 * whole frames, stepping over unknown ids and setting junk aside. The walk stops at an unfinished
 * frame or a possible start of one, and what lies before that point is then dropped from the
 * buffer.
 */
#include "SyncFrameReader.h"

#include <algorithm>

namespace {

const uint8_t* const kMagic = kSyncMagicBytes;

// The length of the longest tail of [begin, end) that is a start of the magic (at most 3).
size_t magicPrefixTail(const uint8_t* begin, const uint8_t* end) {
    // The magic is 17 09 00 00 in hex, so a tail of 17 09 gives 2.
    for (size_t n = std::min<size_t>(3, end - begin); n > 0; --n)
        if (std::equal(end - n, end, kMagic)) return n;
    return 0;
}

}  // namespace

SyncFrameReader::Result SyncFrameReader::Feed(const uint8_t* data, size_t size) {
    Result result;
    m_pending.insert(m_pending.end(), data, data + size);
    const uint8_t* begin = m_pending.data();
    const uint8_t* end = begin + m_pending.size();
    const uint8_t* at = begin;
    while (at < end) {
        size_t left = static_cast<size_t>(end - at);
        if (left < 4 || !std::equal(kMagic, kMagic + 4, at)) {
            // Skip to the next magic; keep a tail that may be the start of one.
            const uint8_t* next = std::search(at + 1, end, kMagic, kMagic + 4);
            if (left >= 4 && next != end) {
                result.junk.append(at, next);
                at = next;
                continue;
            }
            // Fewer than 4 bytes stay whole if they begin the magic. Otherwise the tail is sought
            // from the next byte on, as `at` itself has been ruled out.
            size_t keep = std::equal(kMagic, kMagic + std::min<size_t>(left, 4), at) && left < 4
                              ? left
                              : magicPrefixTail(at + 1, end);
            result.junk.append(at, end - keep);
            at = end - keep;
            break;
        }
        if (left < kSyncHeaderBytes) break;
        int32_t id = ReadInt32LE(at + 4);
        size_t frameSize = SyncFrameSize(id);
        if (frameSize == 0) {
            ++result.unknownIds;
            at += kSyncHeaderBytes;
            continue;
        }
        // The rest comes with a later Feed; at most 47 bytes can wait here.
        if (left < frameSize) break;
        SyncFrame frame;
        if (DecodeSyncFrame(at, frameSize, frame)) result.frames.push_back(frame);
        at += frameSize;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + (at - begin));
    return result;
}
