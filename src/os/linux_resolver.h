#pragma once

// The resolver's answers for a name, on Linux.

#include "os/system_services.h"

namespace vorlane {

// True when a lookup of name (getaddrinfo, any family) finds a host.
bool hostAnswers(const char* name);

// Whether name is answered, and by this machine alone: OwnAddress when every
// address it resolves to is a loopback one or one of this machine's
// interfaces, OtherAddress when any is not.
NameAnswer answerToOwnName(const char* name);

}  // namespace vorlane
