/*
 * Turns a SyncFrame into its wire bytes and back. One table, indexed by message id, holds the name
 * and the whole frame size; both directions look the size up there first and then switch on the id
 * to place or fetch the payload at fixed offsets. Numbers are built byte by byte, so the result
 * doesn't depend on the host's byte order.
 */
#include "SyncFrame.h"

#include <cstring>

namespace {

struct IdEntry {
    const char* name;
    size_t size;
};

// An entry's position is its id, so the order must follow SyncMessageId. The sizes include the 8
// header bytes: 28 for PLAY is 8 + 16 for a time + 4, and 48 for the playlist frames is 8 + 4 + 16
// + 16 + 4. A size of 0 means the id has no frame.
const IdEntry kIds[] = {
    {"SIGNAGE_SERVER_PREPARE", 8},
    {"SIGNAGE_SERVER_START", 8},
    {"SIGNAGE_SERVER_PUSH_REFERENCECLOCK", 24},
    {"SIGNAGE_SERVER_PLAY", 28},
    {"SIGNAGE_SERVER_STOP", 8},
    {"SIGNAGE_SERVER_START_REFERENCECLOCK", 8},
    {"SIGNAGE_SERVER_HEART_BEAT", 8},
    {"SIGNAGE_SERVER_ESCAPEKEY_PRESSED", 8},
    {"SIGNAGE_SERVER_PLAYLIST_PLAY", 48},
    {"SIGNAGE_SERVER_PLAYLIST_NEXT", 48},
    {"SIGNAGE_SERVER_REQUEST_SLAVE_PLSTPLAY", 0},
    {"SIGNAGE_CLIENT_GET_REFERENCECLOCK", 8},
    {"SIGNAGE_CLIENT_CONNECT_DONE", 12},
    {"SIGNAGE_CLIENT_HEARTBEAT", 8},
    {"SIGNAGE_CLIENT_ESCAPEKEY_PRESSED", 8},
    {"SIGNAGE_CLIENT_REQUEST_SLAVE_PLSTPLAY", 0},
    {"SIGNAGE_CLIENT_STOP", 8},
};

// Ids come off the wire as signed values, so a negative one has to be turned away before it
// indexes the table.
bool known(int32_t id) { return id >= 0 && id < static_cast<int32_t>(std::size(kIds)); }

uint16_t readU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
void writeU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void writeTime(uint8_t* at, const SYSTEMTIME& t) {
    // The day of the week goes between month and day; readTime relies on the same order.
    const uint16_t fields[] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    for (size_t i = 0; i < 8; ++i) writeU16(at + 2 * i, fields[i]);
}

SYSTEMTIME readTime(const uint8_t* at) {
    SYSTEMTIME t;
    t.wYear = readU16(at);
    t.wMonth = readU16(at + 2);
    t.wDayOfWeek = readU16(at + 4);
    t.wDay = readU16(at + 6);
    t.wHour = readU16(at + 8);
    t.wMinute = readU16(at + 10);
    t.wSecond = readU16(at + 12);
    t.wMilliseconds = readU16(at + 14);
    return t;
}

}  // namespace

int32_t ReadInt32LE(const uint8_t* at) {
    // The bytes are widened to unsigned first, so that shifting a high top byte can't run into the
    // sign bit of an int.
    uint32_t v = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
                 static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(v);
}

void WriteInt32LE(uint8_t* at, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t SyncFrameSize(int32_t id) { return known(id) ? kIds[id].size : 0; }

const char* SyncMessageName(int32_t id) { return known(id) ? kIds[id].name : "UNKNOWN"; }

int SyncPort(int masterChannel) { return masterChannel >= 2 && masterChannel <= 4 ? 7000 + masterChannel - 1 : 7000; }

SyncFrameBytes EncodeSyncFrame(const SyncFrame& frame) {
    // The buffer starts zeroed, so bytes of the frame that no case below writes go out as 0.
    SyncFrameBytes out;
    size_t size = SyncFrameSize(frame.id);
    if (size == 0) return out;
    out.size = size;
    uint8_t* b = out.bytes.data();
    WriteInt32LE(b, kSyncMagic);
    WriteInt32LE(b + 4, frame.id);
    switch (frame.id) {
    case SIGNAGE_CLIENT_CONNECT_DONE:
        WriteInt32LE(b + 8, frame.index);
        break;
    case SIGNAGE_SERVER_PUSH_REFERENCECLOCK:
        writeTime(b + 8, frame.clock);
        break;
    case SIGNAGE_SERVER_PLAY:
        writeTime(b + 8, frame.playStart);
        WriteInt32LE(b + 24, frame.preparationMs);
        break;
    case SIGNAGE_SERVER_PLAYLIST_PLAY:
    case SIGNAGE_SERVER_PLAYLIST_NEXT:
        WriteInt32LE(b + 8, frame.index);
        // PLAYLIST_PLAY leaves +12 .. +27 zero.
        if (frame.id == SIGNAGE_SERVER_PLAYLIST_NEXT) writeTime(b + 12, frame.clock);
        writeTime(b + 28, frame.playStart);
        WriteInt32LE(b + 44, frame.preparationMs);
        break;
    // The other ids that have a frame consist of the header alone.
    default:
        break;
    }
    return out;
}

bool DecodeSyncFrame(const uint8_t* b, size_t size, SyncFrame& frame) {
    if (size < kSyncHeaderBytes || ReadInt32LE(b) != kSyncMagic) return false;
    int32_t id = ReadInt32LE(b + 4);
    size_t need = SyncFrameSize(id);
    // Bytes beyond the frame are ignored. Both refusals come before `frame` is touched, so the
    // caller's record keeps its old content on false.
    if (need == 0 || size < need) return false;
    frame = SyncFrame{};
    frame.id = id;
    switch (id) {
    case SIGNAGE_CLIENT_CONNECT_DONE:
        frame.index = ReadInt32LE(b + 8);
        break;
    case SIGNAGE_SERVER_PUSH_REFERENCECLOCK:
        frame.clock = readTime(b + 8);
        break;
    case SIGNAGE_SERVER_PLAY:
        frame.playStart = readTime(b + 8);
        frame.preparationMs = ReadInt32LE(b + 24);
        break;
    case SIGNAGE_SERVER_PLAYLIST_PLAY:
    case SIGNAGE_SERVER_PLAYLIST_NEXT:
        frame.index = ReadInt32LE(b + 8);
        // For PLAYLIST_PLAY the encoder leaves these bytes zero; ToUs refuses the resulting
        // record, as its year and month are 0.
        frame.clock = readTime(b + 12);
        frame.playStart = readTime(b + 28);
        frame.preparationMs = ReadInt32LE(b + 44);
        break;
    default:
        break;
    }
    return true;
}
