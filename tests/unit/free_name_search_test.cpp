/*
 * Drives chooseCandidate through its Sequential, Random and Serial modes against
 * FakeSystemServices, which records every name looked up. SearchFixture turns a pattern text,
 * start and end texts and a serial into a SearchRequest. The fake's answer settings decide which
 * names count as taken: everyHostAnswers, hostsThatAnswer, hostsWithoutAnswer and the resolver
 * failure switches. The tests check several things: how start and end become a range under 32-bit
 * wrapping, that random draws are distinct and bounded, that unusable names are refused before any
 * lookup, that lookups are retried with doubling pauses within one shared patience, and how the
 * onProbe and isReserved hooks are called.
 */
#include "naming/free_name_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_system_services.h"
#include "os/raised_error.h"

namespace vorlane {
namespace {

using testing::FakeSystemServices;
using Kind = SearchOutcome::Kind;

// A fake whose network is up, as it is inside the pattern stage.
struct SearchFixture {
    FakeSystemServices fake;
    // The seed is fixed so each fixture starts from the same state; the name-rule test reseeds it
    // to try fifty different sequences.
    RandomEngine engine{2024};

    // Tests that need the missing-network case switch this off after construction.
    SearchFixture() { fake.networkStarted = true; }

    // Each call builds a fresh request, so start, end and serial default to empty texts and 0
    // unless given. A faulty pattern makes this call throw RaisedError, as FaultyPatternTest
    // checks.
    SearchOutcome search(SearchMode mode, const std::string& name, const std::string& start = "",
                         const std::string& end = "", std::uint32_t serial = 0) {
        SearchRequest request;
        request.mode = mode;
        request.pattern = makeNamePattern(name);
        request.startText = start;
        request.endText = end;
        request.serial = serial;
        return chooseCandidate(fake, engine, request);
    }

    // These are the names in the order the fake was asked about them, so the tests can compare
    // them against ascending lists.
    std::vector<std::string> probes() const { return fake.probedNames(); }
};

// Both ends are inclusive, and a first above the last gives an empty list, which is what
// emptyRange relies on.
std::vector<std::string> namesFrom(std::int64_t first, std::int64_t last) {
    std::vector<std::string> names;
    for (std::int64_t n = first; n <= last; ++n) names.push_back("pc" + std::to_string(n));
    return names;
}

// The number in a name "pc<number>".
std::int64_t numberIn(const std::string& name) {
    // Skipping the two letters "pc" leaves the number, and stoll reads a leading minus, so "pc-5"
    // gives -5.
    return std::stoll(name.substr(2));
}

// --- Sequential mode: the range -------------------------------------------

struct RangeCase {
    std::string start;
    std::string end;
    std::int64_t first;
    std::int64_t last;
};

// A range with no number in it: nothing is probed.
RangeCase emptyRange(std::string start, std::string end) {
    // With first 0 and last -1, namesFrom returns nothing.
    return {std::move(start), std::move(end), 0, -1};
}

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << "start=[" << c.start << "] end=[" << c.end << "]";
}

class SequentialRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Because every host answers, no name is free: the search walks the whole range and ends with
// NoFreeName, so the probe list shows the full range it derived.
TEST_P(SequentialRangeTest, ProbesEveryNumberOfTheRangeInAscendingOrder) {
    SearchFixture f;
    f.fake.everyHostAnswers = true;
    const SearchOutcome outcome =
        f.search(SearchMode::Sequential, "pc?d", GetParam().start, GetParam().end);
    EXPECT_EQ(outcome.kind, Kind::NoFreeName);
    EXPECT_EQ(f.probes(), namesFrom(GetParam().first, GetParam().last));
}

// These are the 32-bit signed limits. The Wrapping cases expect start and end arithmetic to wrap
// at these values.
constexpr std::int64_t kMax = 2147483647;
constexpr std::int64_t kMin = -2147483648LL;

// "$10" and "0x1F" are both read as hexadecimal, which gives 16..31. An empty start and end both
// read as 0, and since the end is not above the start, the range becomes 0..255.
INSTANTIATE_TEST_SUITE_P(Plain, SequentialRangeTest,
                         ::testing::Values(RangeCase{"", "", 0, 255}, RangeCase{"10", "11", 10, 11},
                                           RangeCase{"$10", "0x1F", 16, 31},
                                           RangeCase{"5", "6", 5, 6}, RangeCase{"0", "1", 0, 1}));

// An end that is not above the start makes the range the 256 numbers from it.
INSTANTIATE_TEST_SUITE_P(EndNotAboveStart, SequentialRangeTest,
                         ::testing::Values(RangeCase{"10", "10", 10, 265},
                                           RangeCase{"10", "5", 10, 265},
                                           RangeCase{"100", "-100", 100, 355},
                                           RangeCase{"-5", "-5", -5, 250},
                                           RangeCase{"", "abc", 0, 255}));

// The missing end counts as 0, which is above a negative start.
INSTANTIATE_TEST_SUITE_P(NegativeStart, SequentialRangeTest,
                         ::testing::Values(RangeCase{"-5", "", -5, 0},
                                           RangeCase{"$FFFFFFFF", "", -1, 0},
                                           RangeCase{"-3", "x", -3, 0}));

// A start that cannot be read counts as 0. That includes text, a value one past kMax, and a number
// with a blank before or after it. The missing end is then also 0, so the range is 0..255.
INSTANTIATE_TEST_SUITE_P(UnreadableStart, SequentialRangeTest,
                         ::testing::Values(RangeCase{"abc", "", 0, 255},
                                           RangeCase{"2147483648", "", 0, 255},
                                           RangeCase{"7 ", "", 0, 255},
                                           RangeCase{"\t7", "", 0, 255}));

// Worked: 2147483393 + 255 = 2147483648, one past kMax, wraps negative and leaves nothing.
// -2147483648 with the end 2147483647 gives a difference of 4294967295, which wraps to -1; that is
// not above zero, so the range becomes the 256 numbers from the start.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, SequentialRangeTest,
    ::testing::Values(
        // start + 255 wraps below the start: no candidate at all.
        emptyRange("2147483647", ""), emptyRange("2147483393", ""),
        // The last start whose range still fits ends exactly at the largest number.
        RangeCase{"2147483392", "", kMax - 255, kMax},
        // end - start wraps to -1.
        RangeCase{"-2147483648", "2147483647", kMin, kMin + 255},
        // A difference of exactly 2147483648 wraps to the smallest number.
        RangeCase{"-2147483648", "", kMin, kMin + 255}, RangeCase{"-10", "2147483647", -10, 245},
        // end - start wraps to a positive number but the end stays below.
        emptyRange("2147483647", "-10")));

// The pattern "?.3d" pads to three digits. pc010 and pc011 answer, so pc012 is the first free
// name. The search stops there, and pc013 through pc020 are never looked up.
TEST(SequentialSearchTest, StopsAtTheFirstFreeNameAndGivesItAsProbed) {
    SearchFixture f;
    f.fake.hostsThatAnswer = {"pc010", "pc011", "pc013"};
    const SearchOutcome outcome = f.search(SearchMode::Sequential, "pc?.3d", "10", "20");
    EXPECT_EQ(outcome.kind, Kind::Found);
    EXPECT_EQ(outcome.name, "pc012");
    EXPECT_EQ(f.probes(), (std::vector<std::string>{"pc010", "pc011", "pc012"}));
}

// Only four lookups are made over a range of more than two thousand million numbers, because the
// search ends at the first free name.
TEST(SequentialSearchTest, AHugeRangeIsScannedOnlyUntilAFreeName) {
    SearchFixture f;
    f.fake.hostsThatAnswer = {"pc0", "pc1", "pc2"};
    const SearchOutcome outcome = f.search(SearchMode::Sequential, "pc?d", "0", "2147483647");
    EXPECT_EQ(outcome.name, "pc3");
    EXPECT_EQ(f.probes(), namesFrom(0, 3));
}

// Without the network, the first candidate, pc40 from start 40, cannot be judged. The outcome is
// CannotTell with the system's text for a lookup made before WSAStartup, not NoFreeName.
TEST(SequentialSearchTest, WithoutANetworkNoNameIsFree) {
    SearchFixture f;
    f.fake.networkStarted = false;
    const SearchOutcome outcome = f.search(SearchMode::Sequential, "pc?d", "40");
    EXPECT_EQ(outcome.kind, Kind::CannotTell);
    EXPECT_EQ(outcome.name, "pc40");
    EXPECT_EQ(outcome.reason,
              "Either the application has not called WSAStartup, or WSAStartup failed");
}

// --- Random mode -------------------------------------------------------------

struct RandomCase {
    std::string end;
    std::size_t probes;  // with every name taken
    // The inclusive range that every drawn number must fall in.
    std::int64_t lowest;
    std::int64_t highest;
};

void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << "end=[" << c.end << "]";
}

class RandomSearchTest : public ::testing::TestWithParam<RandomCase> {};

// The start text "100" is passed but ignored. Numbers are drawn distinct from below the end bound,
// and the drawing stops when the numbers run out or after 1024 draws.
TEST_P(RandomSearchTest, DrawsDistinctNumbersBelowTheBoundUntilTheyRunOutOrTheLimit) {
    SearchFixture f;
    f.fake.everyHostAnswers = true;
    // start= is not read in this mode.
    const SearchOutcome outcome = f.search(SearchMode::Random, "pc?d", "100", GetParam().end);
    EXPECT_EQ(outcome.kind, Kind::NoFreeName);
    const std::vector<std::string> probes = f.probes();
    EXPECT_EQ(probes.size(), GetParam().probes);
    // The set has the vector's size only if no number was drawn twice.
    EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()).size(), probes.size());
    for (const std::string& name : probes) {
        EXPECT_GE(numberIn(name), GetParam().lowest) << name;
        EXPECT_LE(numberIn(name), GetParam().highest) << name;
    }
}

// End "3" draws all of 0..2. End "0" still draws the single number 0. "1025" stops at the limit of
// 1024. An empty or unreadable end draws from 0..kMax-1. "-1" draws across the whole signed range.
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSearchTest,
    ::testing::Values(RandomCase{"3", 3, 0, 2}, RandomCase{"1", 1, 0, 0}, RandomCase{"0", 1, 0, 0},
                      RandomCase{"1024", 1024, 0, 1023}, RandomCase{"1025", 1024, 0, 1024},
                      RandomCase{"", 1024, 0, kMax - 1}, RandomCase{"abc", 1024, 0, kMax - 1},
                      RandomCase{"-1", 1024, kMin, kMax}));

// With the bound -1, draws include negative numbers but never -1 itself.
TEST(RandomSearchTest, ANegativeBoundReachesNegativeNumbersButNeverTheBoundItself) {
    SearchFixture f;
    f.fake.everyHostAnswers = true;
    f.search(SearchMode::Random, "pc?d", "", "-1");
    bool sawNegative = false;
    for (const std::string& name : f.probes()) {
        EXPECT_NE(name, "pc-1");
        sawNegative = sawNegative || numberIn(name) < 0;
    }
    EXPECT_TRUE(sawNegative);
}

// pc0 through pc3 answer and the bound 5 leaves only pc4 free. The draws come in random order, but
// the search stops at the first free draw, so pc4 is the last probe.
TEST(RandomSearchTest, TheFirstFreeDrawIsTheCandidate) {
    SearchFixture f;
    f.fake.hostsThatAnswer = {"pc0", "pc1", "pc2", "pc3"};
    const SearchOutcome outcome = f.search(SearchMode::Random, "pc?d", "", "5");
    EXPECT_EQ(outcome.kind, Kind::Found);
    EXPECT_EQ(outcome.name, "pc4");
    ASSERT_FALSE(f.probes().empty());
    EXPECT_EQ(f.probes().back(), "pc4");
}

// --- Serial mode -------------------------------------------------------------

TEST(SerialSearchTest, ExpandsTheSerialAsASignedNumberWithoutAProbe) {
    // Serial mode only expands the serial, and start "5" and end "9" are ignored. With ?d the
    // serial reads as signed, so 0x80000000 gives -2147483648 and 0xFFFFFFFB gives -5. ?u keeps it
    // unsigned, ?x prints upper-case hexadecimal, and ?.8x pads to eight digits.
    const struct {
        const char* name;
        std::uint32_t serial;
        const char* expected;
    } cases[] = {
        {"pc?d", 0, "pc0"},           {"pc?d", 0x80000000, "pc-2147483648"},
        {"pc?d", 0xFFFFFFFB, "pc-5"}, {"pc?x", 0x3E9A07C4, "pc3E9A07C4"},
        {"?.8x", 0x1A2B, "00001A2B"}, {"pc?u", 0xFFFFFFFF, "pc4294967295"},
    };
    for (const auto& c : cases) {
        SearchFixture f;
        f.fake.everyHostAnswers = true;
        const SearchOutcome outcome = f.search(SearchMode::Serial, c.name, "5", "9", c.serial);
        EXPECT_EQ(outcome.kind, Kind::Found);
        EXPECT_EQ(outcome.name, c.expected);
        // The fake records no call at all, not even a lookup, even though every host would answer.
        EXPECT_TRUE(f.fake.calls.empty());
    }
}

// --- The length limit and faulty patterns --------------------------------------

TEST(NameRuleTest, ACandidateTheSystemWouldRefuseIsNeverProbed) {
    const std::string stem = "abcdefghijklm";  // 13 characters
    using Names = std::vector<std::string>;
    // Each row gives the first candidate built and why it was refused. Over 15 characters is
    // TooLong: stem plus "no0" makes 16, and pc plus 15 digits makes 17. A name of digits only is
    // AllDigits. '_' and the blanks that "?5d" pads with are BadCharacter.
    const struct {
        SearchMode mode;
        std::string name;
        std::string start;
        std::string end;
        std::uint32_t serial;
        Kind kind;
        std::string candidate;
        NameFault fault;
        Names probes;
    } cases[] = {
        {SearchMode::Serial,
         stem + "?.2d",
         "",
         "",
         7,
         Kind::Found,
         stem + "07",
         NameFault::None,
         {}},
        {SearchMode::Serial,
         "pc?.15d",
         "",
         "",
         5,
         Kind::NameRefused,
         "pc000000000000005",
         NameFault::TooLong,
         {}},
        {SearchMode::Serial, "?d", "", "", 5, Kind::NameRefused, "5", NameFault::AllDigits, {}},
        {SearchMode::Sequential,
         stem + "?d",
         "98",
         "",
         0,
         Kind::Found,
         stem + "98",
         NameFault::None,
         {stem + "98"}},
        // Nothing the range gives passes: the first candidate says why.
        {SearchMode::Sequential,
         stem + "no?d",
         "",
         "",
         0,
         Kind::NameRefused,
         stem + "no0",
         NameFault::TooLong,
         {}},
        {SearchMode::Sequential,
         "pc_?d",
         "",
         "",
         0,
         Kind::NameRefused,
         "pc_0",
         NameFault::BadCharacter,
         {}},
        {SearchMode::Sequential,
         "?d",
         "5",
         "",
         0,
         Kind::NameRefused,
         "5",
         NameFault::AllDigits,
         {}},
        {SearchMode::Sequential,
         "pc?5d",
         "",
         "",
         0,
         Kind::NameRefused,
         "pc    0",
         NameFault::BadCharacter,
         {}},
        // Two thousand million numbers, none of them usable: told at once.
        {SearchMode::Sequential,
         "pc_?d",
         "0",
         "2000000000",
         0,
         Kind::NameRefused,
         "pc_0",
         NameFault::BadCharacter,
         {}},
        {SearchMode::Random,
         stem + "xy?d",
         "",
         "",
         0,
         Kind::NameRefused,
         stem + "xy0",
         NameFault::TooLong,
         {}},
        {SearchMode::Random, "?d", "", "", 0, Kind::NameRefused, "0", NameFault::AllDigits, {}},
        // Digits alone are refused, a hexadecimal letter makes a name.
        {SearchMode::Sequential, "?x", "", "", 0, Kind::Found, "A", NameFault::None, {"A"}},
        {SearchMode::Random, "?x", "", "11", 0, Kind::Found, "A", NameFault::None, {"A"}},
    };
    // No host answers in a fresh fixture, so the first usable candidate is free, and a refusal is
    // reached without any lookup.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " start=" + c.start + " end=" + c.end);
        SearchFixture f;
        const SearchOutcome outcome = f.search(c.mode, c.name, c.start, c.end, c.serial);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.name, c.candidate);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_EQ(f.probes(), c.probes);
    }
}

// From 100 up to 300 every name has 16 characters and is skipped without a lookup. Both usable
// names answer, so the outcome is NoFreeName rather than NameRefused.
TEST(NameRuleTest, UnusableNumbersAreSkippedAndTheUsableOnesStillSearched) {
    // 98 and 99 give names of 15 characters, 100 on of 16.
    const std::string stem = "abcdefghijklm";
    SearchFixture taken;
    taken.fake.everyHostAnswers = true;
    const SearchOutcome outcome = taken.search(SearchMode::Sequential, stem + "?d", "98", "300");
    EXPECT_EQ(outcome.kind, Kind::NoFreeName);
    EXPECT_EQ(taken.probes(), (std::vector<std::string>{stem + "98", stem + "99"}));

    // Random mode draws among the usable numbers only: with half of the
    // bound's numbers too long, every run finds a name.
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        // A fresh fixture each time, so no host answers and the first usable draw is free.
        SearchFixture f;
        f.engine.seed(seed);
        // Twelve letters plus up to three digits stays within 15, so 0..999 are usable out of the
        // bound's 0..1999. One probe in every run means no unusable number was ever drawn and
        // looked up.
        const SearchOutcome drawn = f.search(SearchMode::Random, "abcdefghijkl?d", "", "2000");
        EXPECT_EQ(drawn.kind, Kind::Found) << seed;
        EXPECT_LE(drawn.name.size(), 15u) << seed;
        EXPECT_EQ(f.probes().size(), 1u) << seed;
    }
}

// "?s" is not a number conversion and "?d?d" has two placeholders. In every mode each one throws
// with the fake's call list still empty.
TEST(FaultyPatternTest, RaisesAtTheFirstExpansionBeforeAnyProbe) {
    for (const SearchMode mode : {SearchMode::Sequential, SearchMode::Random, SearchMode::Serial}) {
        for (const char* name : {"pc?s", "pc?d?d"}) {
            SearchFixture f;
            EXPECT_THROW(f.search(mode, name), RaisedError) << name;
            EXPECT_TRUE(f.fake.calls.empty()) << name;
        }
    }
}

// --- A resolver that cannot tell ------------------------------------------------

// Only "no such name" makes a candidate free: one the resolver cannot tell
// about ends the search in every probing mode, after the run's patience,
// and no later candidate is probed.
TEST(CannotTellTest, ACandidateTheResolverCannotTellAboutEndsTheSearch) {
    // pc0 never gets a clear answer. More than two probes, all of them pc0, shows it was asked
    // repeatedly and that pc1 was never reached. In Random mode the end "1" leaves pc0 as the only
    // number that can be drawn.
    const struct {
        SearchMode mode;
        std::string end;
    } cases[] = {{SearchMode::Sequential, ""}, {SearchMode::Random, "1"}};
    for (const auto& c : cases) {
        SearchFixture f;
        f.fake.hostsWithoutAnswer = {"pc0", "pc1"};
        f.fake.resolverFailure = "Name server failure";
        const SearchOutcome outcome = f.search(c.mode, "pc?d", "", c.end);
        EXPECT_EQ(outcome.kind, Kind::CannotTell);
        EXPECT_EQ(outcome.name, "pc0");
        EXPECT_EQ(outcome.reason, "Name server failure");
        EXPECT_EQ(f.fake.clock, kResolverPatienceMilliseconds);
        const std::vector<std::string> probes = f.probes();
        EXPECT_GT(probes.size(), 2U);
        EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
                  std::set<std::string>{"pc0"});
    }
}

// Asked again with a pause that doubles up to the longest, and never past
// the bound: the pauses start at these times on the system's clock.
TEST(CannotTellTest, TheLookupIsAskedAgainWithGrowingPausesUntilTheBound) {
    SearchFixture f;
    f.fake.resolverDown = true;
    // The lookups are called directly here. onWait runs before each pause and gets the name and
    // the resolver's reason.
    PatientLookup lookups(f.fake);
    std::vector<std::uint64_t> waits;
    lookups.onWait = [&](const std::string& name, const std::string& reason) {
        EXPECT_EQ(name, "pc0");
        EXPECT_EQ(reason, "Temporary failure in name resolution");
        waits.push_back(f.fake.clock);
    };
    EXPECT_EQ(lookups.lookUpName("pc0").answer, NameAnswer::CannotTell);
    // The pauses double from 250: 250, 500, 1000, 2000, then 4000 each time. They start at 0, 250,
    // 750, 1750 and 3750, then every 4000 up to 27750. The last pause is cut to 2250 so the clock
    // stops at 30000, which gives eleven waits and twelve lookups.
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{0, 250, 750, 1750, 3750, 7750, 11750, 15750, 19750,
                                                 23750, 27750}));
    EXPECT_EQ(f.fake.clock, 30000U);
    EXPECT_EQ(f.probes().size(), 12U);

    // The patience is the run's: once spent, a later name gets one lookup.
    waits.clear();
    // The patience is already spent, so this name gets a single lookup with no wait, and the clock
    // stays at 30000.
    EXPECT_EQ(lookups.lookUpOwnName("pc1").answer, NameAnswer::CannotTell);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(f.fake.clock, 30000U);
}

// Three lookups fail before one answers, so the pauses total 250 + 500 + 1000 = 1750 ms. When pc0
// is taken, pc1 is answered without any further wait, so the clock shows the same total.
TEST(CannotTellTest, AResolverThatAnswersInTimeGivesItsAnswer) {
    for (const bool taken : {false, true}) {
        SearchFixture f;
        f.fake.lookupsWithoutAnswer = 3;
        if (taken) f.fake.hostsThatAnswer = {"pc0"};
        const SearchOutcome outcome = f.search(SearchMode::Sequential, "pc?d");
        EXPECT_EQ(outcome.kind, Kind::Found);
        EXPECT_EQ(outcome.name, taken ? "pc1" : "pc0");
        EXPECT_EQ(f.fake.clock, 250U + 500U + 1000U);
    }
}

// --- What the caller can hook in ----------------------------------------------

TEST(SearchHooksTest, EveryProbedCandidateIsToldWithItsAnswer) {
    SearchFixture f;
    f.fake.hostsThatAnswer = {"pc0", "pc1"};
    std::vector<std::pair<std::string, bool>> told;
    SearchRequest request;
    request.pattern = makeNamePattern("pc?d");
    // The hook gets every probed name with its NameLookup. An OtherAddress answer marks the name
    // as taken, so the free pc2 is reported with false.
    request.onProbe = [&told](const std::string& name, const NameLookup& lookup) {
        told.emplace_back(name, lookup.answer == NameAnswer::OtherAddress);
    };
    EXPECT_EQ(chooseCandidate(f.fake, f.engine, request).name, "pc2");
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{
                        {"pc0", true}, {"pc1", true}, {"pc2", false}}));
}

TEST(SearchHooksTest, AReservedNameIsTakenWithoutALookup) {
    SearchFixture f;
    SearchRequest request;
    request.pattern = makeNamePattern("pc?d");
    // A reserved name counts as taken before any lookup, so the fake only ever hears about pc1.
    request.isReserved = [](const std::string& name) { return name == "pc0"; };
    EXPECT_EQ(chooseCandidate(f.fake, f.engine, request).name, "pc1");
    EXPECT_EQ(f.probes(), (std::vector<std::string>{"pc1"}));
}

}  // namespace
}  // namespace vorlane
