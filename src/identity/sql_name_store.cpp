#include "identity/sql_name_store.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "os/raised_error.h"
#include "os/text_rules.h"

namespace vorlane {

namespace {

// The lookup's columns are in this order, so that their sizes can be checked.
constexpr std::string_view kFindName =
    "SELECT name, folded_name, machine_key FROM vorlane_names WHERE machine_key = ?";
constexpr std::string_view kFindOtherHolder =
    "SELECT machine_key FROM vorlane_names WHERE folded_name = ? AND machine_key <> ?";
constexpr std::string_view kInsert =
    "INSERT INTO vorlane_names (machine_key, name, folded_name, assigned_at) VALUES (?, ?, ?, ?)";
constexpr std::string_view kDelete =
    "DELETE FROM vorlane_names WHERE machine_key = ? AND folded_name = ?";
// A row that names nobody, filled in and emptied again.
constexpr std::string_view kFill =
    "UPDATE vorlane_names SET name = ?, folded_name = ?, assigned_at = ? "
    "WHERE machine_key = ? AND (name = '' OR name IS NULL)";
constexpr std::string_view kEmpty =
    "UPDATE vorlane_names SET name = '', folded_name = ? WHERE machine_key = ? AND folded_name = ?";

[[noreturn]] void raise(const std::string& message) {
    throw RaisedError(ErrorKind::EDatabaseError, message);
}

// What the UNIQUE constraint compares: names that differ only in the case of
// their letters are one name, as they are to the network.
std::string folded(std::string_view name) {
    std::string text(name);
    for (char& c : text) c = asciiLower(c);
    return text;
}

// A value as stored, less the blanks a CHAR column pads it with: no key or
// name ends in a blank.
std::string unpadded(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The failure of a statement on a table that is not there: PostgreSQL's
// state, ODBC's (SQL Server's), or SQLite's words.
bool tableIsMissing(const SqlStatus& status) {
    return status.state == "42P01" || status.state == "42S02" ||
           status.message.find("no such table") != std::string::npos;
}

std::string utcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace

std::string describeSqlFailure(const SqlStatus& status) {
    return "SQLSTATE " + status.state + ": " + status.message;
}

std::unique_ptr<SqlNameStore> SqlNameStore::connect(const std::string& connectionString,
                                                    std::size_t longestName, bool mayCreateTable,
                                                    WaitClock& clock, Backoff backoff) {
    auto store = std::make_unique<SqlNameStore>(
        [connectionString](SqlStatus* status) { return connectOdbc(connectionString, status); },
        longestName, mayCreateTable, clock, backoff);
    store->connectFirst();
    return store;
}

SqlNameStore::SqlNameStore(SqlConnector connector, std::size_t longestName, bool mayCreateTable,
                           WaitClock& clock, Backoff backoff)
    : connector_(std::move(connector)),
      longestName_(longestName),
      mayCreateTable_(mayCreateTable),
      clock_(clock),
      backoff_(backoff) {}

SqlStatus SqlNameStore::tried(const std::function<SqlStatus(SqlConnection&)>& attempt) {
    for (;;) {
        SqlStatus status;
        if (!connection_) connection_ = connector_(&status);
        if (connection_) status = attempt(*connection_);
        if (status.ok()) {
            backoff_.succeeded();
            return status;
        }
        if (!worthRetrying(status)) return status;
        if (connectionMayBeLost(status)) connection_.reset();
        const std::optional<std::uint32_t> wait = backoff_.nextWait(clock_.tickMilliseconds());
        if (!wait) return status;
        clock_.sleepMilliseconds(*wait);
    }
}

void SqlNameStore::connectFirst() {
    const SqlStatus status = tried([](SqlConnection&) { return SqlStatus{}; });
    if (!status.ok()) raise(describeSqlFailure(status));
}

SqlStatus SqlNameStore::findKey(SqlConnection& connection, std::string_view key, SqlRows* rows) {
    *rows = {};
    return connection.execute(kFindName, {key}, rows);
}

// The lookup, on a table that may be missing. Machines started together all
// find it so, and one of them makes it, perhaps while this one makes it too:
// whatever this machine's CREATE says, the lookup is tried once more, and
// where it fails again and the CREATE was refused, that is the reason (no
// right to create the table, say).
SqlStatus SqlNameStore::findTable(SqlConnection& connection, std::string_view key, SqlRows* rows) {
    SqlStatus status = findKey(connection, key, rows);
    if (status.ok() || tableReady_ || !tableIsMissing(status)) return status;
    if (!mayCreateTable_) {
        tableMissing_ = true;
        return {};
    }
    SqlStatus created = connection.execute(kCreateNameTable, {});
    status = findKey(connection, key, rows);
    if (!status.ok() && !created.ok()) return created;
    return status;
}

std::optional<std::string> SqlNameStore::lookup(std::string_view key) {
    SqlRows rows;
    const SqlStatus status =
        tried([&](SqlConnection& connection) { return findTable(connection, key, &rows); });
    if (!status.ok()) raise(describeSqlFailure(status));
    if (tableMissing_) return std::nullopt;
    if (!tableReady_) {
        checkColumns(rows.columnSizes, key.size());
        tableReady_ = true;
    }
    emptyRowFolded_.reset();
    if (rows.rows.empty()) return std::nullopt;
    std::string name = unpadded(rows.rows.front().front());
    if (name.empty()) emptyRowFolded_ = unpadded(rows.rows.front()[1]);
    return name;
}

// A table made by hand may have columns too short for what goes in them. The
// database would refuse the name only at the reservation, after the search;
// refused here, before anything is changed, the run ends with the reason.
void SqlNameStore::checkColumns(const std::vector<std::size_t>& sizes, std::size_t keyLength) {
    static constexpr const char* kColumns[] = {"name", "folded_name", "machine_key"};
    for (std::size_t column = 0; column < sizes.size() && column < 3; ++column) {
        const std::size_t needed = column == 2 ? keyLength : longestName_;
        if (sizes[column] == 0 || sizes[column] >= needed) continue;
        raise("The column " + std::string(kColumns[column]) + " of " + std::string(kNameTable) +
              " holds " + std::to_string(sizes[column]) + " characters; it needs " +
              std::to_string(needed));
    }
}

bool SqlNameStore::givesNameToAnotherKey(std::string_view name, std::string_view key) {
    if (tableMissing_) return false;
    SqlRows rows;
    const SqlStatus status = tried([&](SqlConnection& connection) {
        rows = {};
        return connection.execute(kFindOtherHolder, {folded(name), key}, &rows);
    });
    if (!status.ok()) raise(describeSqlFailure(status));
    return !rows.rows.empty();
}

Claim SqlNameStore::reserve(std::string_view key, std::string_view name) {
    Claim claim;
    bool sent = false;  // a try got as far as sending the statement
    const SqlStatus status = tried([&](SqlConnection& connection) {
        const bool sentBefore = sent;
        sent = true;
        return claimOnce(connection, key, name, sentBefore, &claim);
    });
    if (!status.ok()) return {Claim::Outcome::Failed, {}, describeSqlFailure(status)};
    return claim;
}

// One try of a claim: a failure worth trying again is returned; every other
// ending is the claim's outcome.
SqlStatus SqlNameStore::claimOnce(SqlConnection& connection, std::string_view key,
                                  std::string_view name, bool sentBefore, Claim* claim) {
    const std::string foldedName = folded(name);
    const bool fill = emptyRowFolded_.has_value();
    SqlStatus written = fill ? connection.execute(kFill, {name, foldedName, utcNow(), key})
                             : connection.execute(kInsert, {key, name, foldedName, utcNow()});
    filledEmptyRow_ = false;
    if (written.ok() && !fill) {
        *claim = {Claim::Outcome::Reserved, std::string(name), {}};
        return {};
    }
    if (worthRetrying(written)) return written;
    // What the rows say decides, not the driver's SQLSTATE (class 23 from
    // most, HY000 from SQLite's) or its words: this key's row holding the
    // name (filled in now, or written by a try whose answer was lost), this
    // key's row holding another (another run on this machine got there
    // first), or another key holding the name. Where none is so, or the rows
    // cannot be read, the statement's own failure is the reason.
    Claim failed{Claim::Outcome::Failed, {}, describeSqlFailure(written)};
    SqlRows rows;
    SqlStatus read = findKey(connection, key, &rows);
    if (!read.ok()) {
        if (worthRetrying(read)) return read;
        *claim =
            written.ok() ? Claim{Claim::Outcome::Failed, {}, describeSqlFailure(read)} : failed;
        return {};
    }
    if (!rows.rows.empty()) {
        std::string held = unpadded(rows.rows.front().front());
        if (held == name && (written.ok() || sentBefore)) {
            filledEmptyRow_ = fill;
            *claim = {Claim::Outcome::Reserved, std::move(held), {}};
            return {};
        }
        if (!held.empty()) {
            *claim = {Claim::Outcome::KeyHasName, std::move(held), {}};
            return {};
        }
    }
    rows = {};
    read = connection.execute(kFindOtherHolder, {foldedName, key}, &rows);
    if (!read.ok() && worthRetrying(read)) return read;
    *claim = read.ok() && !rows.rows.empty() ? Claim{Claim::Outcome::TakenByOther, {}, {}} : failed;
    return {};
}

void SqlNameStore::withdraw(std::string_view key, std::string_view name) {
    const std::string foldedName = folded(name);
    const SqlStatus status = tried([&](SqlConnection& connection) {
        if (filledEmptyRow_) {
            return connection.execute(kEmpty, {*emptyRowFolded_, key, foldedName});
        }
        return connection.execute(kDelete, {key, foldedName});
    });
    if (!status.ok()) raise(describeSqlFailure(status));
}

}  // namespace vorlane
