/*
 * Checks computerNameFault, which finds what is wrong with a computer name, and refusalReason,
 * which turns that fault into the reason printed on the refusal line. The second argument says
 * whether a hyphen at either end is allowed: false refuses it, and the trace marks such cases as
 * Linux.
 */
#include "os/name_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlane {
namespace {

// Each fault with the reason its refusal line gives; the lines are the
// program's output, byte for byte.
TEST(NameRuleTest, FaultsANameAndGivesTheRefusalsReason) {
    // Fifteen characters pass and sixteen fail, and an all-digit name of sixteen is reported
    // TooLong rather than AllDigits. A byte outside ASCII, such as 0xE4, is a bad character, and
    // NameFault::None has an empty reason.
    const struct {
        std::string name;
        bool hyphenAtEnds;
        NameFault fault;
        std::string reason;
    } cases[] = {
        {"pc-07", false, NameFault::None, ""},
        {"abcdefghijklmno", false, NameFault::None, ""},
        {"-pc-", true, NameFault::None, ""},
        {"", true, NameFault::Empty, "is not a valid computer name: it is empty"},
        {"abcdefghijklmnop", true, NameFault::TooLong, "is longer than 15 characters"},
        {"1234567890123456", true, NameFault::TooLong, "is longer than 15 characters"},
        {"pc_1", true, NameFault::BadCharacter,
         "is not a valid computer name: it may hold only letters, digits and -"},
        {"pc\xE4", true, NameFault::BadCharacter,
         "is not a valid computer name: it may hold only letters, digits and -"},
        {"0815", true, NameFault::AllDigits, "is not a valid computer name: it is all digits"},
        {"-pc", false, NameFault::HyphenAtEnd,
         "is not a valid computer name: it may not begin or end with -"},
        {"pc-", false, NameFault::HyphenAtEnd,
         "is not a valid computer name: it may not begin or end with -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name) + (c.hyphenAtEnds ? "" : " (Linux)"));
        const NameFault fault = computerNameFault(c.name, c.hyphenAtEnds);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(refusalReason(fault), c.reason);
    }
}

}  // namespace
}  // namespace vorlane
