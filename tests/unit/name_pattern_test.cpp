/*
 * Checks how a name= value becomes a computer name: makeNamePattern turns the typed text into a
 * pattern, with "?" and "%" both as directive signs, and expandPattern fills its directives from
 * the one number it is given, consulting the text rules passed in. Parameterized suites pair each
 * pattern and number with the expected name or with the exact message of the conversion error
 * raised. conversionErrorOf is the shared path for every failing case: it catches the RaisedError
 * and checks its kind. The last suites cover where a quoted directive is cut in double-byte text,
 * and how an overlong expansion is cut at kExpansionKeepLimit while later errors still surface.
 */
#include "naming/name_pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "fake_text_rules.h"
#include "os/raised_error.h"

namespace vorlane {
namespace {

// Number for cases where the number is never read, or where it cannot change the outcome.
constexpr std::int32_t kAny = 7;

// Patterns are written as typed in name=, so "?" is the directive sign.
struct ExpansionCase {
    std::string nameValue;
    // The only argument the directives can reach; an index or star that points past it finds none.
    std::int32_t number;
    std::string expected;
};

// gtest calls this to print a parameter, so a failing case is reported by its pattern and number.
void PrintTo(const ExpansionCase& c, std::ostream* os) {
    *os << "name=" << c.nameValue << " number=" << c.number;
}

class ExpansionTest : public ::testing::TestWithParam<ExpansionCase> {
protected:
    testing::FakeTextRules rules;
};

TEST_P(ExpansionTest, WritesExpectedName) {
    const ExpansionCase& c = GetParam();
    EXPECT_EQ(expandPattern(rules, makeNamePattern(c.nameValue), c.number), c.expected);
}

// ?u and ?x read the number as 32 unsigned bits, so -1 gives 4294967295 and FFFFFFFF and -5 gives
// FFFFFFFB; hex digits come out upper case after both ?x and ?X.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ExpansionTest,
    ::testing::Values(ExpansionCase{"client?d", 7, "client7"}, ExpansionCase{"?d", 0, "0"},
                      ExpansionCase{"pc?d", -5, "pc-5"},
                      ExpansionCase{"?d", -2147483648, "-2147483648"},
                      ExpansionCase{"?D", 2147483647, "2147483647"},
                      ExpansionCase{"?u", -1, "4294967295"}, ExpansionCase{"?U", 12, "12"},
                      ExpansionCase{"pc?x", -5, "pcFFFFFFFB"}, ExpansionCase{"?x", -1, "FFFFFFFF"},
                      ExpansionCase{"?X", 255, "FF"}, ExpansionCase{"?x", 0, "0"}));

// Precision pads the digits with zeros after the sign (-5 at .3 gives -005) and is ignored from 16
// up and when the number already has that many digits. Width pads with spaces, on the right after
// "-", and a leading 0 is no zero flag: ?08d gives seven spaces and 5. The cut runs work out as
// 4294967301 = 2^32 + 5 and 4294967299 = 2^32 + 3.
INSTANTIATE_TEST_SUITE_P(
    PrecisionAndWidth, ExpansionTest,
    ::testing::Values(ExpansionCase{"pc?.3d", 5, "pc005"}, ExpansionCase{"pc?.3d", -5, "pc-005"},
                      ExpansionCase{"pc?.8x", 11259375, "pc00ABCDEF"},
                      ExpansionCase{"?.15d", 42, "000000000000042"},
                      ExpansionCase{"?.15d", -1, "-000000000000001"},
                      ExpansionCase{"?.16d", 42, "42"}, ExpansionCase{"?.2d", 12345, "12345"},
                      ExpansionCase{"?.d", 0, "0"}, ExpansionCase{"?5d", 42, "   42"},
                      ExpansionCase{"?-5d", 42, "42   "}, ExpansionCase{"?08d", 5, "       5"},
                      ExpansionCase{"?2d", 12345, "12345"}, ExpansionCase{"?6.3d", -5, "  -005"},
                      ExpansionCase{"?-6.3x", 10, "00A   "},
                      // Digit runs keep only their low 32 bits.
                      ExpansionCase{"?4294967301d", 42, "   42"},
                      ExpansionCase{"?.4294967299d", 42, "042"},
                      ExpansionCase{"?4294967296:d", 42, "42"}));

// An index before ":" picks the argument; a "-" before the index does not left-align, as ?-0:5d
// shows, only one after it does. ?*:d takes the number itself as the index, so 0 points back at
// the number.
INSTANTIATE_TEST_SUITE_P(IndexesAndStars, ExpansionTest,
                         ::testing::Values(ExpansionCase{"?:d", 5, "5"},
                                           ExpansionCase{"pc?d-?0:d", 3, "pc3-3"},
                                           ExpansionCase{"?-0:5d", 7, "    7"},
                                           ExpansionCase{"?0:-5d", 7, "7    "},
                                           ExpansionCase{"?*:d", 0, "0"},
                                           // Past the argument a "*" is 0, so this
                                           // index points back at the number.
                                           ExpansionCase{"?d-?*:d", 3, "3-3"}));

INSTANTIATE_TEST_SUITE_P(
    PercentSignsAndUnfinishedDirectives, ExpansionTest,
    ::testing::Values(ExpansionCase{"lab??", kAny, "lab%"}, ExpansionCase{"??d", kAny, "%d"},
                      // A "%" typed in name= is a directive sign as well.
                      ExpansionCase{"pc%d", 3, "pc3"}, ExpansionCase{"50%?", kAny, "50%"},
                      ExpansionCase{"pc?", kAny, "pc"}, ExpansionCase{"pc?5", kAny, "pc"},
                      ExpansionCase{"pc?-", kAny, "pc"}, ExpansionCase{"pc?.", kAny, "pc"},
                      ExpansionCase{"pc?0:", kAny, "pc"}, ExpansionCase{"pc?*", kAny, "pc"},
                      // An unfinished directive is dropped even when it could
                      // find no argument.
                      ExpansionCase{"pc?d-?3.", 1, "pc1-"}, ExpansionCase{"", kAny, ""}));

struct FailureCase {
    std::string nameValue;
    std::int32_t number;
    // The whole text error.what() must give.
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << "name=" << c.nameValue << " number=" << c.number;
}

std::string noArgument(const std::string& directive) {
    return "No argument for format '" + directive + "'";
}

// The directive is quoted with "%" whichever sign was typed.
std::string invalidFormat(const std::string& directive) {
    return "Format '" + directive + "' invalid or incompatible with argument";
}

// Runs the expansion and returns the message of the conversion error it
// raised; fails the test when it raises nothing or something else.
std::string conversionErrorOf(TextRules& rules, const std::string& nameValue, std::int32_t number) {
    try {
        const std::string name = expandPattern(rules, makeNamePattern(nameValue), number);
        ADD_FAILURE() << "expanded to \"" << name << "\" instead of failing";
    } catch (const RaisedError& error) {
        // Checked in the catch, so a RaisedError of another kind fails even when its message
        // matches.
        EXPECT_EQ(error.kind(), ErrorKind::EConvertError);
        return error.what();
    }
    // Reached only after ADD_FAILURE; the empty message then also fails the comparison with the
    // expected text.
    return {};
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {
protected:
    testing::FakeTextRules rules;
};

TEST_P(FailureTest, RaisesConversionError) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(conversionErrorOf(rules, c.nameValue, c.number), c.message);
}

// The quote runs from the sign through the first character that cannot continue the directive:
// "?+d" quotes "%+", "?--5d" quotes "%--" and "?5*d" quotes "%5*". It is cut to 31 characters,
// which is why forty 9s quote as "%" and thirty of them.
INSTANTIATE_TEST_SUITE_P(InvalidFormat, FailureTest,
                         ::testing::Values(FailureCase{"pc?s", kAny, invalidFormat("%s")},
                                           FailureCase{"?e", kAny, invalidFormat("%e")},
                                           FailureCase{"?+d", kAny, invalidFormat("%+")},
                                           FailureCase{"?--5d", kAny, invalidFormat("%--")},
                                           FailureCase{"?5*d", kAny, invalidFormat("%5*")},
                                           FailureCase{"? d", kAny, invalidFormat("% ")},
                                           FailureCase{"?0:-3.2q", kAny, invalidFormat("%0:-3.2q")},
                                           FailureCase{"?" + std::string(40, '9') + "s", kAny,
                                                       invalidFormat("%" + std::string(30, '9'))}));

// "pc?d?d": the first ?d takes the only argument, so the second has none. In "?*d" the star takes
// the number as width, leaving none for d. With ?*:d the number becomes the index, and neither 1
// nor -1 names an argument.
INSTANTIATE_TEST_SUITE_P(NoArgument, FailureTest,
                         ::testing::Values(FailureCase{"pc?d?d", kAny, noArgument("%d")},
                                           FailureCase{"pc?d?s", kAny, noArgument("%s")},
                                           FailureCase{"pc?1:d", kAny, noArgument("%1:d")},
                                           FailureCase{"pc?*d", kAny, noArgument("%*d")},
                                           FailureCase{"pc?.*d", kAny, noArgument("%.*d")},
                                           FailureCase{"?*5d", kAny, noArgument("%*5")},
                                           FailureCase{"?*:d", 1, noArgument("%*:d")},
                                           FailureCase{"?*:d", -1, noArgument("%*:d")}));

struct LeadByteCase {
    std::string nameValue;
    // Bytes FakeTextRules takes as the first byte of a double-byte character.
    std::set<unsigned char> leadBytes;
    std::string directive;
};

void PrintTo(const LeadByteCase& c, std::ostream* os) {
    *os << "name=" << c.nameValue;
}

class LeadByteTest : public ::testing::TestWithParam<LeadByteCase> {};

// The quoted directive never ends in the first half of a double-byte
// character, whether or not it was cut to 31 characters.
TEST_P(LeadByteTest, QuotedDirectiveDropsTrailingLeadByte) {
    const LeadByteCase& c = GetParam();
    testing::FakeTextRules rules;
    // Set before expanding, since the cut of the quoted directive depends on them.
    rules.leadBytes = c.leadBytes;
    EXPECT_EQ(conversionErrorOf(rules, c.nameValue, kAny), invalidFormat(c.directive));
}

// A sign, these 29 digits and one more byte make 31, the length a quoted directive is cut to.
const std::string kDigits29(29, '1');

// With "1" as a lead byte, bytes are paired from the start. "%2" and 29 ones leave the 29th one
// unpaired, so it is dropped and 28 remain. "%" and 30 ones form 15 whole pairs and keep them all.
INSTANTIATE_TEST_SUITE_P(
    DoubleByteText, LeadByteTest,
    ::testing::Values(
        // A double-byte character as the type: only its first byte belongs
        // to the directive.
        LeadByteCase{"pc?\x81\x40", {0x81}, "%"}, LeadByteCase{"pc?\x81\x40", {}, "%\x81"},
        LeadByteCase{"?" + kDigits29 + "\x81\x40", {0x81}, "%" + kDigits29},
        // A byte that may begin a character but ends one is no first byte.
        LeadByteCase{"?2" + kDigits29 + "s", {'1'}, "%2" + std::string(28, '1')},
        LeadByteCase{"?" + kDigits29 + "1s", {'1'}, "%" + kDigits29 + "1"}));

// An overlong expansion is cut, not refused, and must stay cheap.
TEST(ExpansionLimitTest, KeepsOnlyTheFirstCharacters) {
    testing::FakeTextRules rules;
    const std::string literal(100, 'a');
    EXPECT_EQ(expandPattern(rules, makeNamePattern(literal), kAny),
              literal.substr(0, kExpansionKeepLimit));
    // A width of 4000000000 stays below 2^32 and so is kept whole; the result is cut to
    // kExpansionKeepLimit spaces, and the right-aligned 5 falls past the limit.
    EXPECT_EQ(expandPattern(rules, makeNamePattern("?4000000000d"), 5),
              std::string(kExpansionKeepLimit, ' '));
    EXPECT_EQ(expandPattern(rules, makeNamePattern("?-4000000000d"), 5),
              "5" + std::string(kExpansionKeepLimit - 1, ' '));
    // ?60d gives 59 spaces and 5, and the second directive's right-aligned spaces fill the rest,
    // which the expected text puts at four.
    EXPECT_EQ(expandPattern(rules, makeNamePattern("?60d?0:4000000000d"), 5),
              std::string(59, ' ') + "5" + std::string(4, ' '));
}

TEST(ExpansionLimitTest, ErrorsAfterTheLimitAreStillRaised) {
    testing::FakeTextRules rules;
    // The first directive alone reaches the limit, yet the second ?d is still read and finds no
    // argument.
    EXPECT_EQ(conversionErrorOf(rules, "?4000000000d?d", kAny), noArgument("%d"));
    EXPECT_EQ(conversionErrorOf(rules, std::string(100, 'a') + "?0:4000000000s", kAny),
              invalidFormat("%0:4000000000s"));
}

}  // namespace
}  // namespace vorlane
