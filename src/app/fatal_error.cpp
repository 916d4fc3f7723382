/*
 * Turns an uncaught RaisedError into the two-line fatal report and always returns exit code 1.
 */
#include "app/fatal_error.h"

#include <cstdio>
#include <string>

#include "app/exit_codes.h"
#include "os/console.h"

namespace vorlane {

int reportFatalError(SystemServices& system, const RaisedError& error) {
    char site[9];
    // The site id as eight uppercase hex digits; the ninth byte holds the terminator.
    std::snprintf(site, sizeof site, "%08X", static_cast<unsigned>(error.siteId()));
    std::string message = printable(error.what());
    // An empty message becomes ".".
    if (message.empty() || message.back() != '.') message += '.';
    writeLine(system, {"Exception ", errorKindName(error.kind()), " in module ",
                       system.programFileName(), " at ", site, ".\n", message});
    return exit_code::kUnhandledError;
}

}  // namespace vorlane
