#pragma once

// The resolver's answers for a name, on Linux.

#include "os/system_services.h"

namespace vorlane {

// A lookup of name (getaddrinfo, any family): NoHost only where the resolver
// answers that there is no such name (EAI_NONAME); OtherAddress where it
// finds addresses or knows the name without one (EAI_NODATA); CannotTell
// with gai_strerror's text (or strerror's, for EAI_SYSTEM) for the rest, a
// server not reached or failing (EAI_AGAIN, EAI_FAIL) among them.
NameLookup lookUpHost(const char* name);

// The same, and whether name is answered by this machine alone: OwnAddress
// when every address it resolves to is a loopback one or one of this
// machine's interfaces, OtherAddress when any is not.
NameLookup answerToOwnName(const char* name);

}  // namespace vorlane
