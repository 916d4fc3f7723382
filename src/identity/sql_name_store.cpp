#include "identity/sql_name_store.h"

#include <vector>

#include "identity/utc_time.h"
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
constexpr std::string_view kDeleteKey = "DELETE FROM vorlane_names WHERE machine_key = ?";
constexpr std::string_view kMarkSeen =
    "UPDATE vorlane_names SET last_seen = ? WHERE machine_key = ?";
constexpr std::string_view kReadAll =
    "SELECT machine_key, name, assigned_at, last_seen FROM vorlane_names ORDER BY machine_key";
constexpr std::string_view kReadAllWithoutSeen =
    "SELECT machine_key, name, assigned_at FROM vorlane_names ORDER BY machine_key";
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

void SqlNameStore::triedOrRaised(const std::function<SqlStatus(SqlConnection&)>& attempt) {
    const SqlStatus status = tried(attempt);
    if (!status.ok()) raise(describeSqlFailure(status));
}

void SqlNameStore::connectFirst() {
    triedOrRaised([](SqlConnection&) { return SqlStatus{}; });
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
    triedOrRaised([&](SqlConnection& connection) { return findTable(connection, key, &rows); });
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
    triedOrRaised([&](SqlConnection& connection) {
        rows = {};
        return connection.execute(kFindOtherHolder, {folded(name), key}, &rows);
    });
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
    SqlStatus written = fill ? connection.execute(kFill, {name, foldedName, utcNowText(), key})
                             : connection.execute(kInsert, {key, name, foldedName, utcNowText()});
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
    triedOrRaised([&](SqlConnection& connection) {
        if (filledEmptyRow_) {
            return connection.execute(kEmpty, {*emptyRowFolded_, key, foldedName});
        }
        return connection.execute(kDelete, {key, foldedName});
    });
}

std::optional<std::string> SqlNameStore::release(std::string_view key) {
    std::optional<std::string> name = lookup(key);
    if (!name) return std::nullopt;
    triedOrRaised([&](SqlConnection& connection) { return connection.execute(kDeleteKey, {key}); });
    return name;
}

std::string_view SqlNameStore::readAll(std::vector<EntryTimes>* times) {
    SqlRows rows;
    triedOrRaised([&](SqlConnection& connection) {
        rows = {};
        SqlStatus all = connection.execute(kReadAll, {}, &rows);
        if (all.ok() || worthRetrying(all)) return all;
        // A table made before last_seen was.
        rows = {};
        SqlStatus withoutSeen = connection.execute(kReadAllWithoutSeen, {}, &rows);
        return withoutSeen.ok() || worthRetrying(withoutSeen) ? withoutSeen : all;
    });
    // A value that would break the line it is written on, or end a key part,
    // becomes a control byte: such a row is one a check finds at fault.
    const auto append = [this](std::string_view value, std::string_view breaking) {
        for (const char c : value) {
            allRows_ += breaking.find(c) == std::string_view::npos ? c : '\x01';
        }
    };
    constexpr std::string_view kBreaks("\r\n\0", 3);
    constexpr std::string_view kKeyBreaks("=\r\n\0", 4);
    allRows_.clear();
    times->clear();
    for (std::vector<std::string>& row : rows.rows) {
        row.resize(4);
        for (std::string& value : row) value = unpadded(std::move(value));
        append(row[0], kKeyBreaks);
        allRows_ += '=';
        append(row[1], kBreaks);
        allRows_ += "\r\n";
        times->push_back(
            {std::move(row[0]), std::move(row[1]), std::move(row[2]), std::move(row[3])});
    }
    return allRows_;
}

std::optional<std::string> SqlNameStore::markSeen(std::string_view key) {
    if (tableMissing_ || seenRefused_) return std::nullopt;
    const std::string now = utcNowText();
    const SqlStatus status = tried([&](SqlConnection& connection) {
        SqlStatus marked = connection.execute(kMarkSeen, {now, key});
        if (marked.ok() || worthRetrying(marked)) return marked;
        // A table made before last_seen was gains it, where this user may.
        SqlStatus added = connection.execute(kAddLastSeen, {});
        if (!added.ok()) return worthRetrying(added) ? added : marked;
        return connection.execute(kMarkSeen, {now, key});
    });
    if (status.ok()) return std::nullopt;
    seenRefused_ = true;
    return "Cannot record when this machine was last seen: " + describeSqlFailure(status);
}

}  // namespace vorlane
