/*
 * Tests two helpers that work on text split into parts fed one at a time. PiecesMatcher compares
 * the bytes of a list of pieces against parts given to matchNext, where the parts may be cut at
 * different places than the pieces; atEnd tells whether every byte of the pieces has been matched.
 * StartThenRest takes parts that must begin with a fixed start and adds the bytes after that start
 * to a caller's string, up to a limit. Both keep a position between calls, so each case builds a
 * new one.
 */
#include "os/text_pieces.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vorlane {
namespace {

using Views = std::vector<std::string_view>;

TEST(PiecesMatcherTest, MatchesPartsThatCutThePiecesAnywhere) {
    // The pieces spell "abcdef", 6 bytes in all. The empty piece checks that a zero-length piece
    // does not stop a part from matching across it.
    const Views pieces{"ab", "", "cde", "f"};
    const struct {
        const char* what;
        Views parts;
        bool matched;  // every part matched
        bool atEnd;    // and nothing of the pieces is left
    } cases[] = {
        {"the same cuts", {"ab", "cde", "f"}, true, true},
        {"other cuts", {"a", "bcd", "", "ef"}, true, true},
        {"one part", {"abcdef"}, true, true},
        {"a part short", {"abcde"}, true, false},
        {"a byte more", {"abcdefg"}, false, false},
        {"a byte other", {"abcdeF"}, false, false},
        {"a difference across a cut", {"abX"}, false, false},
        {"nothing", {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PiecesMatcher matcher(pieces);
        bool matched = true;
        // Once a part fails, the rest are not fed, so matched reports the first failure.
        for (const std::string_view part : c.parts) matched = matched && matcher.matchNext(part);
        EXPECT_EQ(matched, c.matched);
        // atEnd only counts after every part matched. For example, "abcde" matches but leaves "f",
        // so atEnd is false.
        EXPECT_EQ(matched && matcher.atEnd(), c.atEnd);
    }
    EXPECT_EQ(totalSize(pieces), 6u);
}

TEST(PiecesMatcherTest, NoPiecesOrOnlyEmptyOnesAreAtTheEndAtOnce) {
    // Both lists hold zero bytes, so an empty part matches, the matcher is already at the end, and
    // any further byte fails.
    for (const Views& pieces : {Views{}, Views{"", ""}}) {
        PiecesMatcher matcher(pieces);
        EXPECT_TRUE(matcher.matchNext(""));
        EXPECT_TRUE(matcher.atEnd());
        EXPECT_FALSE(matcher.matchNext("x"));
    }
}

TEST(StartThenRestTest, TakesTheStartInAnyPartsAndKeepsWhatFollows) {
    const struct {
        const char* what;
        Views parts;
        bool taken;       // every part taken
        bool startTaken;  // and all of the start was there
        std::string rest;
    } cases[] = {
        {"the start alone", {"abc"}, true, true, ""},
        {"a part across the end of the start", {"ab", "cde", "f"}, true, true, "def"},
        {"the start short", {"ab"}, true, false, ""},
        {"a byte other", {"abX"}, false, false, ""},
        {"a byte other across a cut", {"a", "Xcd"}, false, false, ""},
        {"up to the limit", {"abcdefg"}, true, true, "defg"},
        {"past the limit", {"abcd", "efgh"}, false, true, "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rest;
        // The limit of 7 covers the start and the rest together. "abcdefg" fits exactly and leaves
        // "defg". With "abcd" then "efgh", the second part would make 8 bytes, so it is refused
        // whole and rest keeps only "d".
        StartThenRest taker("abc", 7, &rest);
        bool taken = true;
        for (const std::string_view part : c.parts) taken = taken && taker.take(part);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(taker.startTaken(), c.startTaken);
        EXPECT_EQ(rest, c.rest);
    }
}

}  // namespace
}  // namespace vorlane
