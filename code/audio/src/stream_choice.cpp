// Stream choice from the script globals and the stream-name table.
#include "audio/stream_choice.h"

#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "core/random.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Sfx
{

namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CComponent;
using Script::CStruct;

constexpr uint32_t kStreamParamsKey = "streamparams"_crc;
constexpr uint32_t kWeightsKey = "weights"_crc;
constexpr uint32_t kWeightKey = "weight"_crc;
// Bounds the recursion of WalkTree: levels 0 to 32 are walked and anything nested deeper is passed
// over.
constexpr int kMaxTreeDepth = 32;

// A list is keyed by the checksum of its one-letter text. The same key reads a letter's value from
// a set in ChooseStreamFromSet.
uint32_t LetterList(char letter)
{
	const char text[2] = {letter, '\0'};
	return Crc::GenerateChecksumValue(text);
}

// Stream names are plain text; a local (UTF-16) text keeps its ASCII characters.
std::string Narrow(const char16_t* text)
{
	std::string out;
	for (; text != nullptr && *text != 0; ++text)
		if (*text < 0x80)
			out.push_back(static_cast<char>(*text));
	return out;
}

// The element's unnamed text (empty when it has none) and its "weight" (1 by default).
std::string ElementName(const CArray& array, uint32_t index, int32_t* weight)
{
	// Set before the early return, so that an element without a structure still reports a weight
	// of 1.
	if (weight != nullptr)
		*weight = 1;
	const CStruct* element = array.GetType() == Script::ESymbolType::Structure ? array.GetStructure(index) : nullptr;
	if (element == nullptr)
		return {};
	if (weight != nullptr)
		element->GetInteger(kWeightKey, weight);
	const char* text = nullptr;
	if (element->GetString(0, &text) && text != nullptr)
		return text;
	const char16_t* local = nullptr;
	if (element->GetLocalString(0, &local))
		return Narrow(local);
	return {};
}

// The list of letter x, when it is an array of texts.
const CArray* TextList(const CStruct* lists, char letter)
{
	CArray* list = nullptr;
	if (!lists->GetArray(LetterList(letter), &list) || list == nullptr ||
	    (list->GetType() != Script::ESymbolType::String && list->GetType() != Script::ESymbolType::LocalString))
		return nullptr;
	return list;
}

// A null text reads as empty, so callers can measure and copy the result without a test.
std::string ListText(const CArray& list, uint32_t index)
{
	if (list.GetType() == Script::ESymbolType::String)
	{
		const char* text = list.GetString(index);
		return text != nullptr ? text : "";
	}
	return Narrow(list.GetLocalString(index));
}

// Folds "not there" and "there but null" into nullptr. `from` itself is dereferenced and must not
// be null.
const CStruct* Structure(const CStruct* from, uint32_t name)
{
	CStruct* found = nullptr;
	return from->GetStructure(name, &found) ? found : nullptr;
}

} // namespace

// Accepts no name, so a table built without a test of its own ends up empty although Build returns
// true.
bool DefaultStreamNameTest(const char*) { return false; }

int CCoreStreamChoiceRandom::Next(int n) { return Mth::Rnd(n); }

// ---- The name table

bool CStreamNameTable::HasKey(uint32_t key) const
{
	// Entries lie back to back, each a name checksum, a stream count and that many stream
	// checksums. An entry with 3 streams at word 0 is followed by the next at word 5.
	for (size_t at = 0; at + 1 < m_used; at += 2 + m_words[at + 1])
		if (m_words[at] == key)
			return true;
	return false;
}

// The span points into the table's own words, so it must not be kept across another Build. An
// unknown name gives an empty span, and null is looked up as the empty text.
std::span<const uint32_t> CStreamNameTable::Find(const char* name) const
{
	const uint32_t key = Crc::GenerateChecksumValue(name != nullptr ? name : "");
	for (size_t at = 0; at + 1 < m_used; at += 2 + m_words[at + 1])
		if (m_words[at] == key)
			return {m_words + at + 2, m_words[at + 1]};
	return {};
}

void CStreamNameTable::ExpandWildcards(char* buffer, size_t from, StreamNameTest exists, size_t entryStart)
{
	// m_tested runs over the whole build, not one name, so this limit also stops an expansion that
	// is halfway through its digits.
	if (m_tested >= kMaxExpandedNames)
		return;
	char* wildcard = std::strchr(buffer + from, '?');
	if (wildcard == nullptr)
	{
		++m_tested;
		if (!exists(buffer))
			return;
		const uint32_t checksum = Crc::GenerateChecksumValue(buffer);
		Script::AddChecksumName(checksum, buffer);
		// The entry's words follow its two header words; once the block is full further streams are dropped.
		const size_t write = entryStart + 2 + m_words[entryStart + 1];
		if (write < kStreamNameWords)
		{
			m_words[write] = checksum;
			++m_words[entryStart + 1];
		}
		return;
	}
	const size_t at = static_cast<size_t>(wildcard - buffer);
	for (char digit = '0'; digit <= '9'; ++digit)
	{
		buffer[at] = digit;
		ExpandWildcards(buffer, at + 1, exists, entryStart);
	}
	// Put back because the caller's next digit searches for this '?' again; left as '9', the place
	// would count as plain text and its other digits would be missed.
	buffer[at] = '?';
}

// The entry is written past m_used and becomes part of the table only when m_used moves over it at
// the end. The key is the checksum of the name with its '?' still in place, which is how the
// choosers look it up.
void CStreamNameTable::AddEntry(const char* name, StreamNameTest exists)
{
	if (m_used + 2 > kStreamNameWords)
		return;
	const size_t start = m_used;
	m_words[start] = Crc::GenerateChecksumValue(name);
	m_words[start + 1] = 0;
	// Expansion needs a writable copy, as it overwrites each '?'. strncpy adds no terminator when
	// the name fills the space, hence the explicit one.
	char buffer[kMaxStreamNameLength + 1];
	std::strncpy(buffer, name, kMaxStreamNameLength);
	buffer[kMaxStreamNameLength] = '\0';
	ExpandWildcards(buffer, 0, exists, start);
	// An entry that found no stream is dropped.
	if (m_words[start + 1] != 0)
		m_used = start + 2 + m_words[start + 1];
}

// Copies plain characters until the first "%x", then recurses once for each text of list x with
// the rest of the pattern. "%a_%b" with lists {x, y} and {1, 2} enters x_1, x_2, y_1 and y_2.
// `length` is passed by value, so each branch overwrites the shared buffer from its own start.
void CStreamNameTable::ExpandPattern(const char* pattern, const CStruct* lists, char* buffer, size_t length,
                                     StreamNameTest exists)
{
	for (const char* at = pattern; *at != '\0'; ++at)
	{
		if (m_tested >= kMaxExpandedNames)
			return;
		if (*at != '%')
		{
			if (length >= kMaxStreamNameLength)
				return; // a name longer than the buffer is not a stream name
			buffer[length++] = *at;
			continue;
		}
		if (at[1] == '\0')
			break; // a '%' at the very end stands for nothing
		const CArray* list = TextList(lists, at[1]);
		if (list == nullptr || list->GetSize() == 0)
		{
			++at; // "%x" of an empty (or missing) list is dropped
			continue;
		}
		for (uint32_t i = 0; i < list->GetSize(); ++i)
		{
			const std::string text = ListText(*list, i);
			// Only this text is too long; a shorter one later in the list may still fit.
			if (length + text.size() > kMaxStreamNameLength)
				continue;
			std::memcpy(buffer + length, text.data(), text.size());
			ExpandPattern(at + 2, lists, buffer, length + text.size(), exists);
		}
		// The recursive calls have already handled everything after this "%x", so going on here
		// would enter a name with the list text missing.
		return;
	}
	buffer[length] = '\0';
	AddEntry(buffer, exists);
}

void CStreamNameTable::WalkTree(const CStruct* level, StreamNameTest exists, int depth)
{
	if (depth > kMaxTreeDepth)
		return;
	for (const CComponent* component = level->GetNextComponent(nullptr); component != nullptr;
	     component = level->GetNextComponent(component))
	{
		// These hold the building material and the play parameters, not branches of the tree, so
		// they are not searched for names.
		if (component->name == kListsKey || component->name == kPatternsKey || component->name == kStreamParamsKey)
			continue;
		if (const CStruct* sub = Script::ResolveStructureComponent(component))
		{
			WalkTree(sub, exists, depth + 1);
			continue;
		}
		const CArray* names = component->name == kNamesKey ? Script::ResolveArrayComponent(component) : nullptr;
		if (names == nullptr)
			continue;
		for (uint32_t i = 0; i < names->GetSize(); ++i)
		{
			const std::string name = ElementName(*names, i, nullptr);
			// Names already entered from a pattern or another branch are not added twice. One that
			// found no stream has no entry and is tested again.
			if (!HasKey(Crc::GenerateChecksumValue(name.c_str())))
				AddEntry(name.c_str(), exists);
		}
	}
}

// Starts from an empty table, enters the patterns first and then the names in the tree. False
// means the lists or patterns are missing and the table stays empty; reaching the name limit only
// logs and still returns true.
bool CStreamNameTable::Build(const CStruct* data, StreamNameTest exists)
{
	m_used = 0;
	m_tested = 0;
	if (exists == nullptr)
		exists = &DefaultStreamNameTest;
	const CStruct* lists = data != nullptr ? Structure(data, kListsKey) : nullptr;
	const CStruct* patterns = data != nullptr ? Structure(data, kPatternsKey) : nullptr;
	if (lists == nullptr || patterns == nullptr)
		return false;
	char buffer[kMaxStreamNameLength + 1];
	for (const CComponent* component = patterns->GetNextComponent(nullptr); component != nullptr;
	     component = patterns->GetNextComponent(component))
	{
		const CArray* array = Script::ResolveArrayComponent(component);
		for (uint32_t i = 0; array != nullptr && i < array->GetSize(); ++i)
			ExpandPattern(ElementName(*array, i, nullptr).c_str(), lists, buffer, 0, exists);
	}
	WalkTree(data, exists, 0);
	if (m_tested >= kMaxExpandedNames)
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "stream names: more than %zu names to test; the rest are left out", kMaxExpandedNames);
	return true;
}

IStreamChoiceRandom& CoreStreamChoiceRandom()
{
	static CCoreStreamChoiceRandom random;
	return random;
}

void BuildStreamNameTable(CStreamNameTable& table, StreamNameTest exists)
{
	if (!table.Build(Script::GetStructure(kStreamChoiceData), exists))
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "stream names: the stream-choice data %08X with its lists and patterns is not defined",
		          kStreamChoiceData);
}

// ---- Choices

bool PickWeighted(const CStruct* weights, const CStruct* extra, CStruct* out, IStreamChoiceRandom& random)
{
	if (weights == nullptr || out == nullptr)
		return false;
	// Added up in 64 bits so that large weights cannot wrap before the range test; the sum must
	// then fit the int that Next takes.
	int64_t sum = 0;
	for (const CComponent* c = weights->GetNextComponent(nullptr); c != nullptr; c = weights->GetNextComponent(c))
		if (int32_t value = 0; Script::GetComponentInteger(c, &value))
			sum += value;
	// Nothing to pick, or weights that do not add up to a chance.
	if (sum <= 0 || sum > INT32_MAX)
		return false;
	// r counts down through the weights, and the component that brings it to zero or below is
	// chosen. With weights 2 and 3, a draw of 2 makes r 3: the first leaves 1, the second leaves
	// -2 and is picked.
	int64_t r = static_cast<int64_t>(random.Next(static_cast<int>(sum))) + 1;
	const CComponent* chosen = nullptr;
	for (const CComponent* c = weights->GetNextComponent(nullptr); c != nullptr; c = weights->GetNextComponent(c))
	{
		int32_t value = 0;
		if (!Script::GetComponentInteger(c, &value))
			continue;
		chosen = c;
		r -= value;
		if (r <= 0)
			break;
	}
	// `chosen` cannot be null: a positive sum needs at least one integer component. Nothing is
	// written to `out` before this point, so a failed pick leaves it untouched.
	out->AddChecksum(0, chosen->name);
	if (extra != nullptr)
		out->AppendStructure(extra);
	return true;
}

// Goes down one level per letter. Play parameters and names are inherited: the deepest level on
// the path that has them replaces those from above, and the arguments serve as the starting
// values.
bool ChooseFromStreamTree(const CStruct* level, std::span<const uint32_t> letters, const CStruct* extra,
                          const CArray* names, const CStruct* weights, CStruct* out, const CStreamNameTable& table,
                          IStreamChoiceRandom& random)
{
	for (int depth = 0; level != nullptr; ++depth)
	{
		if (const CStruct* params = Structure(level, kStreamParamsKey))
			extra = params;
		if (CArray* array = nullptr; level->GetArray(kNamesKey, &array) && array != nullptr)
		{
			// The weights change together with the names, even to null, so that weights from a
			// higher level are not applied to another level's names.
			names = array;
			weights = Structure(level, kWeightsKey);
		}
		if (letters.empty())
			break;
		if (depth >= kMaxStreamLetters)
			return false;
		level = Structure(level, letters.front());
		letters = letters.subspan(1);
		// A letter without a branch fails the whole choice instead of using the level above;
		// ChooseStreamFromSet then turns to the patterns.
		if (level == nullptr)
			return false;
	}
	if (level == nullptr || extra == nullptr || names == nullptr)
		return false;
	CStruct pool;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
	{
		// Each stream found gets the element's full weight: a name with weight 2 that expanded to
		// 3 streams adds 6 to the sum.
		int32_t weight = 1;
		const std::string name = ElementName(*names, i, &weight);
		for (uint32_t stream : table.Find(name.c_str()))
			pool.AddInteger(stream, weight);
	}
	if (weights != nullptr)
		pool.AppendStructure(weights);
	return PickWeighted(&pool, extra, out, random);
}

// Rebuilds each pattern's name from the set's letters and looks it up in the table. A '?' is
// copied as it stands, because AddEntry keyed the entry by the unexpanded name.
bool ChooseFromStreamPatterns(uint32_t patternName, const CStruct* data, std::span<const uint32_t> letters,
                              CStruct* out, const CStreamNameTable& table, IStreamChoiceRandom& random)
{
	if (data == nullptr)
		return false;
	const CStruct* lists = Structure(data, kListsKey);
	const CStruct* patterns = Structure(data, kPatternsKey);
	const CStruct* params = Structure(data, kStreamParamsKey);
	CArray* array = nullptr;
	if (lists == nullptr || patterns == nullptr || params == nullptr || !patterns->GetArray(patternName, &array) ||
	    array == nullptr)
		return false;
	CStruct pool;
	for (uint32_t i = 0; i < array->GetSize(); ++i)
	{
		int32_t weight = 1;
		const std::string pattern = ElementName(*array, i, &weight);
		std::string name;
		for (const char* at = pattern.c_str(); *at != '\0' && name.size() <= kMaxStreamNameLength; ++at)
		{
			if (*at != '%')
			{
				name.push_back(*at);
				continue;
			}
			if (at[1] == '\0')
				break;
			const char letter = *++at;
			// A letter beyond the set's letter values matches nothing and stands for nothing.
			const int slot = letter - 'a';
			const CArray* list = TextList(lists, letter);
			if (list == nullptr || slot < 0 || static_cast<size_t>(slot) >= letters.size())
				continue;
			// The set gives only the checksum of its text, so the list is searched for the text
			// that hashes to it. Without a match the letter adds nothing.
			for (uint32_t s = 0; s < list->GetSize(); ++s)
				if (const std::string text = ListText(*list, s);
				    Crc::GenerateChecksumValue(text.c_str()) == letters[static_cast<size_t>(slot)])
				{
					name += text;
					break;
				}
		}
		if (name.size() > kMaxStreamNameLength)
			continue;
		for (uint32_t stream : table.Find(name.c_str()))
			pool.AddInteger(stream, weight);
	}
	return PickWeighted(&pool, params, out, random);
}

bool ChooseStreamFromSet(const CStruct* set, CStruct* out, const CStreamNameTable& table, IStreamChoiceRandom& random)
{
	if (set == nullptr || out == nullptr)
		return false;
	uint32_t letters[kMaxStreamLetters];
	size_t count = 0;
	// Letters are taken without gaps: a set with a, b and d yields two. The index is raised inside
	// the call, so a failed read has to take it back.
	for (char letter = 'a'; letter <= 'z'; ++letter)
		if (!set->GetChecksum(LetterList(letter), &letters[count++]))
		{
			--count;
			break;
		}
	const CStruct* data = Script::GetStructure(kStreamChoiceData);
	const std::span<const uint32_t> chosenLetters(letters, count);
	// Missing stream data needs no test here, as both choosers return false on null.
	if (!ChooseFromStreamTree(data, chosenLetters, nullptr, nullptr, nullptr, out, table, random))
	{
		uint32_t pattern = "default"_crc;
		set->GetChecksum(kTemplateKey, &pattern);
		if (!ChooseFromStreamPatterns(pattern, data, chosenLetters, out, table, random))
			return false;
	}
	if (const CStruct* params = Structure(set, kStreamParamsKey))
		out->AppendStructure(params);
	return true;
}

} // namespace Sfx
