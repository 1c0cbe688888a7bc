// The parameter and result keys of the script-function library, as compile-time name checksums.
//
// One table feeds both the constants and the list that tests check against the run-time checksum, so a key can
// never drift from its text. Keys known only by their checksum are plain constants below the table.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"

// X(identifier, "text")
#define ZUB_SCRIPT_LIBRARY_KEYS(X)                                                                                     \
	X(kA, "a")                                                                                                         \
	X(kAll, "all")                                                                                                     \
	X(kAngles, "angles")                                                                                               \
	X(kArray, "array")                                                                                                 \
	X(kB, "b")                                                                                                         \
	X(kCd, "cd")                                                                                                       \
	X(kChecksum, "checksum")                                                                                           \
	X(kColor, "color")                                                                                                 \
	X(kCpu, "cpu")                                                                                                     \
	X(kElement, "element")                                                                                             \
	X(kEnd, "end")                                                                                                     \
	X(kEnglish, "english")                                                                                             \
	X(kField, "field")                                                                                                 \
	X(kFloat, "float")                                                                                                 \
	X(kFrameRate, "framerate")                                                                                         \
	X(kFrames, "frames")                                                                                               \
	X(kFrench, "french")                                                                                               \
	X(kGerman, "german")                                                                                               \
	X(kGlobal, "global")                                                                                               \
	X(kGlobalArray, "globalarray")                                                                                     \
	X(kGlobalName, "globalname")                                                                                       \
	X(kGlobalStruct, "globalstruct")                                                                                   \
	X(kGotExtraMemory, "gotextramemory")                                                                               \
	X(kIgnore, "ignore")                                                                                               \
	X(kInt, "int")                                                                                                     \
	X(kInteger, "integer")                                                                                             \
	X(kInterpolated, "interpolated")                                                                                   \
	X(kItalian, "italian")                                                                                             \
	X(kLanguage, "language")                                                                                           \
	X(kName, "name")                                                                                                   \
	X(kNewStruct, "newstruct")                                                                                         \
	X(kNewValue, "newvalue")                                                                                           \
	X(kNgc, "ngc")                                                                                                     \
	X(kNoExtraMemory, "noextramemory")                                                                                 \
	X(kNotCd, "notcd")                                                                                                 \
	X(kNtsc, "ntsc")                                                                                                   \
	X(kOnly, "only")                                                                                                   \
	X(kPair, "pair")                                                                                                   \
	X(kPal, "pal")                                                                                                     \
	X(kParams, "params")                                                                                               \
	X(kPlatform, "platform")                                                                                           \
	X(kPlatformExt, "platform_ext")                                                                                    \
	X(kProportion, "proportion")                                                                                       \
	X(kPs2, "PS2")                                                                                                     \
	X(kPs3, "PS3")                                                                                                     \
	X(kQuat, "quat")                                                                                                   \
	X(kResolution, "resolution")                                                                                       \
	X(kResolve, "resolve")                                                                                             \
	X(kRotatedQuat, "rotated_quat")                                                                                    \
	X(kRotX, "rot_x")                                                                                                  \
	X(kRotXLocal, "rot_x_local")                                                                                       \
	X(kRotY, "rot_y")                                                                                                  \
	X(kRotYLocal, "rot_y_local")                                                                                       \
	X(kRotZ, "rot_z")                                                                                                  \
	X(kRotZLocal, "rot_z_local")                                                                                       \
	X(kSpanish, "spanish")                                                                                             \
	X(kStart, "start")                                                                                                 \
	X(kString, "string")                                                                                               \
	X(kStruct, "struct")                                                                                               \
	X(kStructure, "structure")                                                                                         \
	X(kStructureName, "structure_name")                                                                                \
	X(kStructurename, "structurename")                                                                                 \
	X(kTerritory, "territory")                                                                                         \
	X(kTerritoryAsia, "territory_asia")                                                                                \
	X(kTerritoryEurope, "territory_europe")                                                                            \
	X(kTerritoryUs, "territory_us")                                                                                    \
	X(kType, "type")                                                                                                   \
	X(kValue, "value")                                                                                                 \
	X(kVector, "vector")                                                                                               \
	X(kWin32, "Win32")                                                                                                 \
	X(kXBox, "XBox")                                                                                                   \
	X(kXenon, "xenon")

namespace Script::LibKey
{

// Turns one table row into one constant: X(kAngles, "angles") becomes inline constexpr uint32_t
// kAngles = Crc::NameChecksum("angles"). constexpr makes the compiler work the checksum out, so
// NameChecksum has to stay usable in a constant expression, and the results can serve as case
// labels or in a static_assert. inline lets all source files that include the header share one
// variable for each key. The semicolon belongs to this macro because the rows of the table have no
// separators of their own.
#define ZUB_SCRIPT_LIBRARY_KEY_CONSTANT(identifier, text)                                                              \
	inline constexpr uint32_t identifier = Crc::NameChecksum(text);
// Hands the macro above to the table, which applies it to its rows in turn, so a new key needs
// only a new row. Two rows with the same identifier stop the build as a redefinition, while two
// identifiers with the same text compile and simply share a value. The helper macro is removed
// right after this line because macros ignore namespaces; the table macro stays defined, so other
// code can expand the same rows in its own way.
ZUB_SCRIPT_LIBRARY_KEYS(ZUB_SCRIPT_LIBRARY_KEY_CONSTANT)
#undef ZUB_SCRIPT_LIBRARY_KEY_CONSTANT

// Keys whose text is not known.
inline constexpr uint32_t kTerritoryOther = 0xACF610BD;
// Given as a number, since there is no text to compute it from. It has no row in the table, so
// AllKeys does not list it and the comparison with the run-time checksum does not cover it. The
// digits have to be kept exactly: a changed digit still compiles and merely names a different key.
inline constexpr uint32_t kProfileDataFirst = 0x46BACC64;
// The second of three separate keys. The values follow no sequence, so one cannot be derived from
// another by counting up; code that needs all three has to name each constant.
inline constexpr uint32_t kProfileDataSecond = 0xEDD65FBC;
// The three have to stay different from each other. A structure finds its components by key, so
// two results of the same kind stored under one key would leave only the later one, as the result
// adders of the library replace a component of the same name and kind.
inline constexpr uint32_t kProfileDataThird = 0xB130D9B9;

// Keeps a key's text beside its checksum, because a checksum alone cannot be turned back into
// text: the step from text to 32 bits loses information. With both at hand a test can compute the
// checksum of the text again at run time and compare. The struct has no constructors or default
// values, so it is filled in member order, text first, as in {"angles", kAngles}, and one declared
// without an initializer holds indeterminate values.
struct SKey
{
	// Borrowed, not owned: copying an entry copies the pointer and not the characters, and nothing
	// here frees them. The text has to outlive the entry, which a string literal does because it
	// lasts as long as the program. The table's spelling matters, including capitals and
	// underscores: "structure_name" and "structurename" are two texts with a row each,
	// kStructureName and kStructurename.
	const char* text;
	// The value to hold against the run-time checksum of the text. Equality shows that the
	// compile-time and run-time calculations agree for this text. It does not show that the text
	// is the one scripts use: a misspelled row would give a matching pair for the misspelled word.
	uint32_t checksum;
};

// Every key of the table above with its compile-time checksum.
std::span<const SKey> AllKeys();

} // namespace Script::LibKey
