// What every family of the script-function library shares: argument readers, result adders, the array argument
// and global symbol look-ups.
//
// Conventions of the library: a function reads its arguments from the call's parameter structure by key; a missing
// argument gives the preset the function chose, and a missing required one also reaches the empty assertion
// routine (AssertFailed), so the function goes on with its preset. Results go to the calling script's own
// parameters. A function handed no calling script (a call made from native code) reads its arguments as usual and
// has nowhere to put results: they are dropped.
//
// Main thread only, like the interpreter that calls the library.
#pragma once

#include <cstdint>
#include <optional>

#include "core/math.h"
#include "gel/scripting/values/value_types.h"

namespace Script
{

class CArray;
class CPair;
class CScript;
class CStruct;
class CSymbolTableEntry;

namespace Lib
{

enum class ENeed : uint8_t
{
	Optional,
	Required, // a miss calls the assertion routine, then the preset is used
};

// ---- Named arguments: the value under `key`, else `preset`. Null parameters read as empty.
int32_t ReadInteger(const CStruct* params, uint32_t key, int32_t preset, ENeed need = ENeed::Optional);
// An integer is converted.
float ReadFloat(const CStruct* params, uint32_t key, float preset, ENeed need = ENeed::Optional);
uint32_t ReadChecksum(const CStruct* params, uint32_t key, uint32_t preset, ENeed need = ENeed::Optional);
// A name given as a name or as a string (the string's name checksum, CStruct::GetChecksumOrString); `preset`
// (no name) when missing.
uint32_t ReadName(const CStruct* params, uint32_t key, uint32_t preset = 0);
// A local string is converted (CStruct::GetString rules); the text lives in a rotating buffer or in the structure.
const char* ReadString(const CStruct* params, uint32_t key, const char* preset, ENeed need = ENeed::Optional);
const char16_t* ReadLocalString(const CStruct* params, uint32_t key, const char16_t* preset,
                                ENeed need = ENeed::Optional);
// The structure or array itself (not a copy); null when missing.
CStruct* ReadStructure(const CStruct* params, uint32_t key, ENeed need = ENeed::Optional);
CArray* ReadArray(const CStruct* params, uint32_t key, ENeed need = ENeed::Optional);
// (x, y, z, 1); `preset` when missing.
Mth::Vector ReadVector(const CStruct* params, uint32_t key, const Mth::Vector& preset, ENeed need = ENeed::Optional);
// Whether the argument is given at all (any type).
bool Has(const CStruct* params, uint32_t key);

// ---- Unnamed arguments: the first component without a name of the type asked for.
// A name component (a flag is one too).
std::optional<uint32_t> UnnamedChecksum(const CStruct* params, ENeed need = ENeed::Optional);
std::optional<int32_t> UnnamedInteger(const CStruct* params);
// A float, or an integer converted.
std::optional<float> UnnamedFloat(const CStruct* params);
CArray* UnnamedArray(const CStruct* params);
CPair* UnnamedPair(const CStruct* params);
// The text of an unnamed string (local string) component as it stands: no conversion between the two.
const char* UnnamedString(const CStruct* params);
const char16_t* UnnamedLocalString(const CStruct* params);
// An unnamed name component equal to `flag`, here or in an include.
bool HasFlag(const CStruct* params, uint32_t flag);

// ---- Results

// The calling script's parameters (its locals), which receive results; null without a script.
CStruct* CallerParams(CScript* script);

// Adders into the caller's parameters; each replaces a same-named component of the same kind. With no caller
// parameters they do nothing.
class CResults
{
public:
	explicit CResults(CScript* script);
	explicit CResults(CStruct* target) : m_target(target) {}

	CStruct* Target() const { return m_target; }
	explicit operator bool() const { return m_target != nullptr; }

	void AddInteger(uint32_t key, int32_t value);
	void AddFloat(uint32_t key, float value);
	void AddString(uint32_t key, const char* text);
	void AddLocalString(uint32_t key, const char16_t* text);
	void AddChecksum(uint32_t key, uint32_t value);
	void AddVector(uint32_t key, const Mth::Vector& value);
	void AddQuaternion(uint32_t key, const Mth::Quat& value);
	// A copy of `structure` (null: an empty one).
	void AddStructure(uint32_t key, const CStruct* structure);
	void AddArray(uint32_t key, const CArray* array);

private:
	CStruct* m_target;
};

// ---- The array argument of the array functions:
//  1. the first unnamed array of the parameters;
//  2. else, when the calling script has parameters, each name component of the parameters in order (named or
//     unnamed) is tried as the name of an array: with the flag "globalarray" a global array (references followed),
//     without it an array of the caller's parameters; the first found;
//  3. else null.
CArray* ArrayArgument(const CStruct* params, CScript* script);

// ---- Array slots
// Store a copy of `text` (made as every script string value is made) in slot `index` of an array whose element type
// is String (SetStringCopy) or LocalString (SetLocalStringCopy).
void SetStringCopy(CArray& array, uint32_t index, const char* text);
void SetLocalStringCopy(CArray& array, uint32_t index, const char16_t* text);

// ---- Global symbols
// The newest symbol of the name, references not followed; null when there is none.
CSymbolTableEntry* LookUpSymbol(uint32_t name);
// The symbol after following names and global references (the last one found when the chain ends at a name that
// is no symbol); null when the name is no symbol or the chain loops.
CSymbolTableEntry* LookUpSymbolFollowing(uint32_t name);
// The global of `type` that `name` leads to, ready to be changed in place: a global of a loaded script file is first
// given a run-time copy (the file's own records must not be freed or replaced one by one). Null when there is no
// such global or no copy could be made.
CSymbolTableEntry* ModifiableGlobal(uint32_t name, ESymbolType type);

} // namespace Lib

} // namespace Script
