// unixODBC's driver manager, loaded when a run first needs a database: linking
// it would load it, and through it the drivers' libraries, into every run.
#include <dlfcn.h>

#include "os/odbc_library.h"

namespace vorlane {

void* findOdbcEntry(const char* name, std::string* why) {
    // Drivers register handlers and threads of their own, so the library is
    // never unloaded before the process ends.
    static void* const library = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *why = "unixODBC is not installed (libodbc.so.2 cannot be loaded)";
        return nullptr;
    }
    void* entry = ::dlsym(library, name);
    if (entry == nullptr) *why = std::string("libodbc.so.2 has no ") + name;
    return entry;
}

}  // namespace vorlane
