#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "identity/name_store.h"
#include "identity/sql_retry.h"
#include "os/sql_connection.h"
#include "os/wait_clock.h"

namespace vorlane {

// The table that holds a fleet's names in a SQL database: one row per machine
// key, the name as given, a case-folded copy of it that no two rows share,
// when the name was assigned and when the machine was last seen with it (UTC,
// "YYYY-MM-DDTHH:MM:SSZ"; NULL: not since the assignment). The statements are
// ones that SQL Server, PostgreSQL and SQLite all take; a table made before
// last_seen was gains it with kAddLastSeen.
inline constexpr std::string_view kNameTable = "vorlane_names";
inline constexpr std::string_view kCreateNameTable =
    "CREATE TABLE vorlane_names ("
    "machine_key VARCHAR(64) NOT NULL, "
    "name VARCHAR(63) NOT NULL, "
    "folded_name VARCHAR(63) NOT NULL, "
    "assigned_at CHAR(20) NOT NULL, "
    "last_seen CHAR(20), "
    "CONSTRAINT vorlane_names_machine PRIMARY KEY (machine_key), "
    "CONSTRAINT vorlane_names_folded UNIQUE (folded_name))";
inline constexpr std::string_view kAddLastSeen = "ALTER TABLE vorlane_names ADD last_seen CHAR(20)";

// How a store reaches its database: a new connection each time it asks (at
// the start, and again after a failure that may have cost the connection).
// On failure null, with the reason in *status.
using SqlConnector = std::function<std::unique_ptr<SqlConnection>(SqlStatus*)>;

// The names of a fleet in a SQL database reached over ODBC (db=). The table's
// constraints do what the file store's lock does: a reservation is one
// INSERT, and the database refuses it when another machine holds the name or
// this machine's key already has a row. A failure that may pass (a server
// with no connection to spare, restarting, failing over; see worthRetrying)
// is tried again after the backoff's wait, over a connection made anew where
// the old one may be lost; failures that remain raise RaisedError of kind
// EDatabaseError, its message "SQLSTATE <state>: <driver's message>".
class SqlNameStore final : public NameStore {
public:
    // Connects with connectionString; names of up to longestName characters
    // must fit the table. Without mayCreateTable (a preview writes nothing)
    // a missing table is an empty store. Raises when no connection is made.
    static std::unique_ptr<SqlNameStore> connect(const std::string& connectionString,
                                                 std::size_t longestName, bool mayCreateTable,
                                                 WaitClock& clock, Backoff backoff);

    SqlNameStore(SqlConnector connector, std::size_t longestName, bool mayCreateTable,
                 WaitClock& clock, Backoff backoff);

    // The first lookup creates the table when it is missing (if it may), and
    // refuses a table whose columns are too short for a key or a name. A
    // value is read without the blanks a CHAR column pads it with.
    std::optional<std::string> lookup(std::string_view key) override;
    bool givesNameToAnotherKey(std::string_view name, std::string_view key) override;
    // A key whose row names nobody (its name empty or NULL) gets the name
    // written into that row; any other key a row of its own. Where a try's
    // connection broke after the statement was sent, the next try finds the
    // key's row holding the name and the claim stands.
    Claim reserve(std::string_view key, std::string_view name) override;
    void withdraw(std::string_view key, std::string_view name) override;
    // The key's row, by one DELETE after the lookup that gives its name.
    std::optional<std::string> release(std::string_view key) override;
    // Every row, ordered by key, with its times (a table without last_seen
    // gives none of those).
    std::string_view readAll(std::vector<EntryTimes>* times) override;
    // One UPDATE of the key's row. A table without the column gains it
    // first; where that is refused the run goes on without, and says so
    // once.
    std::optional<std::string> markSeen(std::string_view key) override;

private:
    // Runs attempt over the connection, tried again while its failure is
    // worth it and the backoff allows; the last status otherwise.
    SqlStatus tried(const std::function<SqlStatus(SqlConnection&)>& attempt);
    // The same; the failure that remains is raised.
    void triedOrRaised(const std::function<SqlStatus(SqlConnection&)>& attempt);
    // Raises when no connection is made.
    void connectFirst();
    SqlStatus findKey(SqlConnection& connection, std::string_view key, SqlRows* rows);
    SqlStatus findTable(SqlConnection& connection, std::string_view key, SqlRows* rows);
    SqlStatus claimOnce(SqlConnection& connection, std::string_view key, std::string_view name,
                        bool sentBefore, Claim* claim);
    void checkColumns(const std::vector<std::size_t>& sizes, std::size_t keyLength);

    SqlConnector connector_;
    std::unique_ptr<SqlConnection> connection_;
    std::size_t longestName_;
    bool mayCreateTable_;
    WaitClock& clock_;
    Backoff backoff_;
    bool tableReady_ = false;
    bool tableMissing_ = false;  // and not to be made: the store is empty
    bool seenRefused_ = false;   // last_seen cannot be written: not tried again
    std::string allRows_;        // what readAll last gave
    // The key's row as the lookup found it naming nobody: its folded name,
    // which a withdrawal puts back.
    std::optional<std::string> emptyRowFolded_;
    bool filledEmptyRow_ = false;  // the last claim wrote into that row
};

// The text of a failed status: "SQLSTATE <state>: <message>".
std::string describeSqlFailure(const SqlStatus& status);

}  // namespace vorlane
