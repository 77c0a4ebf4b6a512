// The sync wire: frame layouts against their sizes and offsets, the port rule, and the reader
// that cuts a byte stream into frames.

#include "SyncFrame.h"
#include "SyncFrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds sync frames in memory, encodes them, and compares the bytes with sizes, offsets and
// values written into the tests, then decodes them again to see that the fields survive. The
// reader tests push such bytes through Feed in chosen pieces and look at three outcomes: finished
// frames, bytes given up as junk, and bytes held back for the next call. A reader keeps its
// unfinished bytes between calls, so the order of the Feed calls within a test matters. No socket
// is involved.
std::vector<uint8_t> bytesOf(const SyncFrame& frame) {
    SyncFrameBytes b = EncodeSyncFrame(frame);
    return std::vector<uint8_t>(b.data(), b.data() + b.size);
}

// The weekday goes in as 0 and comes back computed, because the time passes through microseconds
// and is rebuilt from them. The conversion result is dereferenced unchecked, so callers must pass
// a real calendar date.
SYSTEMTIME at(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
    return systemtime::FromUs(*systemtime::ToUs(SYSTEMTIME{y, mo, 0, d, h, mi, s, ms}));
}

TEST(SyncFrame, ReferenceClockCheckVector) {
    SyncFrame frame;
    frame.id = SIGNAGE_SERVER_PUSH_REFERENCECLOCK;
    frame.clock = at(2013, 12, 16, 9, 30, 5, 123);
    EXPECT_EQ(frame.clock.wDayOfWeek, 1);  // a Monday
    // Written out as literal bytes so that the encoder and the decoder are each held to a fixed
    // layout. A plain round trip would still pass if both made the same mistake.
    std::vector<uint8_t> expected = {0x17, 0x09, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xdd, 0x07, 0x0c, 0x00,
                                     0x01, 0x00, 0x10, 0x00, 0x09, 0x00, 0x1e, 0x00, 0x05, 0x00, 0x7b, 0x00};
    EXPECT_EQ(bytesOf(frame), expected);
    SyncFrame back;
    ASSERT_TRUE(DecodeSyncFrame(expected.data(), expected.size(), back));
    EXPECT_EQ(back.clock, frame.clock);
}

TEST(SyncFrame, EveryIdHasItsSizeAndFieldsAtTheirOffsets) {
    // A size of 0 marks an id that has no frame: encoding it yields no bytes. Ids 10 and 15 have a
    // name but no frame, while 17 and -1 lie just outside the named range on either side.
    struct Case {
        int32_t id;
        size_t size;
        const char* name;
    } cases[] = {
        {0, 8, "SIGNAGE_SERVER_PREPARE"},           {1, 8, "SIGNAGE_SERVER_START"},
        {2, 24, "SIGNAGE_SERVER_PUSH_REFERENCECLOCK"}, {3, 28, "SIGNAGE_SERVER_PLAY"},
        {4, 8, "SIGNAGE_SERVER_STOP"},              {5, 8, "SIGNAGE_SERVER_START_REFERENCECLOCK"},
        {6, 8, "SIGNAGE_SERVER_HEART_BEAT"},        {7, 8, "SIGNAGE_SERVER_ESCAPEKEY_PRESSED"},
        {8, 48, "SIGNAGE_SERVER_PLAYLIST_PLAY"},     {9, 48, "SIGNAGE_SERVER_PLAYLIST_NEXT"},
        {10, 0, "SIGNAGE_SERVER_REQUEST_SLAVE_PLSTPLAY"}, {11, 8, "SIGNAGE_CLIENT_GET_REFERENCECLOCK"},
        {12, 12, "SIGNAGE_CLIENT_CONNECT_DONE"},     {13, 8, "SIGNAGE_CLIENT_HEARTBEAT"},
        {14, 8, "SIGNAGE_CLIENT_ESCAPEKEY_PRESSED"}, {15, 0, "SIGNAGE_CLIENT_REQUEST_SLAVE_PLSTPLAY"},
        {16, 8, "SIGNAGE_CLIENT_STOP"},              {17, 0, "UNKNOWN"},
        {-1, 0, "UNKNOWN"},
    };
    // The two times differ in month, day, hour, minute, second and millisecond, so a mix-up
    // between them shows. The year is the same in both and cannot tell them apart.
    SYSTEMTIME clock = at(2024, 2, 29, 23, 59, 58, 999), start = at(2024, 3, 1, 0, 0, 1, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncFrameSize(c.id), c.size);
        EXPECT_STREQ(SyncMessageName(c.id), c.name);
        // Every field is filled whatever the id, so the size check also proves that the encoder
        // leaves out what an id does not carry. The index has four different bytes, which exposes
        // a wrong byte order.
        SyncFrame frame{c.id, 0x01020304, clock, start, 1500};
        std::vector<uint8_t> b = bytesOf(frame);
        // Must stop the test on a mismatch, since the checks below index into the buffer at fixed
        // offsets.
        ASSERT_EQ(b.size(), c.size);
        if (c.size == 0) continue;
        // A literal, so the number on the wire stays pinned even if a constant used by the encoder
        // changes.
        EXPECT_EQ(ReadInt32LE(b.data()), 2327);
        EXPECT_EQ(ReadInt32LE(b.data() + 4), c.id);
        SyncFrame back;
        ASSERT_TRUE(DecodeSyncFrame(b.data(), b.size(), back));
        EXPECT_EQ(back.id, c.id);
        switch (c.id) {
        case SIGNAGE_CLIENT_CONNECT_DONE:
            EXPECT_EQ(ReadInt32LE(&b[8]), 0x01020304);
            EXPECT_EQ(back.index, 0x01020304);
            break;
        case SIGNAGE_SERVER_PLAY:
            // Here the start time follows the 8-byte header directly, with no index between. It
            // takes 16 bytes, which puts the preparation time at 8 + 16 = 24.
            EXPECT_EQ(b[8], 2024 & 0xFF);
            EXPECT_EQ(ReadInt32LE(&b[24]), 1500);
            EXPECT_EQ(back.playStart, start);
            EXPECT_EQ(back.preparationMs, 1500);
            break;
        case SIGNAGE_SERVER_PLAYLIST_PLAY:
        case SIGNAGE_SERVER_PLAYLIST_NEXT: {
            EXPECT_EQ(ReadInt32LE(&b[8]), 0x01020304);
            bool next = c.id == SIGNAGE_SERVER_PLAYLIST_NEXT;
            // +12: the master's clock on NEXT, zero on PLAY.
            EXPECT_EQ(b[12] | b[13] << 8, next ? 2024 : 0);
            // Milliseconds are the last two bytes of the 16-byte time that begins at 12, hence 12
            // + 14 = 26.
            EXPECT_EQ(b[26] | b[27] << 8, next ? 999 : 0);
            EXPECT_EQ(b[28] | b[29] << 8, 2024);
            // The start time begins at 12 + 16 = 28 and its day sits 6 bytes in. The clock's day
            // is 29, so a 1 here proves which time was written.
            EXPECT_EQ(b[34] | b[35] << 8, 1);  // the day of the start
            EXPECT_EQ(ReadInt32LE(&b[44]), 1500);
            EXPECT_EQ(back.playStart, start);
            EXPECT_EQ(back.index, 0x01020304);
            // PLAY sends zeros in place of the clock, so only NEXT can give it back.
            if (next) {
                EXPECT_EQ(back.clock, clock);
            }
            break;
        }
        // The other ids that reach this point have a bare header, except the reference clock,
        // whose layout the test above checks byte by byte.
        default:
            break;
        }
    }
}

TEST(SyncFrame, PortFollowsTheMasterChannel) {
    struct Case {
        int channel, port;
    } cases[] = {{1, 7000}, {2, 7001}, {3, 7002}, {4, 7003}, {0, 7000}, {5, 7000}, {9, 7000}, {-2, 7000}};
    for (const Case& c : cases) EXPECT_EQ(SyncPort(c.channel), c.port) << c.channel;
}

std::vector<uint8_t> frameBytes(int32_t id, int32_t index = 0) {
    SyncFrame frame;
    frame.id = id;
    frame.index = index;
    frame.playStart = at(2020, 1, 2, 3, 4, 5, 6);
    frame.clock = frame.playStart;
    return bytesOf(frame);
}

std::vector<int32_t> ids(const SyncFrameReader::Result& r) {
    std::vector<int32_t> out;
    for (const SyncFrame& f : r.frames) out.push_back(f.id);
    return out;
}

TEST(SyncFrameReader, TwoFramesInOneReadBothCount) {
    SyncFrameReader reader;
    std::vector<uint8_t> data = frameBytes(SIGNAGE_CLIENT_HEARTBEAT);
    std::vector<uint8_t> second = frameBytes(SIGNAGE_CLIENT_CONNECT_DONE, 3);
    data.insert(data.end(), second.begin(), second.end());
    auto r = reader.Feed(data.data(), data.size());
    EXPECT_EQ(ids(r), (std::vector<int32_t>{SIGNAGE_CLIENT_HEARTBEAT, SIGNAGE_CLIENT_CONNECT_DONE}));
    EXPECT_EQ(r.frames[1].index, 3);
    EXPECT_TRUE(r.junk.empty());
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(SyncFrameReader, AFrameSplitAnywhereIsJoined) {
    std::vector<uint8_t> frame = frameBytes(SIGNAGE_SERVER_PLAYLIST_NEXT, 7);
    // Covers cuts inside the magic, inside the id and one byte before the end. Each cut gets a new
    // reader, so no held bytes leak from one case into the next.
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        SyncFrameReader reader;
        auto first = reader.Feed(frame.data(), cut);
        EXPECT_TRUE(first.frames.empty());
        EXPECT_TRUE(first.junk.empty());
        auto second = reader.Feed(frame.data() + cut, frame.size() - cut);
        ASSERT_EQ(second.frames.size(), 1u);
        EXPECT_EQ(second.frames[0].index, 7);
        EXPECT_TRUE(second.junk.empty());
    }
}

TEST(SyncFrameReader, TextWithoutTheMagicIsJunkOnceAndChangesNothing) {
    SyncFrameReader reader;
    std::string text(1000, 'x');
    for (size_t i = 0; i < text.size(); i += 50) text[i] = '\n';
    auto r = reader.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.junk, text);
    // None of these characters can begin the magic, so nothing is worth keeping for the next read.
    EXPECT_EQ(reader.Pending(), 0u);
    // The stream goes on undisturbed.
    std::vector<uint8_t> next = frameBytes(SIGNAGE_CLIENT_STOP);
    auto after = reader.Feed(next.data(), next.size());
    EXPECT_EQ(ids(after), std::vector<int32_t>{SIGNAGE_CLIENT_STOP});
    EXPECT_TRUE(after.junk.empty());
}

TEST(SyncFrameReader, A1020ByteBurstOverTwoReadsLosesNothing) {
    // 21 PLAYLIST_NEXT frames and a CONNECT_DONE: 1,020 bytes, read as 1,000 and 20.
    std::vector<uint8_t> data;
    for (int i = 0; i < 21; ++i) {
        std::vector<uint8_t> f = frameBytes(SIGNAGE_SERVER_PLAYLIST_NEXT, i);
        data.insert(data.end(), f.begin(), f.end());
    }
    std::vector<uint8_t> last = frameBytes(SIGNAGE_CLIENT_CONNECT_DONE, 21);
    data.insert(data.end(), last.begin(), last.end());
    ASSERT_EQ(data.size(), 1020u);
    SyncFrameReader reader;
    // 1000 bytes hold 20 whole frames of 48 (960) and 40 bytes of the next. The remaining 20 bytes
    // are its last 8 and the 12 of CONNECT_DONE.
    auto first = reader.Feed(data.data(), 1000);
    auto second = reader.Feed(data.data() + 1000, 20);
    ASSERT_EQ(first.frames.size(), 20u);
    ASSERT_EQ(second.frames.size(), 2u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first.frames[i].index, i);
    EXPECT_EQ(second.frames[0].index, 20);
    EXPECT_EQ(second.frames[1].id, SIGNAGE_CLIENT_CONNECT_DONE);
    EXPECT_EQ(second.frames[1].index, 21);
    EXPECT_TRUE(first.junk.empty() && second.junk.empty());
}

TEST(SyncFrameReader, JunkUnknownIdsAndASplitMagicResynchronise) {
    SyncFrameReader reader;
    std::vector<uint8_t> data = {'a', 'b', 'c'};
    // A header with an id that has no frame, then a real frame whose magic is split.
    std::vector<uint8_t> unknown(8);
    WriteInt32LE(unknown.data(), kSyncMagic);
    WriteInt32LE(unknown.data() + 4, 42);
    data.insert(data.end(), unknown.begin(), unknown.end());
    std::vector<uint8_t> beat = frameBytes(SIGNAGE_SERVER_HEART_BEAT);
    data.insert(data.end(), beat.begin(), beat.begin() + 2);
    auto first = reader.Feed(data.data(), data.size());
    EXPECT_TRUE(first.frames.empty());
    EXPECT_EQ(first.junk, "abc");
    // The unknown header is dropped whole and counted, and its 8 bytes do not show up in the junk.
    EXPECT_EQ(first.unknownIds, 1);
    EXPECT_EQ(reader.Pending(), 2u);
    auto second = reader.Feed(beat.data() + 2, beat.size() - 2);
    EXPECT_EQ(ids(second), std::vector<int32_t>{SIGNAGE_SERVER_HEART_BEAT});
    // The reserved ids carry no frame either; a magic-like tail that is not one becomes junk.
    std::vector<uint8_t> reserved(8);
    WriteInt32LE(reserved.data(), kSyncMagic);
    WriteInt32LE(reserved.data() + 4, SIGNAGE_CLIENT_REQUEST_SLAVE_PLSTPLAY);
    reserved.push_back(0x17);
    reserved.push_back('z');
    auto third = reader.Feed(reserved.data(), reserved.size());
    EXPECT_TRUE(third.frames.empty());
    // Still 1 after the unknown id in the first read: the count belongs to one Feed call and does
    // not add up over the reader's life.
    EXPECT_EQ(third.unknownIds, 1);
    // The hex escape ends before the z, which is no hex digit, so this is a string of two
    // characters.
    EXPECT_EQ(third.junk, std::string("\x17z"));
    EXPECT_EQ(reader.Pending(), 0u);
}

}  // namespace
