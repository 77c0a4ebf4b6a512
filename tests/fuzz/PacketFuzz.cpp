// What reaches a window endpoint: packets and replies as they come off the socket, and the
// command texts the player's window takes from WM_COPYDATA (split into command lines, channels
// read from paths).
#include "engine/CommandParser.h"
#include "engine/Utf8.h"
#include "platform/MessagePacket.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto decoded = platform::MessagePacket::decode(bytes, &error);
    platform::MessagePacket::decodeReply(bytes);
    if (decoded) {
        // A packet that decodes encodes back to itself.
        std::string again = platform::MessagePacket::encode(decoded->kind, decoded->message);
        auto twice = platform::MessagePacket::decode(again);
        if (!twice || twice->message.data != decoded->message.data) __builtin_trap();
    }

    // The command text as the player's window reads it: up to its first NUL.
    std::string text(bytes.substr(0, bytes.find('\0')));
    std::string remaining = text;
    lumora::ParsedCommand command;
    while (lumora::CommandParser::ParseCmd(remaining, command)) {
        lumora::Utf8Valid(lumora::Utf8HeadBytes(command.argument, 4159));
    }
    lumora::CommandParser::ChannelInPath(text);
    return 0;
}
