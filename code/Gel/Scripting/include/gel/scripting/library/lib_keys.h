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
	X(kACos, "acos")                                                                                                   \
	X(kAddToStringLookup, "addtostringlookup")                                                                         \
	X(kAll, "all")                                                                                                     \
	X(kAngle, "angle")                                                                                                 \
	X(kAngles, "angles")                                                                                               \
	X(kAppendedId, "appended_id")                                                                                      \
	X(kArray, "array")                                                                                                 \
	X(kArrayEntry, "array_entry")                                                                                      \
	X(kArrayName, "arrayname")                                                                                         \
	X(kArraySize, "array_size")                                                                                        \
	X(kASin, "asin")                                                                                                   \
	X(kAssert, "assert")                                                                                               \
	X(kATan, "atan")                                                                                                   \
	X(kB, "b")                                                                                                         \
	X(kBase, "base")                                                                                                   \
	X(kBuildVersionString, "build_version_string")                                                                     \
	X(kCallback, "callback")                                                                                           \
	X(kCallbackParams, "callbackparams")                                                                               \
	X(kCallScript, "call_script")                                                                                      \
	X(kCd, "cd")                                                                                                       \
	X(kCeil, "ceil")                                                                                                   \
	X(kCharArray, "char_array")                                                                                        \
	X(kChecksum, "checksum")                                                                                           \
	X(kChecksumName, "checksumname")                                                                                   \
	X(kClamped, "clamped")                                                                                             \
	X(kColor, "color")                                                                                                 \
	X(kContains, "contains")                                                                                           \
	X(kCos, "cos")                                                                                                     \
	X(kCpu, "cpu")                                                                                                     \
	X(kCsv, "csv")                                                                                                     \
	X(kDayOfMonth, "dayofmonth")                                                                                       \
	X(kDayOfWeek, "dayofweek")                                                                                         \
	X(kDecimalPlaces, "decimalplaces")                                                                                 \
	X(kDefault, "default")                                                                                             \
	X(kDeltaTime, "delta_time")                                                                                        \
	X(kDestroyFunc, "destroy_func")                                                                                    \
	X(kDestroyParams, "destroy_params")                                                                                \
	X(kDifficulty, "difficulty")                                                                                       \
	X(kDir, "dir")                                                                                                     \
	X(kDo, "do")                                                                                                       \
	X(kDoNotResolve, "donotresolve")                                                                                   \
	X(kElapsedTime, "elapsedtime")                                                                                     \
	X(kElement, "element")                                                                                             \
	X(kEnd, "end")                                                                                                     \
	X(kEnglish, "english")                                                                                             \
	X(kEvent, "event")                                                                                                 \
	X(kExp, "exp")                                                                                                     \
	X(kField, "field")                                                                                                 \
	X(kFileName, "filename")                                                                                           \
	X(kFirst, "first")                                                                                                 \
	X(kFloat, "float")                                                                                                 \
	X(kFloor, "floor")                                                                                                 \
	X(kFormattedTime, "formatted_time")                                                                                \
	X(kFrame, "frame")                                                                                                 \
	X(kFrameRate, "framerate")                                                                                         \
	X(kFrames, "frames")                                                                                               \
	X(kFrench, "french")                                                                                               \
	X(kFrom, "from")                                                                                                   \
	X(kGame, "game")                                                                                                   \
	X(kGameFrame, "gameframe")                                                                                         \
	X(kGameFrames, "gameframes")                                                                                       \
	X(kGerman, "german")                                                                                               \
	X(kGlobal, "global")                                                                                               \
	X(kGlobalArray, "globalarray")                                                                                     \
	X(kGlobalName, "globalname")                                                                                       \
	X(kGlobalStruct, "globalstruct")                                                                                   \
	X(kGotExtraMemory, "gotextramemory")                                                                               \
	X(kGroup, "group")                                                                                                 \
	X(kHeap, "heap")                                                                                                   \
	X(kHour, "hour")                                                                                                   \
	X(kId, "id")                                                                                                       \
	X(kIgnore, "ignore")                                                                                               \
	X(kIgnoreSlomo, "ignoreslomo")                                                                                     \
	X(kIgnoreSlomoUnderscore, "ignore_slomo")                                                                          \
	X(kIndex, "index")                                                                                                 \
	X(kIndex1, "index1")                                                                                               \
	X(kIndex2, "index2")                                                                                               \
	X(kIndex3, "index3")                                                                                               \
	X(kIndexArray, "index_array")                                                                                      \
	X(kIndices, "indices")                                                                                             \
	X(kInt, "int")                                                                                                     \
	X(kInteger, "integer")                                                                                             \
	X(kInterpolated, "interpolated")                                                                                   \
	X(kItalian, "italian")                                                                                             \
	X(kKillFurthest, "kill_furthest")                                                                                  \
	X(kKillFurthestObject, "kill_furthest_object")                                                                     \
	X(kKillOldest, "kill_oldest")                                                                                      \
	X(kKillOldestObject, "kill_oldest_object")                                                                         \
	X(kLanguage, "language")                                                                                           \
	X(kLength, "length")                                                                                               \
	X(kLevel, "level")                                                                                                 \
	X(kLn, "ln")                                                                                                       \
	X(kLocalSystemTime, "localsystemtime")                                                                             \
	X(kLowerBound, "lowerbound")                                                                                       \
	X(kLowerCaseString, "lowercasestring")                                                                             \
	X(kManagement, "management")                                                                                       \
	X(kMangledId, "mangled_id")                                                                                        \
	X(kMax, "max")                                                                                                     \
	X(kMaxChars, "maxchars")                                                                                           \
	X(kMaxLen, "max_len")                                                                                              \
	X(kMillisecond, "millisecond")                                                                                     \
	X(kMin, "min")                                                                                                     \
	X(kMinute, "minute")                                                                                               \
	X(kMod, "mod")                                                                                                     \
	X(kMode, "mode")                                                                                                   \
	X(kMonth, "month")                                                                                                 \
	X(kName, "name")                                                                                                   \
	X(kNetEnabled, "netenabled")                                                                                       \
	X(kNewArrayName, "newarrayname")                                                                                   \
	X(kNewString, "new_string")                                                                                        \
	X(kNewStruct, "newstruct")                                                                                         \
	X(kNewTextName, "newtextname")                                                                                     \
	X(kNewValue, "newvalue")                                                                                           \
	X(kNgc, "ngc")                                                                                                     \
	X(kNoExtraMemory, "noextramemory")                                                                                 \
	X(kNone, "none")                                                                                                   \
	X(kNorm, "norm")                                                                                                   \
	X(kNotCd, "notcd")                                                                                                 \
	X(kNtsc, "ntsc")                                                                                                   \
	X(kOff, "off")                                                                                                     \
	X(kOn, "on")                                                                                                       \
	X(kOnly, "only")                                                                                                   \
	X(kOut, "out")                                                                                                     \
	X(kPair, "pair")                                                                                                   \
	X(kPal, "pal")                                                                                                     \
	X(kParam, "param")                                                                                                 \
	X(kParams, "params")                                                                                               \
	X(kPassIndex, "pass_index")                                                                                        \
	X(kPath, "path")                                                                                                   \
	X(kPermanent, "permanent")                                                                                         \
	X(kPlatform, "platform")                                                                                           \
	X(kPlatformExt, "platform_ext")                                                                                    \
	X(kPools, "pools")                                                                                                 \
	X(kPow, "pow")                                                                                                     \
	X(kPreserveDir, "preserve_dir")                                                                                    \
	X(kPrintfText, "printftext")                                                                                       \
	X(kProportion, "proportion")                                                                                       \
	X(kPs2, "PS2")                                                                                                     \
	X(kPs3, "PS3")                                                                                                     \
	X(kQuat, "quat")                                                                                                   \
	X(kRandSeed, "rand_seed")                                                                                          \
	X(kRelativePath, "relativepath")                                                                                   \
	X(kRemove, "remove")                                                                                               \
	X(kResolution, "resolution")                                                                                       \
	X(kResolve, "resolve")                                                                                             \
	X(kResolveGlobals, "resolveglobals")                                                                               \
	X(kResponse, "response")                                                                                           \
	X(kResult, "result")                                                                                               \
	X(kResultVector, "result_vector")                                                                                  \
	X(kRotatedQuat, "rotated_quat")                                                                                    \
	X(kRotX, "rot_x")                                                                                                  \
	X(kRotXLocal, "rot_x_local")                                                                                       \
	X(kRotY, "rot_y")                                                                                                  \
	X(kRotYLocal, "rot_y_local")                                                                                       \
	X(kRotZ, "rot_z")                                                                                                  \
	X(kRotZLocal, "rot_z_local")                                                                                       \
	X(kRunDestroyFunc, "run_destroy_func")                                                                             \
	X(kRx, "rx")                                                                                                       \
	X(kRy, "ry")                                                                                                       \
	X(kRz, "rz")                                                                                                       \
	X(kScr, "scr")                                                                                                     \
	X(kScriptHeap, "scriptheap")                                                                                       \
	X(kSecond, "second")                                                                                               \
	X(kSeconds, "seconds")                                                                                             \
	X(kShortUiString, "short_ui_string")                                                                               \
	X(kShowObjects, "show_objects")                                                                                    \
	X(kSin, "sin")                                                                                                     \
	X(kSize, "size")                                                                                                   \
	X(kSongTime, "songtime")                                                                                           \
	X(kSpanish, "spanish")                                                                                             \
	X(kSqrt, "sqrt")                                                                                                   \
	X(kStart, "start")                                                                                                 \
	X(kStartTime, "starttime")                                                                                         \
	X(kString, "string")                                                                                               \
	X(kStrLen, "str_len")                                                                                              \
	X(kStruct, "struct")                                                                                               \
	X(kStructure, "structure")                                                                                         \
	X(kStructureName, "structure_name")                                                                                \
	X(kStructurename, "structurename")                                                                                 \
	X(kSubtract, "subtract")                                                                                           \
	X(kSuffix, "suffix")                                                                                               \
	X(kSuffixString, "suffixstring")                                                                                   \
	X(kSwitchScript, "switch_script")                                                                                  \
	X(kTan, "tan")                                                                                                     \
	X(kTerritory, "territory")                                                                                         \
	X(kTerritoryAsia, "territory_asia")                                                                                \
	X(kTerritoryEurope, "territory_europe")                                                                            \
	X(kTerritoryUs, "territory_us")                                                                                    \
	X(kText, "text")                                                                                                   \
	X(kTextName, "textname")                                                                                           \
	X(kTime, "time")                                                                                                   \
	X(kTimeOffset, "time_offset")                                                                                      \
	X(kTo, "to")                                                                                                       \
	X(kTotal, "total")                                                                                                 \
	X(kTrue, "true")                                                                                                   \
	X(kType, "type")                                                                                                   \
	X(kUiString, "ui_string")                                                                                          \
	X(kUntilEvent, "untilevent")                                                                                       \
	X(kUpperBound, "upperbound")                                                                                       \
	X(kUpperCaseString, "uppercasestring")                                                                             \
	X(kUseCommas, "usecommas")                                                                                         \
	X(kUsed, "used")                                                                                                   \
	X(kUtf16String, "utf16string")                                                                                     \
	X(kVal, "val")                                                                                                     \
	X(kValue, "value")                                                                                                 \
	X(kVec1, "vec1")                                                                                                   \
	X(kVec2, "vec2")                                                                                                   \
	X(kVector, "vector")                                                                                               \
	X(kVersionString, "version_string")                                                                                \
	X(kWarn, "warn")                                                                                                   \
	X(kWin32, "Win32")                                                                                                 \
	X(kX, "x")                                                                                                         \
	X(kXBox, "XBox")                                                                                                   \
	X(kXenon, "xenon")                                                                                                 \
	X(kY, "y")                                                                                                         \
	X(kYear, "year")                                                                                                   \
	X(kZ, "z")

namespace Script::LibKey
{

using Crc::literals::operator""_crc;

// Defines the constant for one row. For example, X(kSongTime, "songtime") gives inline constexpr
// uint32_t kSongTime = Crc::NameChecksum("songtime"). The identifier and the text are independent,
// and only the text decides the value: kIgnoreSlomo stands for "ignoreslomo" and
// kIgnoreSlomoUnderscore for "ignore_slomo", two spellings that are hashed separately. Renaming an
// identifier is therefore harmless to scripts once its uses are renamed too, while editing a text
// changes which argument or result the library looks for. The closing semicolon is part of the
// macro, since the rows follow each other without separators.
#define ZUB_SCRIPT_LIBRARY_KEY_CONSTANT(identifier, text)                                                              \
	inline constexpr uint32_t identifier = Crc::NameChecksum(text);
// Expands the whole table here, inside Script::LibKey, so the constants land in this namespace
// although the table macro itself belongs to none. The table is one logical line held together by
// backslashes: a row added at the end needs a backslash on the row before it, and a line comment
// between rows would swallow all the rows after it, because lines are joined before comments are
// removed. A repeated identifier fails to compile; a repeated text under a second identifier does
// not, but the two constants could not both be case labels of one switch.
ZUB_SCRIPT_LIBRARY_KEYS(ZUB_SCRIPT_LIBRARY_KEY_CONSTANT)
#undef ZUB_SCRIPT_LIBRARY_KEY_CONSTANT

// Keys whose text is not known.
inline constexpr uint32_t kTerritoryOther = 0xACF610BD;
// Computed from its text by the literal operator that the using declaration at the top of the
// namespace brings in, unlike the two keys after it, which are bare numbers. Being constexpr, it
// still has to be worked out by the compiler. Having a text does not put it in the table: AllKeys
// covers the table's rows alone, so this key is not among those compared with the run-time
// checksum. kIntegerWidth further down is made the same way, and removing the using declaration
// would break both.
inline constexpr uint32_t kProfileDataFirst = "microseconds"_crc;
// A bare number, so the build has no text to check it against. A wrong digit would still compile
// and would only show when the program runs, and then quietly: a look-up under a key that is not
// present counts as a missing argument, and the library's readers answer a missing argument with
// the caller's preset. Copy such values whole and do not retype them.
inline constexpr uint32_t kProfileDataSecond = 0xEDD65FBC;
// First, second and third tell the three keys apart and say nothing about their values, which are
// unrelated 32-bit numbers. They cannot be reached by adding to the first one. They also have to
// remain distinct, because CResults replaces a component that has the same name and kind: if two
// of these keys were equal, two integers stored under them would end up as one, the later.
inline constexpr uint32_t kProfileDataThird = 0xB130D9B9;
// Wait: count the time on the game clock (a deadline) rather than in frame lengths.
inline constexpr uint32_t kWaitOnGameClock = 0xC847F2B9;
// Wait: the unit is passes of the spawned-script update (one waiting script per pass).
inline constexpr uint32_t kWaitOnePerPass = 0xECAA3345;
// SpawnScript: run the first update at once when non-zero.
inline constexpr uint32_t kRunAtOnce = 0xEE67888A;
// Spawn functions: the spawned script is not tied to the session.
inline constexpr uint32_t kNotSessionBound = 0x2EBFF4BC;
// SpawnScript flag: the new script does not take the caller's source-file checksum.
inline constexpr uint32_t kKeepOwnSource = 0x01917DF2;
// SetSpawnInstanceLimits management: the calling script stops itself.
inline constexpr uint32_t kKillSelf = 0x0DA6698D;
// TimeMarkerReached_SetParams flags: the entry is an array (its first integer) or a structure (its "time").
inline constexpr uint32_t kMarkerIsArray = 0x3131DB9E;
// The flag for the structure form, next to the one for the array form. Flags of this kind are
// whole name checksums and not bits, so they have to be compared for equality, the way
// Lib::HasFlag looks for an unnamed name component equal to the flag. Masking would mislead:
// 0x3131DB9E and 0x426F7555 have bits in common, and their bitwise AND is 0x00215114, not zero.
// For the same reason two flags cannot be joined with OR into one argument; a script passes each
// as a name of its own.
inline constexpr uint32_t kMarkerIsStructure = 0x426F7555;
// DumpHeaps flag: the heap table in bytes instead of kilobytes.
inline constexpr uint32_t kDumpInBytes = 0xD65B9AC7;
// The global script that Cutscene_SpawnScript records as the clean-up of what it spawned.
inline constexpr uint32_t kCutsceneKillSpawned = 0xD7034230;
// ShortenUIString's flag: cut the text without the three dots.
inline constexpr uint32_t kCutWithoutDots = 0x26FC4B89;
// GetRelativePath's flag: end the path before its first '.'.
inline constexpr uint32_t kCutExtension = 0xFFE2EAEB;
// FormatText's minimum width of integers.
inline constexpr uint32_t kIntegerWidth = "integer_width"_crc;
// DumpScripts' flag: leave the script list out.
inline constexpr uint32_t kSkipScriptList = 0x202ED1B4;
// The per-script stack structure of Push and Pop.
inline constexpr uint32_t kScriptStack = 0x1107537F;
// PermuteArray: shuffle in place; no repeat across the seam of two passes.
inline constexpr uint32_t kPermuteInPlace = 0xDD311E71;
// The flag for the seam between two passes, separate from the in-place flag before it. The seam
// matters because each pass can be a proper shuffle and still repeat an element where the passes
// meet: with the elements 1, 2, 3, a pass of 3, 1, 2 followed by a pass of 2, 3, 1 gives 2 twice
// in a row. Within one pass over different elements that cannot happen, so only the last element
// of one pass and the first of the next are concerned.
inline constexpr uint32_t kPermuteNoRepeat = 0x282676C6;
// ForEachIn's index and component name handed to the script.
inline constexpr uint32_t kForEachIndex = 0x1B6DF720;
// The key for the component's name, where the constant before it is the key for the index. Both
// the key and the value stored under it can be 32-bit name checksums here, which makes them easy
// to swap: this constant says where the script finds the name and is not itself the name of any
// component visited. It also differs from kName, the key "name" of the table, so a script that
// reads "name" does not get what is stored under this one.
inline constexpr uint32_t kForEachName = 0x2B1B9FE0;
// LinearMap's input value; GetAngle's axis.
inline constexpr uint32_t kLinearMapValue = 0x08296457;
// The key for GetAngle alone; it shares a comment with the LinearMap key before it but has no
// other tie to it. The identifier carries the function's name because the key's own text is not
// known, which also keeps it apart from table keys with plain names such as kAngle, whose value
// comes from the text "angle". One cannot stand in for the other: the readers look up exactly the
// key they are given and try no similar one.
inline constexpr uint32_t kGetAngleAxis = 0x87EDC45C;

// One entry of the list that AllKeys returns, pairing a table text with the constant made from it.
// Tests walk that list, compute the checksum of each text at run time and compare it with the
// stored one, which guards against the compile-time and run-time calculations drifting apart.
// AllKeys returns a span, which only views its entries, so the array behind it has to outlive all
// uses of the span. The struct is a plain aggregate: the order of its members is the order of its
// initializers, as in {"songtime", kSongTime}, and swapping them would break such lists.
struct SKey
{
	// Points at characters the entry does not own, so they have to last as long as the entry is
	// used; the literals of the table last for the whole run. The text is kept as the table spells
	// it, so "Win32", "XBox" and "PS2" have their capitals here. It is needed beside the checksum
	// because the calculation cannot be run backwards: far more texts exist than 32-bit values,
	// and a number found in a script does not tell its text by itself.
	const char* text;
	// The compile-time result, meant to equal the run-time checksum of the text in the same entry.
	// A mismatch means that the two calculations differ, and then the library would look for
	// arguments under other keys than the ones names are given at run time. A match says nothing
	// about the choice of text: had the row for kSongTime been written "song_time", both
	// calculations would agree on that text and the entry would still pass. The keys written below
	// the table as numbers or with the literal operator get no entry, so they need to be checked
	// by other means.
	uint32_t checksum;
};

// Every key of the table above with its compile-time checksum.
std::span<const SKey> AllKeys();

} // namespace Script::LibKey
