// Stream choice: picking a stream by weighted random choice from the stream-choice data in the script globals
// (the global structure kStreamChoiceData), and the stream-name table that maps names with '?' wildcards to the
// concrete streams that match them.
//
// The stream-choice data holds the lists (kListsKey: one array of strings per one-letter key), the patterns
// (kPatternsKey: named arrays of {"<pattern>" weight = n}, where "%x" stands for a string of list x and '?' for
// a decimal digit), "streamparams", and the choice tree: structures named by letter values, each level with an
// optional names array (kNamesKey: {"<stream name>" weight = n}), "weights" ({<stream> = n}) and "streamparams".
//
// The name table holds, per name, the concrete streams that pass the stream-name test. The platform keeps no
// loose stream files, so its test (DefaultStreamNameTest) answers false for every name: after a build the table
// is empty and a choice succeeds only through a "weights" structure of the tree. Tests and tools may give the
// sound system a test of their own (SSoundServices::streamNameTest). Expansion is bounded: names of at most 255
// characters, kMaxExpandedNames tested per build, the table's kStreamNameWords words.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"

namespace Sfx
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kStreamChoiceData = 0xC47133F3;
inline constexpr uint32_t kListsKey = 0x443C1B86;
inline constexpr uint32_t kPatternsKey = 0x90D78271;
inline constexpr uint32_t kNamesKey = 0x8C7C3BAA;
inline constexpr uint32_t kTemplateKey = "template"_crc;
inline constexpr size_t kStreamNameWords = 12500;
inline constexpr size_t kMaxStreamNameLength = 255;
inline constexpr size_t kMaxExpandedNames = 1000000;
inline constexpr int kMaxStreamLetters = 26;

// Whether a concrete stream name exists.
using StreamNameTest = bool (*)(const char* name);
bool DefaultStreamNameTest(const char* name);

// The source of the weighted draw: a value in 0..n-1 for n > 0.
class IStreamChoiceRandom
{
public:
	virtual ~IStreamChoiceRandom() = default;
	virtual int Next(int n) = 0;
};

// Random stream 1 of the core (Mth::Rnd).
class CCoreStreamChoiceRandom final : public IStreamChoiceRandom
{
public:
	int Next(int n) override;
};

class CStreamNameTable
{
public:
	void Clear() { m_used = 0; }
	// Empties the table and fills it from the stream-choice data. False (table empty) when the data, its lists or
	// its patterns are missing.
	bool Build(const Script::CStruct* data, StreamNameTest exists);
	// The concrete streams of the first entry whose key is the name's checksum; empty when there is none.
	std::span<const uint32_t> Find(const char* name) const;
	size_t GetUsedWords() const { return m_used; }

private:
	void AddEntry(const char* name, StreamNameTest exists);
	bool HasKey(uint32_t key) const;
	void ExpandPattern(const char* pattern, const Script::CStruct* lists, char* buffer, size_t length,
	                   StreamNameTest exists);
	void ExpandWildcards(char* buffer, size_t from, StreamNameTest exists, size_t entryStart);
	void WalkTree(const Script::CStruct* level, StreamNameTest exists, int depth);

	uint32_t m_words[kStreamNameWords] = {};
	size_t m_used = 0;
	size_t m_tested = 0;
	bool m_budgetReported = false;
};

// Fills `table` from the global stream-choice data with the stream-name test `exists` (null:
// DefaultStreamNameTest); says so when the data is not defined.
void BuildStreamNameTable(CStreamNameTable& table, StreamNameTest exists);

// Picks one integer component of `weights` with a chance proportional to its value; adds its name to `out` as an
// unnamed name, then the components of `extra` (when given). False when there is nothing to pick or the weights
// do not sum to more than 0.
bool PickWeighted(const Script::CStruct* weights, const Script::CStruct* extra, Script::CStruct* out,
                  IStreamChoiceRandom& random);

// The choice along the tree from `level`, following the letter values. `extra`, `names` and `weights` are what
// the levels above gave (null at the top).
bool ChooseFromStreamTree(const Script::CStruct* level, std::span<const uint32_t> letters, const Script::CStruct* extra,
                          const Script::CArray* names, const Script::CStruct* weights, Script::CStruct* out,
                          const CStreamNameTable& table, IStreamChoiceRandom& random);
// The choice through the pattern array `patternName` of `data`.
bool ChooseFromStreamPatterns(uint32_t patternName, const Script::CStruct* data, std::span<const uint32_t> letters,
                              Script::CStruct* out, const CStreamNameTable& table, IStreamChoiceRandom& random);

// Chooses a stream for `set` (its letter values under "a" to "z", its "template", its "streamparams") from the
// global stream-choice data, with the name table and random source of the sound system (sound_services.h). `out`
// gets the stream's name as an unnamed name, then the "streamparams" of the tree (or of the data), then the set's
// own.
bool ChooseStreamFromSet(const Script::CStruct* set, Script::CStruct* out, const CStreamNameTable& table,
                         IStreamChoiceRandom& random);

} // namespace Sfx
