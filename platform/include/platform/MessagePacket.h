#pragma once
// The packets of the window endpoints. One message is one SOCK_SEQPACKET packet: a 40-byte
// little-endian header, then cbData bytes; the reply to a SEND is one 16-byte packet.
//
//   0 u32 magic 0x314D5756 ("VWM1")   4 u32 kind (1 SEND, 2 POST)   8 u32 msg   12 u32 cbData
//  16 u64 wParam                      24 i64 lParam                 32 u64 dwData
//   reply: u32 magic, u32 kind 3, i64 result

#include "platform/Message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class MessagePacket {
public:
    static constexpr std::uint32_t kMagic = 0x314D5756;
    static constexpr std::uint32_t kSend = 1;
    static constexpr std::uint32_t kPost = 2;
    static constexpr std::uint32_t kReply = 3;
    static constexpr size_t kHeaderSize = 40;
    static constexpr size_t kReplySize = 16;
    // The most data one message carries; larger packets are refused.
    static constexpr size_t kMaxData = 64 * 1024;

    static std::string encode(std::uint32_t kind, const Message& message);
    static std::string encodeReply(std::int64_t result);

    struct Decoded {
        std::uint32_t kind = 0;
        Message message;
    };
    // Nothing for a malformed packet, with the reason in `error`: too short, wrong magic, unknown
    // kind, cbData not the data's length, too large, or a WM_COPYDATA without its terminating NUL.
    static std::optional<Decoded> decode(std::string_view packet, std::string* error = nullptr);
    static std::optional<std::int64_t> decodeReply(std::string_view packet);
};

}  // namespace platform
