/*
 * Tests the retry rules for SQL work. worthRetrying sorts a status, its SQLSTATE plus message,
 * into faults that may pass and final ones, and connectionMayBeLost says which faults need a new
 * connection. Backoff draws waits under a ceiling that doubles after each failure, within a bound
 * counted from the first failure, and succeeded resets the ceiling. retryTimingFrom reads that
 * bound from a text of whole seconds.
 */
#include "identity/sql_retry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>

namespace vorlane {
namespace {

// Within 08001 and HY000 the message decides, so the same state can be retried or final. For class
// 42 the state decides, whatever the words.
TEST(SqlRetryTest, OnlyFaultsThatMayPassAreTriedAgain) {
    const struct {
        const char* state;
        const char* message;
        bool retried;
    } cases[] = {
        // Refused for load, by a server starting, stopping or failing over.
        {"08001",
         "connection to server at \"127.0.0.1\", port 5432 failed: FATAL: sorry, too "
         "many clients already",
         true},
        {"08001", "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused",
         true},
        {"08001", "connection to server ... failed: FATAL: the database system is starting up",
         true},
        {"08001", "could not connect to server: No such file or directory", true},
        {"08S01", "Could not send Query(connection dead)", true},
        {"08006", "", true},
        {"08004", "", true},
        {"53300", "sorry, too many clients already", true},
        {"57P01", "terminating connection due to administrator command", true},
        {"57P02", "", true},
        {"57P03", "the database system is shutting down", true},
        {"40001", "could not serialize access due to concurrent update", true},
        {"40P01", "deadlock detected", true},
        {"25006", "cannot execute INSERT in a read-only transaction", true},
        {"HY000", "server closed the connection unexpectedly", true},
        {"HY000", "database is locked (5)", true},
        // Who connects, or what they may do: final, whatever the driver's state.
        {"08001",
         "connection to server at \"127.0.0.1\", port 5432 failed: FATAL: password "
         "authentication failed for user \"fleet\"",
         false},
        {"08001", "connection to server ... failed: FATAL: no pg_hba.conf entry for host", false},
        {"08001", "connection to server ... failed: FATAL: database \"names\" does not exist",
         false},
        {"28P01", "password authentication failed", false},
        {"28000", "", false},
        {"42501", "ERROR: permission denied for table vorlane_names", false},
        {"42P01", "ERROR: relation \"vorlane_names\" does not exist", false},
        {"42703", "the database system is starting up", false},  // class 42 whatever the words
        {"23505", "duplicate key value violates unique constraint", false},
        {"HY000", "UNIQUE constraint failed: vorlane_names.folded_name (19)", false},
        {"01000", "[unixODBC][Driver Manager]Can't open lib 'No Such Driver'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.message);
        EXPECT_EQ(worthRetrying({c.state, c.message}), c.retried);
    }
    // A serialization failure and a locked SQLite database leave the connection usable; an
    // administrator's termination may not.
    EXPECT_FALSE(connectionMayBeLost({"40001", ""}));
    EXPECT_FALSE(connectionMayBeLost({"HY000", "database is locked (5)"}));
    EXPECT_TRUE(connectionMayBeLost({"57P01", ""}));
}

TEST(SqlRetryTest, WaitsAreDrawnUnderADoublingCeilingAndEndAtTheBound) {
    // A bound of 10000 ms, a first ceiling of 100 and a longest of 1600, so ceilings run 100, 200,
    // 400, 800, 1600, 1600 and so on.
    const RetryTiming timing{10000, 100, 1600};
    Backoff backoff(timing, 7);
    std::uint64_t now = 5000;  // the first failure's time starts the bound
    std::uint64_t ceiling = timing.first;
    std::set<std::uint32_t> seen;
    int waits = 0;
    // nextWait returns nothing once the bound is reached; each wait stays under its ceiling and
    // never ends past 5000 + 10000.
    while (const std::optional<std::uint32_t> wait = backoff.nextWait(now)) {
        EXPECT_LE(*wait, ceiling) << "wait " << waits;
        EXPECT_LE(now + *wait, 5000 + timing.bound);
        seen.insert(*wait);
        now += *wait;
        ceiling = std::min<std::uint64_t>(ceiling * 2, timing.longest);
        ++waits;
    }
    // The final wait is cut short so that it lands on 15000 exactly.
    EXPECT_EQ(now, 5000 + timing.bound);  // the last wait ends at the bound, no later
    EXPECT_GT(waits, 10);
    EXPECT_GT(seen.size(), 5u);  // spread, not one step

    // A success brings the shortest ceiling back; the bound still counts
    // from the first failure.
    Backoff again(timing, 7);
    // Eight failures at time 0 fix the bound's end at 10000 and raise the ceiling to 1600. After
    // succeeded, a wait at 9000 is at most 100, and at 10000 none is left.
    for (int i = 0; i < 8; ++i) again.nextWait(0);
    again.succeeded();
    EXPECT_LE(again.nextWait(9000).value(), timing.first);
    EXPECT_EQ(again.nextWait(10000), std::nullopt);
}

TEST(SqlRetryTest, TheBoundComesFromWholeSecondsOrStaysAMinute) {
    // An empty text keeps the default minute; "5" gives 5000 ms.
    EXPECT_EQ(retryTimingFrom("").bound, 60000u);
    EXPECT_EQ(retryTimingFrom("5").bound, 5000u);
    // A bound of zero means no waiting at all, as the last check shows.
    EXPECT_EQ(retryTimingFrom("0").bound, 0u);
    // A sign, a suffix, a leading space, a fraction or an overflowing number all fall back to the
    // minute rather than failing.
    for (const char* bad : {"-1", "5s", " 5", "1.5", "99999999999999999999"}) {
        EXPECT_EQ(retryTimingFrom(bad).bound, 60000u) << bad;
    }
    Backoff none(retryTimingFrom("0"), 1);
    EXPECT_EQ(none.nextWait(123), std::nullopt);
}

}  // namespace
}  // namespace vorlane
