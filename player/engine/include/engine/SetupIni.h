#pragma once
// "VitrelSetup.ini": the few switches that shape the main window before it exists.

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct SetupFlags {
    bool logoEnable = true;    // QKLOGO: the standby screen shows the logo
    bool mouseEnable = false;  // MOUSE: the mouse reaches the player's window
    bool startHidden = false;  // PLAYER: anything but "enable" starts hidden
};

class SetupIni {
public:
    // Files larger than this count as missing.
    static constexpr size_t kMaxBytes = 100000;
    static constexpr size_t kMaxTokens = 10000;

    // The flags of the file at `path`; the defaults when it is missing or too large.
    static SetupFlags Read(const std::string& path);
    // Applies the key/value pairs of `text` over `flags`.
    static void Parse(std::string_view text, SetupFlags& flags);
    // Blanks, tabs and "=" end a token outside quotes; a line end ends a token and any open quote;
    // "#" outside quotes starts a comment to the line end.
    static std::vector<std::string> Tokens(std::string_view text);
    // The first bytes of "Settings.ini" as a decimal language id; -1 when the file can't be read.
    static long ReadLanguageId(const std::string& path);
};

}  // namespace lumora
