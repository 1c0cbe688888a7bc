// What every step of the entry's tables shares: the context they work on, which entry_internal.h defines, and the
// way a step reports its failure.
#pragma once

#include <string>

namespace App
{

struct EntryContext;

// Records the reason and answers false, for a step's return.
bool FailStep(EntryContext& context, const std::string& reason);

} // namespace App
