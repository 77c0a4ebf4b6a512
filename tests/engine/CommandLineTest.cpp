/*
 * Checks the three steps from program arguments to a channel: joining them into one line,
 * splitting a line into tokens and reading the number out of a channel name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CommandLine.h"

using namespace lumora;

namespace {

TEST(SplitCommandLine, BlankSeparatedTokens) {
    struct Case { std::string line; std::vector<std::string> tokens; };
    // The space is the separator, and runs of it make no empty tokens. Tabs and quotes are
    // ordinary characters, so a quoted argument falls into two tokens.
    const Case cases[] = {
        {"ch01", {"ch01"}},
        {"", {}},
        {"   ", {}},
        {"  ch01   x ", {"ch01", "x"}},
        {"a\tb c", {"a\tb", "c"}},
        {"\"quoted arg\"", {"\"quoted", "arg\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << c.line;
}

TEST(ChannelNumber, DigitsFromTheThirdCharacter) {
    struct Case { const char* name; int number; };
    // The first two characters are skipped unchecked, reading stops at a non-digit, and three
    // digits are the most taken: "ch123456" gives 123. No digit at all gives 0.
    const Case cases[] = {
        {"ch01", 1}, {"ch02", 2}, {"ch04", 4}, {"ch12", 12}, {"ch123456", 123}, {"ch1x", 1},
        {"chab", 0}, {"ch", 0}, {"", 0}, {"c", 0}, {"ch-1", 0}, {"CH03", 3}, {"ch01 ", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelNumberFromName(c.name), c.number) << c.name;
}

TEST(CommandLineFromArgs, JoinsAndCuts) {
    std::string longArg(400, 'a');
    // Writable arrays, because argv is a list of non-const character pointers.
    char prog[] = "Lumora", a[] = "ch01", b[] = "x", blank[] = "ch01 ";
    char* two[] = {prog, a, b};
    char* trailing[] = {prog, blank};
    char* none[] = {prog};
    char* huge[] = {prog, longArg.data()};
    EXPECT_EQ(CommandLineFromArgs(3, two), "ch01 x");
    EXPECT_EQ(CommandLineFromArgs(2, trailing), "ch01 ");
    EXPECT_EQ(CommandLineFromArgs(1, none), "");
    // The program name is left out and the joined line is cut to 259 characters, here from 400.
    EXPECT_EQ(CommandLineFromArgs(2, huge), std::string(259, 'a'));
}

}  // namespace
