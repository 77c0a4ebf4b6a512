#pragma once
// The frames of the sync wire between the master player and its slaves: int32 magic 2327, int32
// message id, and a payload whose size the id fixes (there is no length field). Little-endian.

#include "SYSTEMTIME.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum SyncMessageId : int32_t {
    SIGNAGE_SERVER_PREPARE = 0,
    SIGNAGE_SERVER_START = 1,
    SIGNAGE_SERVER_PUSH_REFERENCECLOCK = 2,
    SIGNAGE_SERVER_PLAY = 3,
    SIGNAGE_SERVER_STOP = 4,
    SIGNAGE_SERVER_START_REFERENCECLOCK = 5,
    SIGNAGE_SERVER_HEART_BEAT = 6,
    SIGNAGE_SERVER_ESCAPEKEY_PRESSED = 7,
    SIGNAGE_SERVER_PLAYLIST_PLAY = 8,
    SIGNAGE_SERVER_PLAYLIST_NEXT = 9,
    SIGNAGE_SERVER_REQUEST_SLAVE_PLSTPLAY = 10,
    SIGNAGE_CLIENT_GET_REFERENCECLOCK = 11,
    SIGNAGE_CLIENT_CONNECT_DONE = 12,
    SIGNAGE_CLIENT_HEARTBEAT = 13,
    SIGNAGE_CLIENT_ESCAPEKEY_PRESSED = 14,
    SIGNAGE_CLIENT_REQUEST_SLAVE_PLSTPLAY = 15,
    SIGNAGE_CLIENT_STOP = 16,
};

constexpr int32_t kSyncMagic = 2327;
// The magic as it stands on the wire.
constexpr uint8_t kSyncMagicBytes[4] = {kSyncMagic & 0xFF, (kSyncMagic >> 8) & 0xFF, 0, 0};
constexpr size_t kSyncHeaderBytes = 8;
constexpr size_t kSyncMaxFrameBytes = 48;

// The size of the frame of an id, header included; 0 for the reserved names and unknown ids,
// which have no frame.
size_t SyncFrameSize(int32_t id);
// "SIGNAGE_SERVER_STOP" …; "UNKNOWN" for an id outside the table.
const char* SyncMessageName(int32_t id);
// The group's TCP port: 7001..7003 for master channels 2..4, 7000 for any other.
int SyncPort(int masterChannel);

// One frame. Only the fields of its id travel:
//   CONNECT_DONE: index (+8, the slave's Sync_Index)
//   PUSH_REFERENCECLOCK: clock (+8)
//   PLAY: playStart (+8), preparationMs (+24)
//   PLAYLIST_PLAY / PLAYLIST_NEXT: index (+8), clock (+12, NEXT only), playStart (+28), preparationMs (+44)
struct SyncFrame {
    int32_t id = 0;
    int32_t index = 0;
    SYSTEMTIME clock{};
    SYSTEMTIME playStart{};
    int32_t preparationMs = 0;
};

struct SyncFrameBytes {
    std::array<uint8_t, kSyncMaxFrameBytes> bytes{};
    size_t size = 0;
    const uint8_t* data() const { return bytes.data(); }
};

// The bytes of a frame; size 0 for an id that has no frame.
SyncFrameBytes EncodeSyncFrame(const SyncFrame& frame);
// The frame at `bytes`, which hold at least SyncFrameSize of its id; false without the magic or
// for an id that has no frame.
bool DecodeSyncFrame(const uint8_t* bytes, size_t size, SyncFrame& frame);

// Little-endian field access (also for tests that build frames by hand).
int32_t ReadInt32LE(const uint8_t* at);
void WriteInt32LE(uint8_t* at, int32_t value);
