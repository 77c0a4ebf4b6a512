#pragma once
// The player's debug log. writeDebugLog and g_szLogPrefix are the player's one logger, shared with
// the document readers (PlayerLog.h): every line reads "[Lumora] [CH_PLAYER] <prefix><message>\n".
// Outside texts travel only as %s arguments; the prefix is copied as text, never read as a format.

#include <string>
#include <string_view>

#include "PlayerLog.h"

namespace lumora {

// The prefix for a channel name: the name followed by " : ", a name longer than 20 characters cut.
std::string MakeLogPrefix(std::string_view channelName);

// Writes "[Lumora] <text>\n" directly, without the "[CH_PLAYER] " part.
void writeLumoraLine(std::string_view text);

}  // namespace lumora
