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

}  // namespace

std::string describeSqlFailure(const SqlStatus& status) {
    return "SQLSTATE " + status.state + ": " + status.message;
}

std::unique_ptr<SqlNameStore> SqlNameStore::connect(const std::string& connectionString,
                                                    std::size_t longestName, bool mayCreateTable) {
    SqlStatus status;
    auto connection = connectOdbc(connectionString, &status);
    if (!connection) raise(describeSqlFailure(status));
    return std::make_unique<SqlNameStore>(std::move(connection), longestName, mayCreateTable);
}

SqlNameStore::SqlNameStore(std::unique_ptr<SqlConnection> connection, std::size_t longestName,
                           bool mayCreateTable)
    : connection_(std::move(connection)),
      longestName_(longestName),
      mayCreateTable_(mayCreateTable) {}

std::optional<std::string> SqlNameStore::lookup(std::string_view key) {
    SqlRows rows;
    SqlStatus status = connection_->execute(kFindName, {key}, &rows);
    if (!status.ok() && !tableReady_) {
        // The table may be missing. Machines started together all find it
        // so, and one of them makes it, perhaps while this one looks at the
        // catalog: whatever the catalog says, the lookup is tried once more,
        // and where it fails again and this machine's CREATE was refused,
        // that is the reason (no right to create the table, say).
        SqlStatus listed;
        const bool present = connection_->hasTable(kNameTable, &listed);
        if (listed.ok() && !present && !mayCreateTable_) {
            tableMissing_ = tableReady_ = true;
            return std::nullopt;
        }
        SqlStatus created;
        if (listed.ok() && !present) created = connection_->execute(kCreateNameTable, {});
        if (listed.ok()) {
            rows = {};
            status = connection_->execute(kFindName, {key}, &rows);
            if (!status.ok() && !created.ok()) status = created;
        }
    }
    if (!status.ok()) raise(describeSqlFailure(status));
    if (!tableReady_) {
        checkColumns(rows.columnSizes, key.size());
        tableReady_ = true;
    }
    if (rows.rows.empty()) return std::nullopt;
    return rows.rows.front().front();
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
    const SqlStatus status = connection_->execute(kFindOtherHolder, {folded(name), key}, &rows);
    if (!status.ok()) raise(describeSqlFailure(status));
    return !rows.rows.empty();
}

Claim SqlNameStore::reserve(std::string_view key, std::string_view name) {
    const SqlStatus inserted =
        connection_->execute(kInsert, {key, name, folded(name), utcNowText()});
    if (inserted.ok()) return {Claim::Outcome::Reserved, std::string(name), {}};
    // Which constraint refused it is told by the rows, not by the driver's
    // SQLSTATE (class 23 from most, HY000 from SQLite's) or its words: this
    // key's row (another run on this machine got there first), or another key
    // holding the name. Where neither is there, or the rows cannot be read,
    // the INSERT's own failure is the reason.
    Claim failed{Claim::Outcome::Failed, {}, describeSqlFailure(inserted)};
    SqlRows rows;
    if (!connection_->execute(kFindName, {key}, &rows).ok()) return failed;
    if (!rows.rows.empty()) {
        return {Claim::Outcome::KeyHasName, rows.rows.front().front(), {}};
    }
    rows = {};
    if (!connection_->execute(kFindOtherHolder, {folded(name), key}, &rows).ok()) return failed;
    if (!rows.rows.empty()) return {Claim::Outcome::TakenByOther, {}, {}};
    return failed;
}

void SqlNameStore::withdraw(std::string_view key, std::string_view name) {
    const SqlStatus status = connection_->execute(kDelete, {key, folded(name)});
    if (!status.ok()) raise(describeSqlFailure(status));
}

std::optional<std::string> SqlNameStore::release(std::string_view key) {
    std::optional<std::string> name = lookup(key);
    if (!name) return std::nullopt;
    const SqlStatus status = connection_->execute(kDeleteKey, {key});
    if (!status.ok()) raise(describeSqlFailure(status));
    return name;
}

std::string_view SqlNameStore::readAll(std::vector<EntryTimes>* times) {
    SqlRows rows;
    const SqlStatus status = connection_->execute(kReadAll, {}, &rows);
    if (!status.ok()) {
        // A table made before last_seen was.
        rows = {};
        if (!connection_->execute(kReadAllWithoutSeen, {}, &rows).ok()) {
            raise(describeSqlFailure(status));
        }
    }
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
    const SqlStatus status = connection_->execute(kMarkSeen, {now, key});
    if (status.ok()) return std::nullopt;
    // A table made before last_seen was gains it, where this user may.
    if (connection_->execute(kAddLastSeen, {}).ok() &&
        connection_->execute(kMarkSeen, {now, key}).ok()) {
        return std::nullopt;
    }
    seenRefused_ = true;
    return "Cannot record when this machine was last seen: " + describeSqlFailure(status);
}

}  // namespace vorlane
