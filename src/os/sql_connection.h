#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// How a database call ended: an empty state for success, else the SQLSTATE
// the driver gave and its message, made one line and with the connection's
// password taken out.
struct SqlStatus {
    std::string state;
    std::string message;

    bool ok() const { return state.empty(); }
};

// What a query gave back: the size of each result column as the driver
// describes it (0 where it gives none), and the rows with each column as text
// (NULL reads as empty).
struct SqlRows {
    std::vector<std::size_t> columnSizes;
    std::vector<std::vector<std::string>> rows;
};

// One connection to a database through the system's ODBC driver manager, in
// autocommit mode: every statement is a transaction of its own.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // Runs statement with each "?" in it bound, in order, to a text
    // parameter, so that no value ever becomes part of the statement's text.
    // With rows, the result set is read into it.
    virtual SqlStatus execute(std::string_view statement,
                              std::initializer_list<std::string_view> parameters,
                              SqlRows* rows = nullptr) = 0;
};

// Connects with an ODBC connection string ("DSN=names", or
// "Driver={...};Server=...;..."), never asking anyone for what is missing.
// The driver manager is loaded on the first call only: a run without a
// database never loads it. On failure returns null and says why in *status.
std::unique_ptr<SqlConnection> connectOdbc(const std::string& connectionString, SqlStatus* status);

}  // namespace vorlane
