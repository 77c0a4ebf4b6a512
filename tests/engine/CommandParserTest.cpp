/*
 * Checks how received text becomes player commands and how notification words are looked up.
 * ParseCmd takes one finished line from the front of the text and fills a ParsedCommand, so
 * callers repeat it on the same string until it answers false. Start commands also carry a channel
 * read from their path. Notifications go through a separate lookup that needs no line end, and
 * both kinds rely on keyword tables whose order matches their index constants.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CommandParser.h"
#include "engine/Keywords.h"

using namespace lumora;

namespace {

struct Parsed {
    int index;
    std::string argument;
    // Lets EXPECT_EQ compare whole vectors of results, both their order and their length.
    bool operator==(const Parsed&) const = default;
};

// Runs the parser over a text as the player does: line by line until a line fails.
std::vector<Parsed> parseAll(std::string text, std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    std::vector<Parsed> result;
    ParsedCommand command;
    while (CommandParser::ParseCmd(text, command)) result.push_back({command.index, command.argument});
    std::string captured = testing::internal::GetCapturedStderr();
    if (log) *log = captured;
    return result;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Parsed> expected;
};

class ParseCmdTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCmdTest, ParsesLinesInOrder) {
    EXPECT_EQ(parseAll(GetParam().text), GetParam().expected);
}

// A line counts only with its line end: after "Connected" and "StopMsg", the unfinished
// "Terminate" is not returned. An unknown word ends the run, so good lines behind it are not
// reached. Just the first bar separates, which keeps "a|b|c" as one argument. Words must match
// exactly, including case, blanks and carriage returns. The binary case shows that high bytes and
// percent signs pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, ParseCmdTest, testing::Values(
    ParseCase{"one", "StopSchd\n", {{CMD_STOPSCHD, ""}}},
    ParseCase{"argument", "StartSchd|/media/Schedule/ch02/a.sce\n", {{CMD_STARTSCHD, "/media/Schedule/ch02/a.sce"}}},
    ParseCase{"further_bars_stay", "StartMsg|a|b|c\n", {{CMD_STARTMSG, "a|b|c"}}},
    ParseCase{"two_then_dropped_tail", "Connected\nStopMsg\nTerminate", {{CMD_CONNECTED, ""}, {CMD_STOPMSG, ""}}},
    ParseCase{"three_lines", "HowRU\nImOn\nImOff\n", {{CMD_HOWRU, ""}, {CMD_IMON, ""}, {CMD_IMOFF, ""}}},
    ParseCase{"unknown_stops", "Bogus\nStopSchd\n", {}},
    ParseCase{"unknown_in_middle", "ImOn\nBogus\nStopSchd\n", {{CMD_IMON, ""}}},
    ParseCase{"case_sensitive", "stopschd\n", {}},
    ParseCase{"end_marker_never_matches", "EndCmd\n", {}},
    ParseCase{"no_line_end", "StopSchd", {}},
    ParseCase{"notification", "QJInitialized", {}},
    ParseCase{"too_short", "\n\n", {}},
    ParseCase{"empty_word", "|x\nStopSchd\n", {}},
    ParseCase{"blank_kept_in_word", "StopSchd \n", {}},
    ParseCase{"carriage_return_kept", "StopSchd\r\n", {}},
    ParseCase{"binary_argument", std::string("ListOn|\x01\xff\x80%n%s\n", 15), {{CMD_LISTON, std::string("\x01\xff\x80%n%s", 7)}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ParseCmdLog, ExplainsWhyATextIsNoCommand) {
    std::string log;
    // Two reasons are told apart: a word without a line end gets the general message, while text
    // under three characters, such as "ab", gets the length message.
    parseAll("QJInitialized", &log);
    EXPECT_NE(log.find("[Lumora] [CH_PLAYER] [START] ParseCmd\n"), std::string::npos);
    EXPECT_NE(log.find("Can't parse the received command!"), std::string::npos);
    parseAll("ab", &log);
    EXPECT_NE(log.find("Socket ParseCmd Error: strMsg.length() < 3"), std::string::npos);
}

struct ChannelCase {
    std::string line;
    // Channel named by the path, or 0 when the path names none.
    int pathChannel;
};

class StartChannelTest : public testing::TestWithParam<ChannelCase> {};

TEST_P(StartChannelTest, TakesTheChannelFromThePath) {
    for (const char* word : {"StartSchd", "StartMsg", "StartCnvs"}) {
        std::string text = std::string(word) + "|" + GetParam().line + "\n";
        std::string log;
        testing::internal::CaptureStderr();
        ParsedCommand command;
        ASSERT_TRUE(CommandParser::ParseCmd(text, command));
        log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(command.isStart);
        EXPECT_EQ(command.pathChannel, GetParam().pathChannel) << text;
        // With no channel in the path the command falls back to 1: "/media/a.sce" gives
        // pathChannel 0 but channelNumber 1. Keeping both lets a reader tell a named channel 1
        // from the default.
        int expected = GetParam().pathChannel ? GetParam().pathChannel : 1;
        EXPECT_EQ(command.channelNumber, expected);
        EXPECT_NE(log.find("g_stChannelInfo.channel_number = " + std::to_string(expected) + "\n"), std::string::npos);
    }
}

// The folder names match in either case and with either kind of slash. Channels run from 1 to 4,
// so ch05 and ch0 count as no channel.
INSTANTIATE_TEST_SUITE_P(Paths, StartChannelTest, testing::Values(
    ChannelCase{"C:\\Data\\Schedule\\ch02\\s.sce", 2},
    ChannelCase{"/var/lib/media/SCHEDULE/CH03/s.sce", 3},
    ChannelCase{"/media/schedule/ch04/x.sce", 4},
    ChannelCase{"/media/a.sce", 0},
    ChannelCase{"/media/schedule/ch05/a.sce", 0},
    ChannelCase{"/media/schedule/ch0/a.sce", 0},
    // the digits are tried 1 to 4, whatever their place in the path
    ChannelCase{"/schedule/ch03/schedule/ch01/a.sce", 1}));

TEST(StartChannel, OtherCommandsCarryNoChannel) {
    // The path would give channel 2 in a start command, so the 0 below shows that the command word
    // decides whether the path is read.
    std::string text = "StopSchd|/media/schedule/ch02/a.sce\n";
    testing::internal::CaptureStderr();
    ParsedCommand command;
    ASSERT_TRUE(CommandParser::ParseCmd(text, command));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(command.isStart);
    EXPECT_EQ(command.pathChannel, 0);
}

struct NotifyCase {
    std::string text;
    int index;
    std::string argument;
};

class NotifyLookupTest : public testing::TestWithParam<NotifyCase> {};

TEST_P(NotifyLookupTest, LooksUpTheFirstWord) {
    // The old content must be gone after the call, even when no word matches.
    std::string argument = "stale";
    EXPECT_EQ(findNotifyKeyword(GetParam().text, argument), GetParam().index);
    EXPECT_EQ(argument, GetParam().argument);
}

// The word ends at the first blank and the rest becomes the argument: "3Don TD LR" gives "TD LR".
// NOTIFY_END doubles as the answer for "not found". A line end is part of the word here, so
// "QJInitialized" followed by one does not match.
INSTANTIATE_TEST_SUITE_P(Texts, NotifyLookupTest, testing::Values(
    NotifyCase{"QJInitialized", NOTIFY_QJINITIALIZED, ""},
    NotifyCase{"CaptureOverlay now", NOTIFY_CAPTUREOVERLAY, "now"},
    NotifyCase{"3Don TD LR", NOTIFY_3DON, "TD LR"},
    NotifyCase{"Escapekey", NOTIFY_ESCAPEKEY, ""},
    NotifyCase{"RqCMBack", NOTIFY_RQCMBACK, ""},
    NotifyCase{"EndMsg", NOTIFY_END, ""},
    NotifyCase{"qjinitialized", NOTIFY_END, ""},
    NotifyCase{"QJInitialized\n", NOTIFY_END, ""},
    NotifyCase{"StopSchd\n", NOTIFY_END, ""},
    NotifyCase{"", NOTIFY_END, ""}));

// The index constants are positions in the tables, so a word added to one without the other shifts
// the later entries; checking the last word and the marker catches that.
TEST(Keywords, TablesEndWithTheirMarkers) {
    EXPECT_STREQ(CommandKeywords[CMD_TERMINATE], "Terminate");
    EXPECT_STREQ(CommandKeywords[CMD_END], "EndCmd");
    EXPECT_STREQ(NotifyKeywords[NOTIFY_RQCMBACK], "RqCMBack");
    EXPECT_STREQ(NotifyKeywords[NOTIFY_END], "EndMsg");
    EXPECT_EQ(findCommandKeyword("StartCnvs"), CMD_STARTCNVS);
}

}  // namespace
