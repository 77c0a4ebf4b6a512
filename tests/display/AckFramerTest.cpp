// The acknowledgement framer as a table: the reads as they come off the line, and the
// acknowledgements that must come out, in order.

#include "control/CAckFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds a CAckFramer pieces of text and compares the acknowledgements it returns and the text it
// still holds. The framer keeps an unfinished answer between reads, so where the pieces are cut
// matters as much as what they contain. Table rows run through feedAll() in one parameterised
// test; the separate tests at the end push in long runs of data to check the limit on held text
// and the recovery after it.
struct FramerCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> acks;
    // A row that leaves this out still checks something: nothing may be left over after its last
    // read.
    std::string pendingAfter = "";
};

// All reads go through the same framer, and the results are joined into one list, so a row checks
// the order of the answers but not which read released them.
std::vector<std::string> feedAll(CAckFramer& framer, const std::vector<std::string>& reads) {
    std::vector<std::string> acks;
    for (const std::string& read : reads)
        for (std::string& ack : framer.Feed(read)) acks.push_back(std::move(ack));
    return acks;
}

class AckFramerTable : public ::testing::TestWithParam<FramerCase> {};

TEST_P(AckFramerTable, ReadsGiveAcknowledgements) {
    const FramerCase& c = GetParam();
    // A new framer for every row, so text left by one row cannot reach the next.
    CAckFramer framer;
    EXPECT_EQ(feedAll(framer, c.reads), c.acks);
    EXPECT_EQ(framer.pending(), c.pendingAfter);
}

// The "x" between "<" and ">" is data; the answer ends at the "x" that follows ">". A framer that
// stopped at the first "x" would cut it after "#ab x".
const std::string kIC = "k 01 OK<12#fv*LM55#ab x cd>x";

// In lone_x_read_completes_pending, "n 01 OK2F" is held, the first "x" of the next read completes
// it and the second is dropped. The noise row gives its length, 3, because the text starts with a
// zero byte and would otherwise be empty. Row names become test names, so they must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reads, AckFramerTable,
    ::testing::Values(
        FramerCase{"one_answer", {"a 01 OK01x"}, {"a 01 OK01x"}},
        FramerCase{"two_answers_in_one_read", {"a 01 OK01xa 02 OK01x"}, {"a 01 OK01x", "a 02 OK01x"}},
        FramerCase{"answer_split_over_two_reads", {"a 01 OK0", "1x"}, {"a 01 OK01x"}},
        // The end of one answer is its "x" at the start of the next read: both answers come out.
        FramerCase{"x_of_answer_opens_next_read", {"a 01 OK01", "xa 02 OK01x"}, {"a 01 OK01x", "a 02 OK01x"}},
        FramerCase{"lone_x_read_completes_pending", {"n 01 OK2F", "xx"}, {"n 01 OK2Fx"}},
        FramerCase{"lone_x_without_pending_is_nothing", {"x", "xxx"}, {}},
        FramerCase{"echo_before_answer", {"mc 01 ff\ra 01 OK01x"}, {"a 01 OK01x"}},
        FramerCase{"echo_split_over_reads", {"mc 01", " ff\ra 01 OK01x"}, {"a 01 OK01x"}},
        FramerCase{"two_echoes", {"mc 01 ff\rmc 02 ff\rw 01 OK01x"}, {"w 01 OK01x"}},
        // "mc" without the blank of an echo is data, not an echo.
        FramerCase{"mc_inside_self_diagnosis_text", {"v 01 OKmcu0123456789x"}, {"v 01 OKmcu0123456789x"}},
        FramerCase{"ic_data_in_three_reads", {"k 01 OK<12#fv*LM", "55#ab", "#01>x"}, {"k 01 OK<12#fv*LM55#ab#01>x"}},
        FramerCase{"x_inside_ic_data_does_not_end_it", {kIC}, {kIC}},
        FramerCase{"ic_data_then_short_answer", {kIC + "a 02 OK01x"}, {kIC, "a 02 OK01x"}},
        FramerCase{"short_answer_then_ic_data", {"a 02 OK01x" + kIC}, {"a 02 OK01x", kIC}},
        FramerCase{"x_after_gt_in_next_read", {"k 01 OK<ab>", "xa 01 OK01x"}, {"k 01 OK<ab>x", "a 01 OK01x"}},
        FramerCase{"ic_answer_without_ic_data", {"k 01 OK12x"}, {"k 01 OK12x"}},
        FramerCase{"long_first_answer_is_itself", {"v 01 OK0123456789x"}, {"v 01 OK0123456789x"}},
        FramerCase{"long_answer_then_another", {"v 01 OK0123456789xa 02 OK01x"}, {"v 01 OK0123456789x", "a 02 OK01x"}},
        FramerCase{"line_ends_dropped", {"\r\na 01 OK01x\r\n", "\nw 01 NG00x"}, {"a 01 OK01x", "w 01 NG00x"}},
        // The rest of an answer whose end was lost does not spoil the next one.
        FramerCase{"lost_end_then_answer", {"a 01 OK0", "a 02 OK01x"}, {"a 02 OK01x"}},
        FramerCase{"noise_before_answer", {std::string("\0\x7f#", 3) + "p 01 OK01x"}, {"p 01 OK01x"}},
        FramerCase{"unfinished_answer_stays_pending", {"a 01 OK", "0"}, {}, "a 01 OK0"},
        FramerCase{"garbage_passed_on_for_refusal", {"hello x"}, {"hello x"}}),
    [](const ::testing::TestParamInfo<FramerCase>& info) { return std::string(info.param.name); });

TEST(AckFramer, EndlessAnswerIsCappedAndLaterAnswersSurvive) {
    CAckFramer framer;
    std::string garbage(3000, '7');
    // Thirty thousand characters without an "x" must yield no answer and leave no more than
    // kMaxPending held.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(framer.Feed(garbage).empty());
    EXPECT_LE(framer.pending().size(), CAckFramer::kMaxPending);
    // The held sevens must not be joined to the front of the new answer, which comes out alone and
    // leaves nothing pending.
    EXPECT_EQ(framer.Feed("a 01 OK01x"), std::vector<std::string>{"a 01 OK01x"});
    EXPECT_TRUE(framer.pending().empty());
}

TEST(AckFramer, UnclosedIcDataIsCappedAndShortAnswersResume) {
    CAckFramer framer;
    framer.Feed("k 01 OK<");
    std::string data(3000, '5');
    for (int i = 0; i < 10; ++i) framer.Feed(data);
    EXPECT_LE(framer.pending().size(), CAckFramer::kMaxPending);
    // After an unclosed "<", an "x" would count as data. The long-answer state must therefore end
    // with the cap, or the short answer below would be swallowed.
    EXPECT_FALSE(framer.longAnswer());
    EXPECT_EQ(framer.Feed("a 03 OK01x"), std::vector<std::string>{"a 03 OK01x"});
}

TEST(AckFramer, AnswerAcrossTheCapIsKept) {
    CAckFramer framer;
    // Leaves room for four characters below the cap. The answer has ten, so it crosses the cap by
    // six, and cutting the text off at the limit would lose its end.
    std::string junk(CAckFramer::kMaxPending - 4, '7');
    EXPECT_TRUE(framer.Feed(junk).empty());
    EXPECT_EQ(framer.Feed("a 01 OK01x"), std::vector<std::string>{"a 01 OK01x"});
}

}  // namespace
