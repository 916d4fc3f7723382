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
    const SqlStatus inserted = connection_->execute(kInsert, {key, name, folded(name), utcNow()});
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

}  // namespace vorlane
