#pragma once

#include <optional>

#include "app/option_list.h"
#include "app/run_sequence.h"
#include "os/system_services.h"

namespace vorlane {

// Opens the store file= or db= names into context.store: a file is read
// (*missing when it is not there, an empty store), a SQL table connected to
// (created at the first lookup only when mayCreateTable). Returns the exit
// code when the run ends here: a file over 256 MiB. Raises RaisedError when
// the store cannot be reached.
std::optional<int> openNameStore(SystemServices& system, const OptionList& options,
                                 RunContext& context, bool mayCreateTable, bool* missing);

// /release: removes this machine's entries from the store under its key
// (with /n only says what it would release). The computer name is not
// touched.
int releaseName(SystemServices& system, const OptionList& options, RunContext& context);

// /check: reads the whole store and writes a line for each finding, with
// stale= (SQL store) the entries not seen for that many days, then a
// summary. Writes nothing to the store.
int checkDatabase(SystemServices& system, const OptionList& options, RunContext& context);

}  // namespace vorlane
