// SqlConnection over the ODBC driver manager's ANSI entry points, the same
// code on both platforms: only the loading of the library differs
// (windows_odbc.cpp, linux_odbc.cpp). The entries are the ones without the A
// suffix, which every driver manager has.
#ifdef _WIN32
#include <windows.h>  // the ODBC headers build on its types there
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/odbc_library.h"
#include "os/sql_connection.h"
#include "os/text_rules.h"

namespace vorlane {

namespace {

// The entries the program calls, found once.
struct OdbcEntries {
    decltype(&::SQLAllocHandle) allocHandle = nullptr;
    decltype(&::SQLFreeHandle) freeHandle = nullptr;
    decltype(&::SQLSetEnvAttr) setEnvAttr = nullptr;
    decltype(&::SQLSetConnectAttr) setConnectAttr = nullptr;
    decltype(&::SQLDriverConnect) driverConnect = nullptr;
    decltype(&::SQLDisconnect) disconnect = nullptr;
    decltype(&::SQLGetDiagRec) getDiagRec = nullptr;
    decltype(&::SQLBindParameter) bindParameter = nullptr;
    decltype(&::SQLExecDirect) execDirect = nullptr;
    decltype(&::SQLNumResultCols) numResultCols = nullptr;
    decltype(&::SQLColAttribute) colAttribute = nullptr;
    decltype(&::SQLFetch) fetch = nullptr;
    decltype(&::SQLGetData) getData = nullptr;
    std::string missing;  // why they could not all be found; empty when they were
};

template <typename Entry>
void find(Entry& entry, const char* name, std::string& missing) {
    if (!missing.empty()) return;
    entry = reinterpret_cast<Entry>(findOdbcEntry(name, &missing));
}

const OdbcEntries& odbc() {
    static const OdbcEntries entries = [] {
        OdbcEntries found;
        std::string& missing = found.missing;
        find(found.allocHandle, "SQLAllocHandle", missing);
        find(found.freeHandle, "SQLFreeHandle", missing);
        find(found.setEnvAttr, "SQLSetEnvAttr", missing);
        find(found.setConnectAttr, "SQLSetConnectAttr", missing);
        find(found.driverConnect, "SQLDriverConnect", missing);
        find(found.disconnect, "SQLDisconnect", missing);
        find(found.getDiagRec, "SQLGetDiagRec", missing);
        find(found.bindParameter, "SQLBindParameter", missing);
        find(found.execDirect, "SQLExecDirect", missing);
        find(found.numResultCols, "SQLNumResultCols", missing);
        find(found.colAttribute, "SQLColAttribute", missing);
        find(found.fetch, "SQLFetch", missing);
        find(found.getData, "SQLGetData", missing);
        return found;
    }();
    return entries;
}

bool succeeded(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// The values of the connection string's password keys (PWD, Password), so
// that no message ever shows them. Values may be braced, "}}" standing for
// "}" inside.
std::vector<std::string> passwordsIn(std::string_view text) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) break;
        std::string key(text.substr(at, equals - at));
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        std::transform(key.begin(), key.end(), key.begin(), asciiUpper);
        std::string value;
        at = equals + 1;
        if (at < text.size() && text[at] == '{') {
            for (++at; at < text.size(); ++at) {
                if (text[at] == '}') {
                    if (at + 1 < text.size() && text[at + 1] == '}') {
                        value += '}';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                value += text[at];
            }
            at = std::min(text.find(';', at), text.size());
        } else {
            const std::size_t end = std::min(text.find(';', at), text.size());
            value = text.substr(at, end - at);
            at = end;
        }
        ++at;
        if ((key == "PWD" || key == "PASSWORD") && !value.empty()) found.push_back(value);
    }
    return found;
}

class OdbcConnection final : public SqlConnection {
public:
    explicit OdbcConnection(const std::string& connectionString)
        : passwords_(passwordsIn(connectionString)) {}

    ~OdbcConnection() override {
        if (connected_) odbc().disconnect(connection_);
        if (connection_ != SQL_NULL_HDBC) odbc().freeHandle(SQL_HANDLE_DBC, connection_);
        if (environment_ != SQL_NULL_HENV) odbc().freeHandle(SQL_HANDLE_ENV, environment_);
    }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    SqlStatus connect(const std::string& connectionString) {
        const OdbcEntries& calls = odbc();
        if (!succeeded(calls.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_))) {
            environment_ = SQL_NULL_HENV;
            return {"HY001", "the ODBC driver manager cannot make an environment"};
        }
        SQLRETURN result = calls.setEnvAttr(
            environment_, SQL_ATTR_ODBC_VERSION,
            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);
        if (!succeeded(result)) return diagnosis(SQL_HANDLE_ENV, environment_);
        result = calls.allocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        if (!succeeded(result)) {
            connection_ = SQL_NULL_HDBC;
            return diagnosis(SQL_HANDLE_ENV, environment_);
        }
        // A server that does not answer is given up on rather than waited
        // for without end; drivers that do not know the attribute ignore it.
        calls.setConnectAttr(connection_, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(std::uintptr_t{kLoginTimeoutSeconds}), 0);
        std::string text = connectionString;
        SQLCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        result = calls.driverConnect(connection_, nullptr, bytes(text), SQL_NTS, completed,
                                     sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
        if (!succeeded(result)) return diagnosis(SQL_HANDLE_DBC, connection_);
        connected_ = true;
        return {};
    }

    SqlStatus execute(std::string_view statement,
                      std::initializer_list<std::string_view> parameters, SqlRows* rows) override {
        Statement handle(*this);
        if (!handle.made()) return diagnosis(SQL_HANDLE_DBC, connection_);
        std::vector<SQLLEN> lengths;
        lengths.reserve(parameters.size());
        SQLUSMALLINT number = 0;
        for (std::string_view parameter : parameters) {
            lengths.push_back(static_cast<SQLLEN>(parameter.size()));
            // The driver reads the value through the pointer and never writes
            // to an input parameter.
            auto* value = const_cast<char*>(parameter.empty() ? "" : parameter.data());
            const SQLRETURN bound = odbc().bindParameter(
                handle.get(), ++number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                std::max<SQLULEN>(parameter.size(), 1), 0, value, lengths.back(), &lengths.back());
            if (!succeeded(bound)) return diagnosis(SQL_HANDLE_STMT, handle.get());
        }
        std::string text(statement);
        const SQLRETURN result = odbc().execDirect(handle.get(), bytes(text), SQL_NTS);
        // A statement that touches no row ends with "no data" under ODBC 3.
        if (!succeeded(result) && result != SQL_NO_DATA) {
            return diagnosis(SQL_HANDLE_STMT, handle.get());
        }
        if (rows != nullptr && result != SQL_NO_DATA) return readRows(handle.get(), rows);
        return {};
    }

private:
    static constexpr std::uintptr_t kLoginTimeoutSeconds = 15;

    // A statement handle for one call, freed with it.
    class Statement {
    public:
        explicit Statement(OdbcConnection& owner) {
            if (!succeeded(odbc().allocHandle(SQL_HANDLE_STMT, owner.connection_, &handle_))) {
                handle_ = SQL_NULL_HSTMT;
            }
        }
        ~Statement() {
            if (handle_ != SQL_NULL_HSTMT) odbc().freeHandle(SQL_HANDLE_STMT, handle_);
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        bool made() const { return handle_ != SQL_NULL_HSTMT; }
        SQLHSTMT get() const { return handle_; }

    private:
        SQLHSTMT handle_ = SQL_NULL_HSTMT;
    };

    static SQLCHAR* bytes(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

    SqlStatus readRows(SQLHSTMT statement, SqlRows* rows) {
        SQLSMALLINT columns = 0;
        if (!succeeded(odbc().numResultCols(statement, &columns))) {
            return diagnosis(SQL_HANDLE_STMT, statement);
        }
        rows->columnSizes.assign(static_cast<std::size_t>(columns), 0);
        // The length alone: asked for a column's description, which tells
        // whether it may be NULL too, psqlODBC sends a catalog query per
        // connection, a third of a claim's statements and their cost.
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            SQLLEN size = 0;
            if (succeeded(odbc().colAttribute(statement, column, SQL_DESC_LENGTH, nullptr, 0,
                                              nullptr, &size)) &&
                size > 0) {
                rows->columnSizes[column - 1] = static_cast<std::size_t>(size);
            }
        }
        for (;;) {
            const SQLRETURN fetched = odbc().fetch(statement);
            if (fetched == SQL_NO_DATA) return {};
            if (!succeeded(fetched)) return diagnosis(SQL_HANDLE_STMT, statement);
            auto& row = rows->rows.emplace_back();
            for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                SqlStatus read = readText(statement, column, &row.emplace_back());
                if (!read.ok()) return read;
            }
        }
    }

    // One column of the current row as text, in parts when it is long.
    SqlStatus readText(SQLHSTMT statement, SQLUSMALLINT column, std::string* text) {
        char part[256];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN result =
                odbc().getData(statement, column, SQL_C_CHAR, part, sizeof part, &length);
            if (result == SQL_NO_DATA || length == SQL_NULL_DATA) return {};
            if (!succeeded(result)) return diagnosis(SQL_HANDLE_STMT, statement);
            // A part that did not fit fills the buffer less its NUL.
            const bool more = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof part);
            text->append(part, more ? sizeof part - 1 : static_cast<std::size_t>(length));
            if (!more) return {};
        }
    }

    // The first diagnostic record of handle that is not a warning (class 01:
    // the driver manager puts its own notes first), as one line without the
    // password.
    SqlStatus diagnosis(SQLSMALLINT type, SQLHANDLE handle) {
        SqlStatus first;
        for (SQLSMALLINT record = 1;; ++record) {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLCHAR message[1024] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN result = odbc().getDiagRec(type, handle, record, state, &native,
                                                       message, sizeof message, &length);
            if (!succeeded(result)) break;
            SqlStatus status{reinterpret_cast<const char*>(state),
                             clean(reinterpret_cast<const char*>(message))};
            if (!status.state.starts_with("01")) return status;
            if (first.ok()) first = status;
        }
        if (first.ok()) return {"HY000", "the driver gave no reason"};
        return first;
    }

    // Control characters become blanks, runs of blanks one, the ends are
    // trimmed, and every password is replaced by "***".
    std::string clean(std::string text) const {
        for (const std::string& password : passwords_) {
            for (std::size_t at = text.find(password); at != std::string::npos;
                 at = text.find(password, at + 3)) {
                text.replace(at, password.size(), "***");
            }
        }
        std::string line;
        for (char c : text) {
            const bool blank = static_cast<unsigned char>(c) <= ' ';
            if (blank && (line.empty() || line.back() == ' ')) continue;
            line += blank ? ' ' : c;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }

    std::vector<std::string> passwords_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

}  // namespace

std::unique_ptr<SqlConnection> connectOdbc(const std::string& connectionString, SqlStatus* status) {
    if (!odbc().missing.empty()) {
        *status = {"IM003", odbc().missing};
        return nullptr;
    }
    auto connection = std::make_unique<OdbcConnection>(connectionString);
    *status = connection->connect(connectionString);
    if (!status->ok()) return nullptr;
    return connection;
}

}  // namespace vorlane
