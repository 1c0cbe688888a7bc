/*
 * Expands the shared key list macro into one constant table of text and identifier pairs, exposed
 * as a read-only span.
 */
#include "gel/scripting/library/lib_keys.h"

namespace Script::LibKey
{

namespace
{

constexpr SKey kKeys[] = {
#define ZUB_SCRIPT_LIBRARY_KEY_ROW(identifier, text) {text, identifier},
    ZUB_SCRIPT_LIBRARY_KEYS(ZUB_SCRIPT_LIBRARY_KEY_ROW)
#undef ZUB_SCRIPT_LIBRARY_KEY_ROW
};

} // namespace

std::span<const SKey> AllKeys() { return kKeys; }

} // namespace Script::LibKey
