/*
 * Checks checkDatabaseText by turning each finding into the "Line N: ..." text the console shows
 * and comparing those lines, with the fault count, against expected outcomes. Repeated keys and
 * names held by several keys are matched case-blind, and each repeat points back to the first line
 * that had it. Lines that are not KEY=NAME entries are reported but not counted as faults. A long
 * file checks that CR, LF and CR LF each end a line. The last test covers the stale-entry cutoff
 * and the order in which stale entries come out.
 */
#include "identity/database_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_text_rules.h"
#include "identity/utc_time.h"

namespace vorlane {
namespace {

using Lines = std::vector<std::string>;

// The check's findings as the console shows them, and its fault count.
struct Outcome {
    // One text per finding, in the order checkDatabaseText gives them.
    Lines lines;
    // Notices add a line above but nothing to this count, as the case of lines that are not
    // entries shows.
    std::uint64_t faults = 0;
    // The defaulted comparison lets EXPECT_EQ compare the lines and the count together, so a
    // missing finding and a wrong count both fail.
    bool operator==(const Outcome&) const = default;
};

// Runs the check with fake text rules and computerNameFault as the judge of each name.
Outcome check(const std::string& text) {
    testing::FakeTextRules rules;
    const DatabaseCheck found = checkDatabaseText(
        rules, text, [](std::string_view name) { return computerNameFault(name, false); });
    // The count is copied as the check gives it; the lines are built below.
    Outcome outcome{{}, found.faults};
    for (const CheckFinding& finding : found.findings) {
        outcome.lines.push_back("Line " + std::to_string(finding.line) + ": " +
                                describeFinding(finding, "line"));
    }
    return outcome;
}

// gtest finds this PrintTo through argument-dependent lookup and uses it to print an Outcome in
// failure messages: the fault count, then one finding per line.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.faults << " faults";
    for (const std::string& line : outcome.lines) *out << "\n  " << line;
}

TEST(DatabaseCheckTest, FindsEachKindOfFaultOnItsLine) {
    const struct {
        const char* what;
        std::string text;
        Outcome expected;
    } cases[] = {
        {"a clean file, with an empty line and a key waiting for a name",
         "00001A2B=lab07\r\nFFFFFFFF=lab08\r\n\r\n3E9A07C4=\r\n",
         {{}, 0}},
        {"an empty file", "", {{}, 0}},
        {"lines that are not entries are notices",
         "# lab\nvolume keys\n00001A2B=lab07",
         {{"Line 1: not a KEY=NAME line", "Line 2: not a KEY=NAME line"}, 0}},
        {"a key given again, case-blind",
         "00001A2B=lab07\r\nFFFFFFFF=lab08\r\n00001a2b=lab09\r\n00001A2B=lab10\r\n",
         {{"Line 3: the key 00001a2b is given again (first on line 1)",
           "Line 4: the key 00001A2B is given again (first on line 1)"},
          2}},
        {"one line twice is a key given again, not a shared name",
         "00001A2B=lab07\n00001A2B=lab07\n",
         {{"Line 2: the key 00001A2B is given again (first on line 1)"}, 1}},
        {"a name held by three keys, case-blind",
         "00001A2B=lab07\nFFFFFFFF=LAB07\n3E9A07C4=Lab07\n",
         {{"Line 2: the name LAB07 is also held by 00001A2B on line 1",
           "Line 3: the name Lab07 is also held by 00001A2B on line 1"},
          2}},
        {"names the system refuses, with the refused pattern's reasons",
         "00000001=lab_07\n00000002=1234\n00000003=-lab\n00000004=averyveryverylongname\n",
         {{"Line 1: the name \"lab_07\" is not a valid computer name: it may hold only letters, "
           "digits and -",
           "Line 2: the name \"1234\" is not a valid computer name: it is all digits",
           "Line 3: the name \"-lab\" is not a valid computer name: it may not begin or end with -",
           "Line 4: the name \"averyveryverylongname\" is longer than 15 characters"},
          4}},
        {"keys no machine can have",
         "=lab01\nTo be filled by O.E.M.=lab02\n 00001A2B=lab03\n00000000=lab04\n"
         "00000000-0000-0000-0000-000000000000=lab05\n03000200-0400-0500-0006-000700080009=lab06\n"
         "02:00:00:00:00:01=lab07\n01:00:5E:00:00:01=lab08\nab\x01=lab09\n",
         {{"Line 1: the key \"\" cannot be a machine's key: it is empty",
           "Line 2: the key \"To be filled by O.E.M.\" cannot be a machine's key: it is a "
           "placeholder",
           "Line 3: the key \" 00001A2B\" cannot be a machine's key: it has blanks at an end",
           "Line 4: the key \"00000000\" cannot be a machine's key: it is a placeholder",
           "Line 5: the key \"00000000-0000-0000-0000-000000000000\" cannot be a machine's key: it "
           "is a placeholder UUID",
           "Line 6: the key \"03000200-0400-0500-0006-000700080009\" cannot be a machine's key: it "
           "is a placeholder UUID",
           "Line 7: the key \"02:00:00:00:00:01\" cannot be a machine's key: it is no adapter's "
           "own address (zero, multicast or locally administered)",
           "Line 8: the key \"01:00:5E:00:00:01\" cannot be a machine's key: it is no adapter's "
           "own address (zero, multicast or locally administered)",
           "Line 9: the key \"ab\\x01\" cannot be a machine's key: it holds a control byte"},
          9}},
        {"keys of every kind a machine can have",
         "00001A2B=a1\nCZC1234XYZ=a2\n4C4C4544-0042-3510-8052-B4C04F4B4E32=a3\n"
         "00:1A:2B:3C:4D:5E=a4\nfc:ff:ff:ff:ff:fe=a5\n",
         {{}, 0}},
        {"several findings on one line, and breaks of every kind",
         "00001A2B=lab07\rFFFFFFFF=x_y\r\n00001A2B=LAB07\n",
         {{"Line 2: the name \"x_y\" is not a valid computer name: it may hold only letters, "
           "digits "
           "and -",
           "Line 3: the key 00001A2B is given again (first on line 1)"},
          2}},
    };
    // Each case is checked on its own, with its description in any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.text), c.expected);
    }
}

TEST(DatabaseCheckTest, FindsTheOneRepeatAmongManyLines) {
    // Lines ended by LF and CR in turn; the last one's key repeats the
    // first's, and its name the one before.
    std::string text;
    for (int n = 0; n < 5000; ++n) {
        // 0x10000000 is 268435456, so line n+1 holds the decimal key 268435456+n and the name lab
        // followed by n. Each n that divides by 3 ends its line with a lone CR.
        text += std::to_string(0x10000000 + n) + "=lab" + std::to_string(n) + (n % 3 ? "\n" : "\r");
    }
    text += "268435456=LAB4999\n";
    const Outcome outcome = check(text);
    EXPECT_EQ(outcome.lines,
              (Lines{"Line 5001: the key 268435456 is given again (first on line 1)",
                     "Line 5001: the name LAB4999 is also held by 268440455 on line 5000"}));
}

TEST(DatabaseCheckTest, StaleEntriesAreThoseSeenAtOrBeforeTheCutoffOldestFirst) {
    using namespace std::chrono;
    // Noon UTC on 2024-03-01.
    const sys_seconds now = sys_days{2024y / March / 1} + 12h;
    const struct {
        int days;
        std::string cutoff;
    } cutoffs[] = {
        {0, "2024-03-01T12:00:00Z"},
        {1, "2024-02-29T12:00:00Z"},  // a leap day
        {90, "2023-12-02T12:00:00Z"},
        {366, "2023-03-01T12:00:00Z"},
    };
    // staleCutoff steps back whole days and gives the time as YYYY-MM-DDTHH:MM:SSZ. One day back
    // lands on 29 February. 366 days back reach 2023-03-01 because the span holds 29 February
    // 2024.
    for (const auto& c : cutoffs) EXPECT_EQ(staleCutoff(now, c.days), c.cutoff) << c.days;

    // Each entry gives a key, a name, the time it was reserved and the time it was last seen,
    // empty when never.
    const std::vector<EntryTimes> entries = {
        {"A", "lab1", "2023-01-01T00:00:00Z", "2023-12-02T12:00:00Z"},  // just 90 days
        {"B", "lab2", "2023-01-01T00:00:00Z", "2023-12-02T12:00:01Z"},  // a second less
        {"C", "lab3", "2023-06-01T00:00:00Z", ""},                      // never seen
        {"D", "lab4", "2023-12-02T12:00:01Z", ""},                      // reserved since
        {"E", "lab5", "2020-01-01T00:00:00Z", "2023-06-01T00:00:00Z"},  // as old as C
    };
    std::vector<std::string> keys;
    // The cutoff is 2023-12-02T12:00:00Z. A is stale at exactly the cutoff, and B, a second later,
    // is not. C, never seen, goes by its reserve time and is flagged neverSeen. D was reserved
    // after the cutoff.
    for (const StaleEntry& stale : staleEntries(entries, staleCutoff(now, 90))) {
        keys.push_back(stale.entry.key + (stale.neverSeen ? " never" : ""));
    }
    // C and E share 2023-06-01 and C comes first. A, the newest stale entry, comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"C never", "E", "A"}));
}

}  // namespace
}  // namespace vorlane
