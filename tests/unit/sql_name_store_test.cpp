// The SQL store against a real database: SQLite through unixODBC's driver
// manager and the SQLite ODBC driver, a file of the test's own.
#include "identity/sql_name_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/raised_error.h"

namespace vorlane {
namespace {

using Outcome = Claim::Outcome;

class SqlNameStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vorlane-" + std::string(test->name()) + ".sqlite");
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string connectionString() const { return "Driver=SQLite3;Database=" + path_.string(); }

    std::unique_ptr<SqlNameStore> open() {
        return SqlNameStore::connect(connectionString(), kLongestName, true);
    }

    // Runs statements on the database by a connection of the test's own.
    void execute(std::string_view statement) {
        SqlStatus status;
        auto connection = connectOdbc(connectionString(), &status);
        ASSERT_TRUE(connection) << status.message;
        status = connection->execute(statement, {});
        ASSERT_TRUE(status.ok()) << describeSqlFailure(status);
    }

    static constexpr std::size_t kLongestName = 15;
    std::filesystem::path path_;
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
    EXPECT_TRUE(other->givesNameToAnotherKey("LAB07", "3E9A07C4"));
    EXPECT_FALSE(other->givesNameToAnotherKey("lab07", "00001A2B"));
    EXPECT_EQ(other->reserve("3E9A07C4", "lab07").outcome, Outcome::TakenByOther);

    // The same machine again, as by a second run: its own name comes back.
    Claim again = other->reserve("00001A2B", "lab08");
    EXPECT_EQ(again.outcome, Outcome::KeyHasName);
    EXPECT_EQ(again.name, "Lab07");

    store->withdraw("00001A2B", "Lab07");
    EXPECT_EQ(other->lookup("00001A2B"), std::nullopt);
    EXPECT_EQ(other->reserve("3E9A07C4", "lab07").outcome, Outcome::Reserved);
}

TEST_F(SqlNameStoreTest, ValuesAreBoundNeverPartOfTheStatement) {
    auto store = open();
    const std::string name = "x'); DROP TABLE vorlane_names; --";
    EXPECT_EQ(store->lookup("00001A2B"), std::nullopt);
    EXPECT_EQ(store->reserve("00001A2B", name).outcome, Outcome::Reserved);
    EXPECT_EQ(open()->lookup("00001A2B"), name);
}

TEST_F(SqlNameStoreTest, RefusesATableWhoseColumnsAreTooShort) {
    execute(
        "CREATE TABLE vorlane_names (machine_key VARCHAR(64) NOT NULL PRIMARY KEY, "
        "name VARCHAR(5) NOT NULL, folded_name VARCHAR(5) NOT NULL UNIQUE, "
        "assigned_at CHAR(20) NOT NULL)");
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
        SqlNameStore::connect("Driver=No Such Driver;UID=me;PWD={se;cr}}et}", kLongestName, true);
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
    EXPECT_EQ(store->readAll(&times), "00001A2B=Lab07\r\nFFFFFFFF=pc9\r\n");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].reserved, "2026-02-01T00:00:00Z");
    EXPECT_EQ(times[0].lastSeen, "");

    EXPECT_EQ(store->lookup("00001A2B"), "Lab07");
    EXPECT_EQ(store->markSeen("00001A2B"), std::nullopt);
    store->readAll(&times);
    EXPECT_EQ(times[0].lastSeen.size(), 20u) << times[0].lastSeen;
    EXPECT_EQ(times[1].lastSeen, "");

    EXPECT_EQ(store->release("00001A2B"), "Lab07");
    EXPECT_EQ(store->release("00001A2B"), std::nullopt);
    EXPECT_EQ(store->readAll(&times), "FFFFFFFF=pc9\r\n");
}

}  // namespace
}  // namespace vorlane
