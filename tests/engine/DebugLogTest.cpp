/*
 * Checks the exact text the debug log puts on standard error, with its tags, channel prefix and
 * length limit, by capturing that stream around one write at a time.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "engine/DebugLog.h"

using namespace lumora;

namespace {

std::string logged(const std::string& prefix, const char* format, const char* argument) {
    testing::internal::CaptureStderr();
    writeDebugLog(prefix, format, argument);
    return testing::internal::GetCapturedStderr();
}

TEST(DebugLog, WritesOneTaggedLine) {
    EXPECT_EQ(logged(MakeLogPrefix("ch01"), "Received - %s", "StartSchd"),
              "[Lumora] [CH_PLAYER] ch01 : Received - StartSchd\n");
}

TEST(DebugLog, OutsideTextsAreNeverFormats) {
    // a percent sign in an argument or in the channel name is printed as it is
    EXPECT_EQ(logged(MakeLogPrefix("ch%n%s"), "Received Path: %s", "/media/50%s %n.mp4"),
              "[Lumora] [CH_PLAYER] ch%n%s : Received Path: /media/50%s %n.mp4\n");
}

TEST(DebugLog, PrefixKeepsTwentyCharacters) {
    EXPECT_EQ(MakeLogPrefix("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst : ");
    // The limit counts characters, not bytes: twenty ä take 40 bytes in UTF-8 and all of them
    // stay.
    EXPECT_EQ(MakeLogPrefix("ääääääääääääääääääääää"), "ääääääääääääääääääää : ");
    EXPECT_EQ(MakeLogPrefix(""), " : ");
}

TEST(DebugLog, LongMessagesAreCutTo1023Characters) {
    std::string big(10000, 'x');
    std::string line = logged("", "%s", big.c_str());
    std::string head = "[Lumora] [CH_PLAYER] ";
    // The 1023 include the 12 characters of the player tag, so 1011 of the 10000 x remain. With
    // the 9 characters of the first tag and the newline the line has 1033.
    ASSERT_EQ(line.size(), std::string("[Lumora] ").size() + 1023 + 1);
    EXPECT_EQ(line.compare(0, head.size(), head), 0);
    EXPECT_EQ(line.back(), '\n');
    // a cut never splits a character
    std::string wide;
    for (int i = 0; i < 2000; ++i) wide += "é";
    line = logged("", "%s", wide.c_str());
    // An é takes two bytes, so the 1011 bytes left after the tag hold at most 505 of them, and the
    // line may end short of the limit.
    EXPECT_LE(line.size(), std::string("[Lumora] ").size() + 1023 + 1);
    EXPECT_TRUE(g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr));
}

TEST(DebugLog, DirectLinesHaveNoPlayerTag) {
    testing::internal::CaptureStderr();
    writeLumoraLine("Start CaputreFullScreen");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Lumora] Start CaputreFullScreen\n");
}

}  // namespace
