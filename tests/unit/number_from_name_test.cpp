#include "naming/number_from_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_system_services.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;

// Every number read back from a name expands to that name again, and the
// number the name was made of is among them.
TEST(NumberFromNameTest, ReadsBackWhatEveryDirectiveWrites) {
    const char* const patterns[] = {
        "lab?d",   "lab?5d",        "lab?-5d-", "lab?.3d", "lab?.20d", "?d-lab",
        "lab?u",   "lab?.4u",       "lab?x",    "lab?.6X", "?x?0:d",   "lab?d1",
        "l??ab?d", "lab-?.2d-?0:x", "?.2d?.2d", "LAB?D",
    };
    const std::int32_t numbers[] = {
        0,        1,   9,    10,    15, 16,  99,         100,
        200,      255, 4095, 65535, -1, -10, 2147483647, -2147483647 - 1,
        123456789};
    FakeSystemServices fake;
    for (const char* text : patterns) {
        const NamePattern pattern = makeNamePattern(text);
        for (const std::int32_t number : numbers) {
            std::string name;
            try {
                name = expandPattern(fake, pattern, number);
            } catch (...) {
                continue;  // "?.2d?.2d": a second directive finds no argument
            }
            SCOPED_TRACE(std::string(text) + " " + std::to_string(number) + " " + name);
            const NumbersForName found = numbersForName(fake, pattern, name);
            ASSERT_FALSE(found.anyNumber);
            EXPECT_NE(std::find(found.numbers.begin(), found.numbers.end(), number),
                      found.numbers.end());
            for (const std::int32_t back : found.numbers) {
                EXPECT_EQ(expandPattern(fake, pattern, back), name);
            }
        }
    }
}

TEST(NumberFromNameTest, NamesThePatternDoesNotGiveHaveNoNumber) {
    const struct {
        const char* pattern;
        const char* name;
        std::vector<std::int32_t> numbers;
    } cases[] = {
        {"lab?d", "LAB17", {17}},    // another case
        {"lab?x", "labff", {255}},   // hexadecimal in lowercase
        {"lab?d", "lab017", {}},     // zeros the directive does not write
        {"lab?.3d", "lab17", {}},    // fewer than the precision's digits
        {"lab?d", "lab", {}},        // no number
        {"lab?d", "pc17", {}},       // other fixed text
        {"lab?d-x", "lab17-y", {}},  // other text after the number
        {"lab?u", "lab-1", {}},      // a sign unsigned does not write
        {"lab?u", "lab4294967295", {-1}},
        {"lab?d", "lab2147483648", {}},  // past 32 bits
        {"lab?d1", "lab11", {1}},        // the fixed "1" after the number is not read as it
        {"lab?x", "lab1g", {}},
        {"lab?q", "lab1", {}},  // no such directive: the search reports it
        {"lab?*:d", "lab0", {0}},
        {"lab?*:d", "lab01", {}},  // 1 as the index leaves "d" no argument
    };
    FakeSystemServices fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        const NumbersForName found = numbersForName(fake, makeNamePattern(c.pattern), c.name);
        EXPECT_FALSE(found.anyNumber);
        EXPECT_EQ(found.numbers, c.numbers);
    }
}

TEST(NumberFromNameTest, APatternWithoutADirectiveGivesItsNameForAnyNumber) {
    FakeSystemServices fake;
    EXPECT_TRUE(numbersForName(fake, makeNamePattern("kiosk"), "KIOSK").anyNumber);
    EXPECT_TRUE(numbersForName(fake, makeNamePattern("100??"), "100%").anyNumber);
    EXPECT_FALSE(numbersForName(fake, makeNamePattern("kiosk"), "kiosk2").anyNumber);
}

}  // namespace
}  // namespace vorlane
