/*
 * Converts messages and replies to byte packets and back. Numbers sit at fixed offsets, lowest
 * byte first, and a message's data follows its header. The encoders size the buffer before filling
 * it; the decoders check length, magic and kind and return nothing for a packet that does not fit.
 */
#include "platform/MessagePacket.h"

#include <cstring>

namespace platform {

namespace {

// Writes the lowest byte first on any machine: 0x01020304 becomes 04 03 02 01. There is no bounds
// check, so the string must already reach offset + sizeof(T).
template <typename T>
void put(std::string& out, size_t offset, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

// The cast to unsigned char matters: where char is signed, a byte of 0xFF would otherwise widen to
// all ones and spoil the higher bytes.
template <typename T>
T get(std::string_view in, size_t offset) {
    std::uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return static_cast<T>(value);
}

// The error pointer may be null. The false result is dropped by the comma operator in decode(),
// which returns nullopt.
bool fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

std::string MessagePacket::encode(std::uint32_t kind, const Message& message) {
    std::string out(kHeaderSize, '\0');
    put<std::uint32_t>(out, 0, kMagic);
    put<std::uint32_t>(out, 4, kind);
    put<std::uint32_t>(out, 8, message.msg);
    put<std::uint32_t>(out, 12, static_cast<std::uint32_t>(message.data.size()));
    put<std::uint64_t>(out, 16, message.wParam);
    put<std::int64_t>(out, 24, message.lParam);
    put<std::uint64_t>(out, 32, message.dwData);
    out += message.data;
    return out;
}

std::string MessagePacket::encodeReply(std::int64_t result) {
    std::string out(kReplySize, '\0');
    put<std::uint32_t>(out, 0, kMagic);
    put<std::uint32_t>(out, 4, kReply);
    put<std::int64_t>(out, 8, result);
    return out;
}

std::optional<MessagePacket::Decoded> MessagePacket::decode(std::string_view packet, std::string* error) {
    // Must come first, because get() does not check bounds.
    if (packet.size() < kHeaderSize) return fail(error, "short header"), std::nullopt;
    if (get<std::uint32_t>(packet, 0) != kMagic) return fail(error, "wrong magic"), std::nullopt;
    Decoded d;
    d.kind = get<std::uint32_t>(packet, 4);
    if (d.kind != kSend && d.kind != kPost) return fail(error, "unknown kind"), std::nullopt;
    std::uint32_t cbData = get<std::uint32_t>(packet, 12);
    if (cbData > kMaxData) return fail(error, "too large"), std::nullopt;
    // The subtraction cannot wrap, as shorter packets were rejected above. A header saying 4 with
    // 5 bytes behind it fails here.
    if (cbData != packet.size() - kHeaderSize) return fail(error, "cbData does not match the packet"), std::nullopt;
    d.message.msg = get<std::uint32_t>(packet, 8);
    d.message.wParam = get<std::uint64_t>(packet, 16);
    d.message.lParam = get<std::int64_t>(packet, 24);
    d.message.dwData = get<std::uint64_t>(packet, 32);
    d.message.data.assign(packet.substr(kHeaderSize));
    // The NUL stays part of the data, so a receiver can read it as a C string.
    if (d.message.msg == WM_COPYDATA && (d.message.data.empty() || d.message.data.back() != '\0'))
        return fail(error, "WM_COPYDATA text without its terminating NUL"), std::nullopt;
    return d;
}

std::optional<std::int64_t> MessagePacket::decodeReply(std::string_view packet) {
    // The size is tested first, and the short circuit keeps get() from reading past a short
    // packet.
    if (packet.size() != kReplySize || get<std::uint32_t>(packet, 0) != kMagic ||
        get<std::uint32_t>(packet, 4) != kReply)
        return std::nullopt;
    return get<std::int64_t>(packet, 8);
}

}  // namespace platform
