/*
 * Checks the splitting of one command line into words against a table of texts and expected words,
 * following the Windows rules for quotes and backslashes and giving shell syntax no meaning.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Words words;
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

// The text is added to the message because the table's cases otherwise show up only by index.
TEST_P(SplitCommandLine, SplitsAsWindowsDoes) {
    EXPECT_EQ(platform::splitCommandLine(GetParam().text), GetParam().words) << GetParam().text;
}

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote literal. So a\\\"b becomes a\"b, while in a\\\\"b c" the four give two and the quote opens
// a part that keeps its blank. A doubled quote inside a quoted part gives one quote and ends that
// part, as in a"b"" c, which splits into ab" and c. A pair of quotes alone is an empty word, but
// blank text gives no words.
INSTANTIATE_TEST_SUITE_P(Table, SplitCommandLine, ::testing::Values(
    SplitCase{"", {}},
    SplitCase{"  \t ", {}},
    SplitCase{"netsh", {"netsh"}},
    SplitCase{"  prog  a\tb  ", {"prog", "a", "b"}},
    SplitCase{"prog \"abc\" d e", {"prog", "abc", "d", "e"}},
    SplitCase{"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
    SplitCase{"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
    SplitCase{"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
    SplitCase{"prog a\"b\"\" c d", {"prog", "ab\"", "c", "d"}},
    SplitCase{"prog \"\"", {"prog", ""}},
    SplitCase{"prog \"\" x", {"prog", "", "x"}},
    SplitCase{"prog \"unterminated text", {"prog", "unterminated text"}},
    SplitCase{"prog C:\\Temp\\ \"D:\\Image\\\\\"", {"prog", "C:\\Temp\\", "D:\\Image\\"}},
    // The program word knows no backslash rules and may hold blanks when quoted.
    SplitCase{"\"C:\\Program Files\\x.exe\" /s", {"C:\\Program Files\\x.exe", "/s"}},
    SplitCase{"C:\\a\\\"b c", {"C:\\a\\\"b", "c"}},
    SplitCase{"netsh interface ip set address name=\"Local Area Connection\" static 10.0.0.2 255.0.0.0",
              {"netsh", "interface", "ip", "set", "address", "name=Local Area Connection", "static", "10.0.0.2",
               "255.0.0.0"}},
    // Shell syntax means nothing here.
    SplitCase{"tool a;rm -rf / $(x) `y` | z", {"tool", "a;rm", "-rf", "/", "$(x)", "`y`", "|", "z"}}));

}  // namespace
