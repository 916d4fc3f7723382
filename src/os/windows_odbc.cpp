// odbc32, the system's driver manager, loaded when a run first needs a
// database, from the system directory only: a DLL of that name beside the
// program or in the current directory is never taken.
#include <windows.h>

#include "os/odbc_library.h"

namespace vorlane {

void* findOdbcEntry(const char* name, std::string* why) {
    static const HMODULE library =
        ::LoadLibraryExA("odbc32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        *why = "odbc32.dll cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
        return nullptr;
    }
    void* entry = reinterpret_cast<void*>(::GetProcAddress(library, name));
    if (entry == nullptr) *why = std::string("odbc32.dll has no ") + name;
    return entry;
}

}  // namespace vorlane
