// Writes packed script files (".qb" images) and packed structures: big-endian records laid out exactly as the
// script-file loader reads them. The script compiler's back end; tests and the fuzz seeds use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Qb
{

// Value type codes as script files store them.
enum class EType : uint8_t
{
	Integer = 1,
	Float = 2,
	String = 3,
	LocalString = 4,
	Pair = 5,
	Vector = 6,
	Script = 7,
	Structure = 10,
	Array = 12,
	Name = 13,
	GlobalReference = 26,
};

struct SComponent;

// One value of any type, with the data its type needs.
struct SValue
{
	EType type = EType::Integer;
	uint32_t word = 0;                  // integer, float bits, name or global reference checksum
	std::string text;                   // string
	std::u16string wide;                // local string
	float x = 0, y = 0, z = 0;          // pair, vector
	uint32_t content = 0;               // script record: content checksum
	uint32_t rawLength = 0;             // script record: length of the decoded stream
	std::vector<uint8_t> bytes;         // script: stored bytes of a record, the token stream of a component
	std::vector<SComponent> components; // structure
	EType elementType = EType::Integer; // array
	std::vector<SValue> elements;       // array

	static SValue Integer(int32_t value);
	static SValue Float(float value);
	static SValue Name(uint32_t checksum);
	static SValue GlobalReference(uint32_t checksum);
	static SValue String(std::string text);
	static SValue LocalString(std::u16string text);
	static SValue Pair(float x, float y);
	static SValue Vector(float x, float y, float z);
	// A script record's payload; the stored bytes are compressed when shorter than rawLength.
	static SValue ScriptPayload(uint32_t content, uint32_t rawLength, std::vector<uint8_t> stored);
	// A script held by a structure component: its token stream.
	static SValue ScriptTokens(std::vector<uint8_t> tokens);
	static SValue Structure(std::vector<SComponent> components);
	static SValue Array(EType elementType, std::vector<SValue> elements);
};

struct SComponent
{
	uint32_t name = 0;
	SValue value;
	bool marker = false;
};

struct SRecord
{
	uint32_t name = 0;
	uint32_t source = 0; // checksum of the script file's name
	SValue value;
	uint8_t flags = 0x20; // file flag bits: 0x20 marks a record that lies in an image
};

// A whole image: the 28-byte header (end offset at +4) and the records back to back.
std::vector<uint8_t> WriteImage(std::span<const SRecord> records);

// Appends a packed structure to `out`; its offsets count from `base` (0 for an image, the start of the packed
// data for an inline structure).
void AppendStructure(std::vector<uint8_t>& out, size_t base, std::span<const SComponent> components);

} // namespace Qb
