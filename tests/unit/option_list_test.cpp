/*
 * Checks OptionList, which is built from a text-rules object and a list of argument strings,
 * through its three queries. value(key) returns the text after the first '=' of the first entry
 * whose key matches ignoring case. hasFlag(flag) matches a whole entry ignoring case. count()
 * counts every entry, whatever it holds. Each test builds a fresh FakeTextRules before the list,
 * because the list takes the rules as its first argument.
 */
#include "app/option_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_text_rules.h"

namespace vorlane {
namespace {

using testing::FakeTextRules;

struct ValueCase {
    std::vector<std::string> entries;
    std::string key;
    std::string expected;
};

// Wraps each entry in brackets so that an empty entry, or one with spaces, stays visible in a
// failure message; for example {"", " /w"} prints "[][ /w]".
void printEntries(const std::vector<std::string>& entries, std::ostream* os) {
    for (const std::string& entry : entries) *os << "[" << entry << "]";
}

// gtest finds this PrintTo by argument-dependent lookup and uses it to describe a failing
// parameter, which gives a readable line in place of the struct's raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    printEntries(c.entries, os);
    *os << " value(" << c.key << ")";
}

class OptionValueTest : public ::testing::TestWithParam<ValueCase> {};

// An expected empty string covers two outcomes: no matching entry, and a match whose value is
// empty. In the case {"name=", "name=pc?d"}, value() cannot tell these apart.
TEST_P(OptionValueTest, FirstEntryWhoseKeyMatchesGivesTheTextAfterItsFirstEquals) {
    FakeTextRules rules;
    const OptionList options(rules, GetParam().entries);
    EXPECT_EQ(options.value(GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionValueTest,
    ::testing::Values(ValueCase{{}, "name", ""}, ValueCase{{"name=pc?d"}, "name", "pc?d"},
                      ValueCase{{"NAME=pc?d"}, "name", "pc?d"},
                      ValueCase{{"name=pc?d"}, "NaMe", "pc?d"},
                      ValueCase{{"name=a=b"}, "name", "a=b"},
                      // The first match wins even when empty, hiding a later one.
                      ValueCase{{"name=", "name=pc?d"}, "name", ""},
                      ValueCase{{"name=one", "name=two"}, "name", "one"},
                      // Only the text before the first "=" is the key, compared whole.
                      ValueCase{{"names=pc", "nam=pc", "name"}, "name", ""},
                      ValueCase{{"name =pc"}, "name", ""},
                      ValueCase{{"=pc", "hello", "/w", "name=x"}, "name", "x"},
                      ValueCase{{"file=db.txt", "start=5"}, "name", ""},
                      ValueCase{{"file=C:\\dir\\names.txt"}, "file", "C:\\dir\\names.txt"},
                      // Values are kept as received: no trimming.
                      ValueCase{{"name= pc "}, "name", " pc "}));

struct FlagCase {
    std::vector<std::string> entries;
    std::string flag;
    bool expected;
};

// Prints the entries and the flag being asked for, in the same bracketed form as the value cases.
void PrintTo(const FlagCase& c, std::ostream* os) {
    printEntries(c.entries, os);
    *os << " hasFlag(" << c.flag << ")";
}

class OptionFlagTest : public ::testing::TestWithParam<FlagCase> {};

// Only equality of the whole entry counts, so "/re" does not match "/r", and neither "/w=1" nor "
// /w" matches "/w".
TEST_P(OptionFlagTest, AWholeEntryMatchesIgnoringCase) {
    FakeTextRules rules;
    const OptionList options(rules, GetParam().entries);
    EXPECT_EQ(options.hasFlag(GetParam().flag), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionFlagTest,
    ::testing::Values(FlagCase{{}, "/w", false}, FlagCase{{"/re"}, "/re", true},
                      FlagCase{{"/re"}, "/r", false}, FlagCase{{"/r"}, "/re", false},
                      FlagCase{{"/W"}, "/w", true}, FlagCase{{"/RE"}, "/re", true},
                      FlagCase{{"name=pc?d", "x", "/d"}, "/d", true},
                      FlagCase{{"/w=1"}, "/w", false}, FlagCase{{" /w"}, "/w", false},
                      FlagCase{{"w"}, "/w", false}));

// count() also includes entries that are neither key=value pairs nor flags, so these four inputs,
// one of them an empty string, give 4.
TEST(OptionListTest, CountsEveryEntryWhetherItMeansAnythingOrNot) {
    FakeTextRules rules;
    EXPECT_EQ(OptionList(rules, {}).count(), 0u);
    EXPECT_EQ(OptionList(rules, {"hello", "name=pc?d", "", "/x"}).count(), 4u);
}

}  // namespace
}  // namespace vorlane
