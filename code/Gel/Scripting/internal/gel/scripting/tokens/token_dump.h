// Readable listing of a compiled token stream, one token per line, for tests, tools and debug output.
#pragma once

#include <cstddef>
#include <string>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

// Lists the tokens from `start` up to and including the end-of-stream code. A token that cannot be stepped over
// ends the listing with a line that says so. Jump targets are shown as absolute offsets.
std::string DumpTokens(TokenBytes stream, size_t start = 0);

} // namespace Script
