// The SQL store against a real database: SQLite through unixODBC's driver
// manager and the SQLite ODBC driver, a file of the test's own; the faults of
// a server under load put in between by a connection that fails on cue.
#include "identity/sql_name_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

#include "os/raised_error.h"

namespace vorlane {
namespace {

using Outcome = Claim::Outcome;

// The clock the store waits by, moved by its waits alone.
class StepClock final : public WaitClock {
public:
    // Each wait moves the clock forward by its exact length and never sleeps. now therefore ends
    // as the total time the store spent waiting.
    void sleepMilliseconds(std::uint32_t milliseconds) override { now += milliseconds; }
    std::uint64_t tickMilliseconds() override { return now; }
    std::uint64_t now = 0;
};

// A fault to put in a statement: its status, and whether the statement
// reaches the database first (an answer lost on the way back).
struct Fault {
    // The text a statement must begin with for this fault to apply, such as "SELECT" or "INSERT".
    std::string statementStart;
    SqlStatus status;
    // When true, the real statement runs first and its result is thrown away. The database then
    // holds the change, yet the store sees a failure.
    bool afterRunning = false;
};

// A real connection whose statements fail as the faults say, each fault
// once, in order.
class FlakyConnection final : public SqlConnection {
public:
    // faults is held by reference, so a test can refill the fixture's faults_ after the store has
    // opened its connections.
    FlakyConnection(std::unique_ptr<SqlConnection> real, std::deque<Fault>& faults)
        : real_(std::move(real)), faults_(faults) {}

    SqlStatus execute(std::string_view statement,
                      std::initializer_list<std::string_view> parameters, SqlRows* rows) override {
        // Only the front fault is checked. A statement that doesn't match goes straight to the
        // database and leaves the fault for a later statement, so faults fire strictly in order.
        if (faults_.empty() || !statement.starts_with(faults_.front().statementStart)) {
            return real_->execute(statement, parameters, rows);
        }
        const Fault fault = faults_.front();
        faults_.pop_front();
        // The real status is ignored; the store sees only the fault's status.
        if (fault.afterRunning) real_->execute(statement, parameters, rows);
        return fault.status;
    }

private:
    std::unique_ptr<SqlConnection> real_;
    std::deque<Fault>& faults_;
};

// State 08001 with a load message; the store waits this refusal out (see
// RefusalsThatMayPassAreWaitedOutOverNewConnections).
const SqlStatus kTooMany{"08001", "connection to server failed: FATAL: sorry, too many clients"};
// A connection lost mid-statement; the store treats it as needing a new connection.
const SqlStatus kLost{"08S01", "server closed the connection unexpectedly"};

class SqlNameStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // One database file per test, named after the test, so tests never share rows.
        path_ = std::filesystem::temp_directory_path() /
                ("vorlane-" + std::string(test->name()) + ".sqlite");
        // The file is removed before the test as well as after, so rows from an earlier run of the
        // same test can't carry over.
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string connectionString() const { return "Driver=SQLite3;Database=" + path_.string(); }

    // Default retry timing, whose bound is a minute:
    // FinalRefusalsEndAtOnceAndPassingOnesAtTheBound expects exactly 60000 ms of waiting.
    std::unique_ptr<SqlNameStore> open() {
        return SqlNameStore::connect(connectionString(), kLongestName, true, clock_,
                                     Backoff(RetryTiming{}, 1));
    }

    // A store whose connections are refused with each of refusals in turn
    // before one is made, and whose statements meet faults_.
    std::unique_ptr<SqlNameStore> openFlaky(std::deque<SqlStatus> refusals) {
        // refusals is captured by value and the lambda is mutable, so this connector drains its
        // own copy one call at a time. Every call, refused or not, counts in connects_.
        auto connector = [this, refusals](SqlStatus* status) mutable {
            ++connects_;
            std::unique_ptr<SqlConnection> made;
            if (!refusals.empty()) {
                *status = refusals.front();
                refusals.pop_front();
            } else if (auto real = connectOdbc(connectionString(), status)) {
                // Every made connection wraps a real one and shares the fixture's faults_.
                made = std::make_unique<FlakyConnection>(std::move(real), faults_);
            }
            return made;
        };
        return std::make_unique<SqlNameStore>(connector, kLongestName, true, clock_,
                                              Backoff(RetryTiming{}, 1));
    }

    // Reads a key's rows through a separate connection, as "name/folded_name;" per row, to show
    // what the table holds beyond what the store reports.
    std::string rows(std::string_view key) {
        SqlStatus status;
        SqlRows found;
        auto connection = connectOdbc(connectionString(), &status);
        status = connection->execute(
            "SELECT name || '/' || folded_name FROM vorlane_names WHERE machine_key = ?", {key},
            &found);
        std::string text;
        for (const auto& row : found.rows) text += row.front() + ";";
        return text;
    }

    // Runs statements on the database by a connection of the test's own.
    void execute(std::string_view statement) {
        SqlStatus status;
        auto connection = connectOdbc(connectionString(), &status);
        // A fatal assertion in a helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(connection) << status.message;
        status = connection->execute(statement, {});
        ASSERT_TRUE(status.ok()) << describeSqlFailure(status);
    }

    // The name length the store demands of its columns. RefusesATableWhoseColumnsAreTooShort shows
    // a five-character column reported as needing 15.
    static constexpr std::size_t kLongestName = 15;
    std::filesystem::path path_;
    StepClock clock_;
    std::deque<Fault> faults_;
    int connects_ = 0;
};

TEST_F(SqlNameStoreTest, ReservesLooksUpAndWithdrawsThroughTheTableItCreates) {
    auto store = open();
    EXPECT_EQ(store->lookup("00001A2B"), std::nullopt);

    Claim first = store->reserve("00001A2B", "Lab07");
    EXPECT_EQ(first.outcome, Outcome::Reserved) << first.message;
    EXPECT_EQ(store->lookup("00001A2B"), "Lab07");

    // Another machine: the name in any case is taken; a second machine can
    // see it from its own connection.
    auto other = open();
    EXPECT_EQ(other->lookup("3E9A07C4"), std::nullopt);
    // Names compare without case: 00001A2B holds "Lab07", so "LAB07" belongs to another key for
    // 3E9A07C4 but not for 00001A2B itself.
    EXPECT_TRUE(other->givesNameToAnotherKey("LAB07", "3E9A07C4"));
    EXPECT_FALSE(other->givesNameToAnotherKey("lab07", "00001A2B"));
    EXPECT_EQ(other->reserve("3E9A07C4", "lab07").outcome, Outcome::TakenByOther);

    // The same machine again, as by a second run: its own name comes back.
    Claim again = other->reserve("00001A2B", "lab08");
    EXPECT_EQ(again.outcome, Outcome::KeyHasName);
    EXPECT_EQ(again.name, "Lab07");

    store->withdraw("00001A2B", "Lab07");
    EXPECT_EQ(other->lookup("00001A2B"), std::nullopt);
    // After the withdrawal the name is free, so the other machine's claim now succeeds.
    EXPECT_EQ(other->reserve("3E9A07C4", "lab07").outcome, Outcome::Reserved);
}

TEST_F(SqlNameStoreTest, ValuesAreBoundNeverPartOfTheStatement) {
    auto store = open();
    // Quote and comment text in the value; it comes back unchanged and the table survives.
    const std::string name = "x'); DROP TABLE vorlane_names; --";
    EXPECT_EQ(store->lookup("00001A2B"), std::nullopt);
    EXPECT_EQ(store->reserve("00001A2B", name).outcome, Outcome::Reserved);
    // A fresh store on a new connection, so the name is read back from the database.
    EXPECT_EQ(open()->lookup("00001A2B"), name);
}

TEST_F(SqlNameStoreTest, RefusesATableWhoseColumnsAreTooShort) {
    execute(
        "CREATE TABLE vorlane_names (machine_key VARCHAR(64) NOT NULL PRIMARY KEY, "
        "name VARCHAR(5) NOT NULL, folded_name VARCHAR(5) NOT NULL UNIQUE, "
        "assigned_at CHAR(20) NOT NULL)");
    // open() succeeds; the widths are checked only when the first statement runs.
    auto store = open();
    try {
        store->lookup("00001A2B");
        FAIL() << "no error";
    } catch (const RaisedError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::EDatabaseError);
        EXPECT_STREQ(error.what(),
                     "The column name of vorlane_names holds 5 characters; it needs 15");
    }
}

TEST_F(SqlNameStoreTest, AConnectionThatFailsTellsTheStateAndNeverThePassword) {
    try {
        // In ODBC braces ";" is part of the value and "}}" stands for "}", so the password here is
        // "se;cr}et".
        SqlNameStore::connect("Driver=No Such Driver;UID=me;PWD={se;cr}}et}", kLongestName, true,
                              clock_, Backoff(RetryTiming{}, 1));
        FAIL() << "no error";
    } catch (const RaisedError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.kind(), ErrorKind::EDatabaseError);
        // unixODBC's only record here is a note of class 01.
        EXPECT_EQ(message.rfind("SQLSTATE 01000: ", 0), 0u) << message;
        EXPECT_NE(message.find("'No Such Driver'"), std::string::npos) << message;
        EXPECT_EQ(message.find("se;cr}et"), std::string::npos) << message;
    }
}

TEST_F(SqlNameStoreTest, AnOlderTableGainsLastSeenAndReadsWhole) {
    execute(
        "CREATE TABLE vorlane_names (machine_key VARCHAR(64) NOT NULL, name VARCHAR(63) NOT "
        "NULL, folded_name VARCHAR(63) NOT NULL, assigned_at CHAR(20) NOT NULL, "
        "CONSTRAINT vorlane_names_machine PRIMARY KEY (machine_key), "
        "CONSTRAINT vorlane_names_folded UNIQUE (folded_name))");
    execute(
        "INSERT INTO vorlane_names VALUES ('FFFFFFFF', 'pc9', 'pc9', '2026-01-01T00:00:00Z'), "
        "('00001A2B', 'Lab07', 'lab07', '2026-02-01T00:00:00Z')");
    auto store = open();

    // Before the column: the rows without times seen.
    std::vector<EntryTimes> times;
    // Rows come back sorted by key, each as "key=name\r\n"; times follows the same order.
    EXPECT_EQ(store->readAll(&times), "00001A2B=Lab07\r\nFFFFFFFF=pc9\r\n");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].reserved, "2026-02-01T00:00:00Z");
    EXPECT_EQ(times[0].lastSeen, "");

    EXPECT_EQ(store->lookup("00001A2B"), "Lab07");
    // markSeen writes into the last-seen column the store has added to the older table.
    EXPECT_EQ(store->markSeen("00001A2B"), std::nullopt);
    store->readAll(&times);
    // Twenty characters, the same width as the CHAR(20) assigned_at times.
    EXPECT_EQ(times[0].lastSeen.size(), 20u) << times[0].lastSeen;
    EXPECT_EQ(times[1].lastSeen, "");

    // release returns the name it removed, and nothing once the row is gone.
    EXPECT_EQ(store->release("00001A2B"), "Lab07");
    EXPECT_EQ(store->release("00001A2B"), std::nullopt);
    EXPECT_EQ(store->readAll(&times), "FFFFFFFF=pc9\r\n");
}

TEST_F(SqlNameStoreTest, AnEmptyNameIsFilledInByAClaimAndEmptiedByAWithdrawal) {
    execute(kCreateNameTable);
    execute("INSERT INTO vorlane_names (machine_key, name, folded_name, assigned_at) "
            "VALUES ('00001A2B', '', 'blank', '2026-01-01T00:00:00Z')");
    auto store = open();
    // An empty name is a value, so lookup gives "" rather than nullopt.
    EXPECT_EQ(store->lookup("00001A2B"), "");
    EXPECT_EQ(store->reserve("00001A2B", "Lab07").outcome, Outcome::Reserved);
    EXPECT_EQ(rows("00001A2B"), "Lab07/lab07;");
    store->withdraw("00001A2B", "Lab07");
    // The withdrawal leaves the row in place with its name emptied, as it was before the claim.
    EXPECT_EQ(rows("00001A2B"), "/blank;");

    // Another machine holds the name: the row stays empty.
    execute("INSERT INTO vorlane_names (machine_key, name, folded_name, assigned_at) "
            "VALUES ('3E9A07C4', 'pc1', 'pc1', '2026-01-01T00:00:00Z')");
    EXPECT_EQ(store->lookup("00001A2B"), "");
    // "PC1" folds to pc1, which 3E9A07C4 holds, so the claim fails and the empty row is untouched.
    EXPECT_EQ(store->reserve("00001A2B", "PC1").outcome, Outcome::TakenByOther);
    EXPECT_EQ(rows("00001A2B"), "/blank;");
}

TEST_F(SqlNameStoreTest, RefusalsThatMayPassAreWaitedOutOverNewConnections) {
    auto store = openFlaky({kTooMany, kTooMany, {"57P03", "the database system is starting up"}});
    faults_ = {{"SELECT", kLost}, {"SELECT", {"40P01", "deadlock detected"}}};
    // The two SELECT faults hit the same lookup one after the other, and it still ends with its
    // answer.
    EXPECT_EQ(store->lookup("00001A2B"), std::nullopt);
    // Three refused, the one made, and one after the lost connection; the
    // deadlock kept its connection.
    EXPECT_EQ(connects_, 5);
    // Waits happened, and they ended before the default one-minute bound.
    EXPECT_GT(clock_.now, 0u);
    EXPECT_LT(clock_.now, 60000u);
}

TEST_F(SqlNameStoreTest, AClaimWhoseAnswerWasLostFindsItsOwnRow) {
    auto store = openFlaky({});
    // This lookup makes the first connection before any fault is set, so connects_ is 1 here.
    EXPECT_EQ(store->lookup("00001A2B"), std::nullopt);
    faults_ = {{"INSERT", kLost, true}};
    // The INSERT reached the database, but its answer was lost. After reconnecting, the store
    // recognises its own row and reports Reserved rather than a conflict.
    const Claim claim = store->reserve("00001A2B", "Lab07");
    EXPECT_EQ(claim.outcome, Outcome::Reserved) << claim.message;
    EXPECT_EQ(claim.name, "Lab07");
    EXPECT_EQ(rows("00001A2B"), "Lab07/lab07;");
    // The first connection, plus one made after the lost answer.
    EXPECT_EQ(connects_, 2);

    // Lost before it reached the database: the next try writes it.
    EXPECT_EQ(store->lookup("3E9A07C4"), std::nullopt);
    faults_ = {{"INSERT", kLost, false}};
    // Nothing was written, so the retried INSERT is the one that creates the row.
    EXPECT_EQ(store->reserve("3E9A07C4", "Lab08").outcome, Outcome::Reserved);
    EXPECT_EQ(rows("3E9A07C4"), "Lab08/lab08;");
}

TEST_F(SqlNameStoreTest, FinalRefusalsEndAtOnceAndPassingOnesAtTheBound) {
    const struct {
        const char* what;
        SqlStatus refusal;
        bool waited;
    } cases[] = {
        {"wrong password",
         {"08001", "FATAL: password authentication failed for user \"x\""},
         false},
        {"no right", {"42501", "ERROR: permission denied for table vorlane_names"}, false},
        {"server down", {"08001", "connection to server failed: Connection refused"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // clock_ and connects_ belong to the fixture, so each case starts them from zero.
        clock_.now = 0;
        connects_ = 0;
        // 200 refusals outlast every try within the bound, so no real connection is ever made.
        auto store = openFlaky(std::deque<SqlStatus>(200, c.refusal));
        try {
            store->lookup("00001A2B");
            FAIL() << "no error";
        } catch (const RaisedError& error) {
            // The error raised is the description of the refusal itself.
            EXPECT_EQ(error.what(), describeSqlFailure(c.refusal));
        }
        // Final refusals end without waiting; the passing one waits exactly to the 60000 ms bound,
        // no further.
        EXPECT_EQ(clock_.now, c.waited ? 60000u : 0u);
        if (c.waited) {
            EXPECT_GT(connects_, 12);
        } else {
            EXPECT_EQ(connects_, 1);
        }
    }
}

}  // namespace
}  // namespace vorlane
