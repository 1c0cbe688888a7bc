/*
 * Gives scripts named data buffers to fill, read back and keep in files, pad input recorded to and
 * replayed from those buffers, arrays of note timings, and queries for the frets that are held or
 * that a note needs. Handlers take their parameters from a script struct, work through the game's
 * services or script globals, and hand answers back as CResults before returning true. A buffer
 * handler fails when the name is not found, so a script allocates the buffer first. The row table
 * near the end ties script names to handlers.
 */
#include "game/rules/player_input_script_functions.h"

#include <bit>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/data_buffers.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_arrays.h"
#include "game/rules/pad_record.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kValue = "value"_crc;
constexpr uint32_t kBytes = "bytes"_crc;
constexpr uint32_t kFilename = "filename"_crc;
constexpr uint32_t kScriptController = "controller"_crc;
constexpr uint32_t kScriptPlayerStatus = "player_status"_crc;
constexpr uint32_t kBrokenStringMask = "broken_string_mask"_crc;
constexpr uint32_t kKeepBrokenStrings = 0xB08280B6;
constexpr uint32_t kSong = "song"_crc;
constexpr uint32_t kEntry = "entry"_crc;

// Shared lookup for the buffer handlers. A null result has already been logged under `function`,
// so callers only need to return false; they use the pointer without freeing it.
CDataBuffer* NamedBuffer(CGameplay& game, const CStruct* params, const char* function)
{
	const uint32_t name = Script::Lib::ReadChecksum(params, kName, 0, ENeed::Required);
	CDataBuffer* buffer = game.Services().dataBuffers.Find(name);
	if (buffer == nullptr)
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "%s: no data buffer %08X", function, name);
	return buffer;
}

// A wide or narrow text parameter as 8-bit text (low bytes).
std::string NarrowText(const CStruct* params, uint32_t key)
{
	std::string out;
	// The wide form wins if the parameter can be read that way. Only the low byte of each unit is
	// kept, so 0x0141 becomes 0x41 ('A'), while plain ASCII comes through unchanged.
	if (const char16_t* wide = Script::Lib::ReadLocalString(params, key, nullptr))
	{
		for (; *wide != 0; ++wide)
			out.push_back(static_cast<char>(*wide & 0xFF));
		return out;
	}
	if (const char* text = Script::Lib::ReadString(params, key, nullptr))
		out = text;
	return out;
}

bool AllocateDataBuffer(CGameplay& game, CStruct* params, CScript*)
{
	if (!Script::Lib::Has(params, kName) || !Script::Lib::Has(params, "KB"_crc))
		return false;
	const int32_t kilobytes = Script::Lib::ReadInteger(params, "KB"_crc, 0);
	// The size test has to come first: a negative count cast to unsigned would ask for a huge
	// buffer (-1 becomes 4294967295 KB). The short circuit means Allocate never sees zero or less.
	if (kilobytes <= 0 || game.Services().dataBuffers.Allocate(Script::Lib::ReadChecksum(params, kName, 0),
	                                                           static_cast<uint32_t>(kilobytes)) == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "AllocateDataBuffer: refused (%d KB; at most %d buffers)", kilobytes, kMaxDataBuffers);
		return false;
	}
	return true;
}

bool ClearDataBuffer(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "ClearDataBuffer");
	if (buffer == nullptr)
		return false;
	buffer->Rewind();
	return true;
}

// One body serves the checksum, integer and float forms; `Read` is fixed at compile time and gives
// 32 raw bits. The buffer is not told the kind, so a script must read words back with the kinds it
// wrote.
template <uint32_t (*Read)(const CStruct*)> bool PutWord(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "DataBufferPut");
	return buffer != nullptr && Script::Lib::Has(params, kValue) && buffer->PutWord(Read(params));
}

uint32_t ReadChecksumValue(const CStruct* params) { return Script::Lib::ReadChecksum(params, kValue, 0); }
uint32_t ReadIntegerValue(const CStruct* params)
{
	// The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and comes back as -1 through
	// AddIntegerResult.
	return static_cast<uint32_t>(Script::Lib::ReadInteger(params, kValue, 0));
}
uint32_t ReadFloatValue(const CStruct* params)
{
	// The bits are copied, not the number converted: 1.0f goes in as 0x3F800000, where a cast
	// would store 1 and lose any fraction.
	return std::bit_cast<uint32_t>(Script::Lib::ReadFloat(params, kValue, 0.0f));
}

bool DataBufferPutString(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "DataBufferPutString");
	const char16_t* text = Script::Lib::ReadLocalString(params, "string"_crc, nullptr, ENeed::Required);
	const int32_t bytes = Script::Lib::ReadInteger(params, kBytes, 0, ENeed::Required);
	// The test above zero keeps a negative size from turning into a huge unsigned one. PutText is
	// reached only when buffer, text and size are all usable.
	return buffer != nullptr && text != nullptr && bytes > 0 &&
	       buffer->PutText(std::u16string_view(text), static_cast<uint32_t>(bytes));
}

void AddChecksumResult(Script::Lib::CResults& results, uint32_t word) { results.AddChecksum("checksum"_crc, word); }
void AddIntegerResult(Script::Lib::CResults& results, uint32_t word)
{
	results.AddInteger("int"_crc, static_cast<int32_t>(word));
}
void AddFloatResult(Script::Lib::CResults& results, uint32_t word)
{
	results.AddFloat("float"_crc, std::bit_cast<float>(word));
}

// The next word of the named buffer, handed to the calling script by `Add` (as a checksum, integer or float).
template <void (*Add)(Script::Lib::CResults&, uint32_t)> bool GetWord(CGameplay& game, CStruct* params, CScript* script)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "DataBufferGet");
	uint32_t word = 0;
	// A failed read adds no result to the script, so the script has to check the return value
	// before using its answer.
	if (buffer == nullptr || !buffer->GetWord(word))
		return false;
	Script::Lib::CResults results(script);
	Add(results, word);
	return true;
}

bool DataBufferGetString(CGameplay& game, CStruct* params, CScript* script)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "DataBufferGetString");
	const int32_t bytes = Script::Lib::ReadInteger(params, kBytes, 0, ENeed::Required);
	std::u16string text;
	if (buffer == nullptr || bytes <= 0 || !buffer->GetText(static_cast<uint32_t>(bytes), text))
		return false;
	Script::Lib::CResults(script).AddLocalString("string"_crc, text.c_str());
	return true;
}

bool WriteDataBuffer(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "WriteDataBuffer");
	if (buffer == nullptr || !Script::Lib::Has(params, kFilename))
		return false;
	return WriteBufferFile(game.Services().bufferFiles, *buffer, NarrowText(params, kFilename));
}

bool ReadDataBuffer(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "ReadDataBuffer");
	if (buffer == nullptr || !Script::Lib::Has(params, kFilename))
		return false;
	return ReadBufferFile(game.Services().bufferFiles, *buffer, NarrowText(params, kFilename));
}

bool GetBufferFileCount(CGameplay& game, CStruct* params, CScript* script)
{
	if (!Script::Lib::Has(params, kFilename))
		return false;
	const std::optional<int> count = CountBufferFiles(game.Services().bufferFiles, NarrowText(params, kFilename));
	// This tests whether a count was obtained, not whether it is zero: a count of 0 still reports
	// file_count 0 and returns true.
	if (!count)
		return false;
	Script::Lib::CResults(script).AddInteger("file_count"_crc, *count);
	return true;
}

bool ReplayInput(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "ReplayInput");
	return buffer != nullptr && ReplayPadFrame(*buffer, game.Services().pads);
}

bool RecordInput(CGameplay& game, CStruct* params, CScript*)
{
	CDataBuffer* buffer = NamedBuffer(game, params, "RecordInput");
	return buffer != nullptr && RecordPadWords(*buffer, game.Services().pads);
}

bool SetInput(CGameplay& game, CStruct* params, CScript*)
{
	// No controller given, or no pad behind it, counts as nothing to do and returns true, unlike
	// GetHeldPattern, which fails in both cases.
	if (!Script::Lib::Has(params, kScriptController))
		return true;
	// An omitted pattern or strum reads as 0 and is still applied, so a call with only a
	// controller passes 0 for both.
	if (Inp::CPadData* pad = game.Services().pads.ControllerPad(Script::Lib::ReadInteger(params, kScriptController, 0)))
		SetPadPattern(pad->GetState(), Script::Lib::ReadInteger(params, "pattern"_crc, 0),
		              Script::Lib::ReadInteger(params, "strum"_crc, 0));
	return true;
}

bool InputArrayCreate(CStruct* params, CScript*)
{
	if (!Script::Lib::Has(params, kName))
		return false;
	CreateInputArray(Script::Lib::ReadChecksum(params, kName, 0));
	return true;
}

// Reads every key of `keys` as a required integer into `out`; false when one is missing.
template <size_t N> bool ReadIntegers(const CStruct* params, const uint32_t (&keys)[N], int32_t (&out)[N])
{
	// The shared N ties both arrays to one length at compile time. On failure the slots before the
	// missing key are already filled and the rest are not, so callers must not use them.
	for (size_t i = 0; i < N; ++i)
	{
		if (!Script::Lib::Has(params, keys[i]))
		{
			// The value is dropped; the read is made for what ENeed::Required does about an absent
			// key.
			Script::Lib::ReadInteger(params, keys[i], 0, ENeed::Required);
			return false;
		}
		out[i] = Script::Lib::ReadInteger(params, keys[i], 0);
	}
	return true;
}

bool InputArrayAddElement(CStruct* params, CScript*)
{
	// The order is the layout of the stored entry: time in slot 0, the five frets in 1 to 5,
	// hammer in 6 and next_time in 7. Values are copied by position, so reordering this list
	// changes what the entries mean.
	static constexpr uint32_t kKeys[] = {"time"_crc, "green"_crc,  "red"_crc,    "yellow"_crc,
	                                     "blue"_crc, "orange"_crc, "hammer"_crc, "next_time"_crc};
	int32_t values[8];
	if (!Script::Lib::Has(params, kName) || !ReadIntegers(params, kKeys, values))
		return false;
	InputEntry entry;
	std::copy(std::begin(values), std::end(values), entry.begin());
	return AddInputArrayEntry(Script::Lib::ReadChecksum(params, kName, 0), entry);
}

bool SongArraySet(CStruct* params, CScript*)
{
	static constexpr uint32_t kKeys[] = {"time"_crc, "green"_crc,  "red"_crc,  "yellow"_crc,
	                                     "blue"_crc, "orange"_crc, "entry"_crc};
	int32_t values[7];
	if (!Script::Lib::Has(params, kName) || !ReadIntegers(params, kKeys, values))
		return false;
	const uint32_t name = Script::Lib::ReadChecksum(params, kName, 0);
	Script::CSymbolTableEntry* global = Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Array);
	Script::CArray* array = global != nullptr ? global->value.array : nullptr;
	const int32_t entry = values[6];
	// The sign is tested before the cast, since -1 would become 4294967295. With three notes,
	// entries 0 to 2 pass and 3 is refused.
	Script::CArray* element = array != nullptr && entry >= 0 && static_cast<uint32_t>(entry) < array->GetSize()
	                              ? array->GetArray(static_cast<uint32_t>(entry))
	                              : nullptr;
	// The note must already be an integer array of at least six, because it is overwritten in
	// place. The checks all come before the first write, so a refused call leaves the song as it
	// was.
	if (element == nullptr || element->GetSize() < 6 || element->GetType() != Script::ESymbolType::Integer)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "SongArraySet: array %08X has no entry %d", name,
		          entry);
		return false;
	}
	for (uint32_t i = 0; i < 6; ++i)
		element->SetInteger(i, values[i]);
	return true;
}

bool FillInputArray(CStruct* params, CScript*)
{
	static constexpr uint32_t kRequired[] = {kScriptPlayerStatus, "time"_crc, kSong, "array_entry"_crc,
	                                         "input_array"_crc};
	for (uint32_t key : kRequired)
	{
		if (!Script::Lib::Has(params, key))
			return false;
	}
	const Script::CArray* gem = Script::GetArray(Script::Lib::ReadChecksum(params, kSong, 0));
	const int32_t entry = Script::Lib::ReadInteger(params, "array_entry"_crc, -1);
	if (gem == nullptr || entry < 0)
		return false;
	return BuildInputArrayEntry(Script::GetStructure(Script::Lib::ReadChecksum(params, kScriptPlayerStatus, 0)),
	                            static_cast<uint32_t>(entry), *gem,
	                            Script::Lib::ReadChecksum(params, "input_array"_crc, 0));
}

bool GetHeldPattern(CGameplay& game, CStruct* params, CScript* script)
{
	if (!Script::Lib::Has(params, kScriptController))
		return false;
	const int32_t controller = Script::Lib::ReadInteger(params, kScriptController, 0);
	const Inp::CPadData* pad = game.Services().pads.ControllerPad(controller);
	if (pad == nullptr)
		return false;
	int32_t pattern = HeldFretPattern(*pad, controller);
	if (!Script::Lib::HasFlag(params, kKeepBrokenStrings))
	{
		// Stays 0 when there is no player status or it holds no mask, and the held pattern is then
		// left whole. Otherwise broken strings are cleared: held bits 0x11 with broken bits 0x01
		// report 0x10.
		int32_t broken = 0;
		if (const CStruct* status = Script::GetStructure(Script::Lib::ReadChecksum(params, kScriptPlayerStatus, 0)))
			status->GetInteger(kBrokenStringMask, &broken);
		pattern &= ~broken;
	}
	Script::Lib::CResults(script).AddInteger("hold_pattern"_crc, pattern);
	return true;
}

bool GetStrumPattern(CStruct* params, CScript* script)
{
	if (!Script::Lib::Has(params, kSong) || !Script::Lib::Has(params, kEntry))
		return false;
	const Script::CArray* notes = Script::GetArray(Script::Lib::ReadChecksum(params, kSong, 0));
	const int32_t entry = Script::Lib::ReadInteger(params, kEntry, -1);
	// An entry outside the song gives a null note, not a failure: the script gets a strum of 0 and
	// true. False is returned only when `song` or `entry` was not passed.
	const Script::CArray* note = notes != nullptr && entry >= 0 && static_cast<uint32_t>(entry) < notes->GetSize()
	                                 ? SongArrayElement(*notes, static_cast<uint32_t>(entry))
	                                 : nullptr;
	int32_t pattern = 0;
	if (note != nullptr)
	{
		// Slot 0 of a note is its time, so fret n sits in slot n + 1. A value above 0 makes the
		// fret part of the note: {1000, 0, 200, 0, 150, 0} gives kFretBits[1] | kFretBits[3].
		for (uint32_t fret = 0; fret < kFretCount; ++fret)
		{
			if (SongArrayInteger(*note, fret + 1) > 0 && fret + 1 < note->GetSize())
				pattern |= kFretBits[fret];
		}
	}
	Script::Lib::CResults(script).AddInteger("strum"_crc, pattern);
	return true;
}

// Scripts call the names on the left, so renaming a handler must not change them. Handlers that
// need a CGameplay go in through Member and Call; those taking only params and script are listed
// directly.
constexpr Script::SFunctionRow kRows[] = {
    {"AllocateDataBuffer", Script::Member<&CGameplay::Call<&AllocateDataBuffer>>()},
    {"ClearDataBuffer", Script::Member<&CGameplay::Call<&ClearDataBuffer>>()},
    {"WriteDataBuffer", Script::Member<&CGameplay::Call<&WriteDataBuffer>>()},
    {"ReadDataBuffer", Script::Member<&CGameplay::Call<&ReadDataBuffer>>()},
    {"DataBufferPutChecksum", Script::Member<&CGameplay::Call<&PutWord<&ReadChecksumValue>>>()},
    {"DataBufferPutInt", Script::Member<&CGameplay::Call<&PutWord<&ReadIntegerValue>>>()},
    {"DataBufferPutFloat", Script::Member<&CGameplay::Call<&PutWord<&ReadFloatValue>>>()},
    {"DataBufferPutString", Script::Member<&CGameplay::Call<&DataBufferPutString>>()},
    {"DataBufferGetChecksum", Script::Member<&CGameplay::Call<&GetWord<&AddChecksumResult>>>()},
    {"DataBufferGetInt", Script::Member<&CGameplay::Call<&GetWord<&AddIntegerResult>>>()},
    {"DataBufferGetFloat", Script::Member<&CGameplay::Call<&GetWord<&AddFloatResult>>>()},
    {"DataBufferGetString", Script::Member<&CGameplay::Call<&DataBufferGetString>>()},
    {"GetBufferFileCount", Script::Member<&CGameplay::Call<&GetBufferFileCount>>()},
    {"ReplayInput", Script::Member<&CGameplay::Call<&ReplayInput>>()},
    {"RecordInput", Script::Member<&CGameplay::Call<&RecordInput>>()},
    {"SetInput", Script::Member<&CGameplay::Call<&SetInput>>()},
    {"InputArrayCreate", InputArrayCreate},
    {"InputArrayAddElement", InputArrayAddElement},
    {"SongArraySet", SongArraySet},
    {"FillInputArray", FillInputArray},
    {"gem_array_stepper_CFunc_Setup", GemArrayStepperSetup},
    {"gem_array_stepper_CFunc_Cleanup", GemArrayStepperCleanup},
    {"gem_array_stepper_CFunc", Script::Member<&CGameplay::Call<&GemArrayStepper>>()},
    {"GemArrayStepperCompressedBroadcastEvent",
     Script::Member<&CGameplay::Call<&GemArrayStepperCompressedBroadcastEvent>>()},
    {"GemStep", Script::Member<&CGameplay::Call<&GemStep>>()},
    {"LaunchGemEvent", Script::Member<&CGameplay::Call<&LaunchGemEvent>>()},
    {"GetHeldPattern", Script::Member<&CGameplay::Call<&GetHeldPattern>>()},
    {"GetStrumPattern", GetStrumPattern},
};

} // namespace

// Turns the pad's analogue bytes into one bit per fret. Any non-zero value counts as held, with no
// threshold. On a pad that is not a guitar, non-zero bytes 14 and 13 give kFretBits[0] |
// kFretBits[2].
int32_t HeldFretPattern(const Inp::CPadData& pad, int controller)
{
	static constexpr uint8_t kPadBytes[kFretCount] = {14, 12, 13, 15, 10};
	const SIO::Device* device = pad.GetDevice();
	// A controller number of 4 or more decides it alone; below that the device must exist and be
	// of the guitar kind, so a pad with no device is read with the kPadBytes layout.
	const bool guitar = controller >= 4 || (device != nullptr && device->kind == SIO::DeviceKind::Guitar);
	const uint8_t* bytes = guitar ? kGuitarFretBytes.data() : kPadBytes;
	int32_t pattern = 0;
	for (size_t fret = 0; fret < kFretCount; ++fret)
	{
		if (pad.GetState().analogue[bytes[fret]] != 0)
			pattern |= kFretBits[fret];
	}
	return pattern;
}

std::span<const Script::SFunctionRow> PlayerInputScriptFunctionRows() { return kRows; }

} // namespace Game
