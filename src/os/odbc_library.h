#pragma once

#include <string>

namespace vorlane {

// The address of the ODBC driver manager's entry point of this name (an ANSI
// one, such as "SQLDriverConnect"), the library loaded on the first call and
// kept for the rest of the process. Null when the library or the entry is
// missing; *why then says which. Each platform has its own: odbc32 on
// Windows, unixODBC's libodbc.so.2 on Linux.
void* findOdbcEntry(const char* name, std::string* why);

}  // namespace vorlane
