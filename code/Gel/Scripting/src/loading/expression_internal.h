// The expression evaluator's operator table, apart from its stacks and reader.
#pragma once

#include <cstdint>

#include "gel/scripting/loading/expression.h"

namespace Script::detail
{

// Applies operator `op` (a token code) to two operands into `out` (empty on entry). Null on success; otherwise the
// error message, with `out` possibly holding a partial value for the caller to clear.
const char* ApplyOperator(uint8_t op, const CComponent& left, const CComponent& right, CComponent* out);

} // namespace Script::detail
