// The structure byte encoding: the form in which structures travel in save files and network messages.
//
// A structure is a sequence of components ended by a zero byte. Each component is a tag byte (bits 0-5 the code,
// bit 7 a one-byte name index, bit 6 a two-byte name index, neither a 4-byte name checksum), the name, and the
// payload of the code. Name indexes refer to the two global name tables (arrays of names): the one-byte form is
// used only for indexes below 256 and the two-byte form only below 65,536, so every name written reads back as
// itself. Small integers and near-zero floats take short forms. All numbers are little-endian.
//
// Readers take the end of their input and refuse (null result) anything that runs past it, nests deeper than
// kMaxEncodedDepth, or names an index that the name tables do not hold; callers then refuse the save or message.
// Writers refuse to nest deeper than readers accept. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Script
{

class CArray;
class CComponent;
class CStruct;

inline constexpr uint32_t kOneByteNameTable = 0x35115A20;
inline constexpr uint32_t kTwoByteNameTable = 0x25231F42;
// A script component travels as a name component of this value.
inline constexpr uint32_t kEncodedScriptName = 0xB9C4F664;
// Structures and arrays nested in one another: the top-level structure (or array) counts as the first level.
inline constexpr int kMaxEncodedDepth = 64;

enum class EEncodingTag : uint8_t
{
	End = 0,
	Integer = 1,
	Float = 2,
	String = 3,
	LocalString = 4,
	Pair = 5,
	Vector = 6,
	Structure = 10,
	Array = 12,
	Name = 13,
	SignedByte = 14,
	Signed16 = 15,
	UnsignedByte = 16,
	Unsigned16 = 17,
	ZeroInteger = 18,
	ZeroFloat = 19,
	GlobalReference = 26,
};

inline constexpr uint8_t kTagCodeMask = 0x3F;
inline constexpr uint8_t kTagOneByteName = 0x80;
inline constexpr uint8_t kTagTwoByteName = 0x40;

// Why a read was refused, and where (offset from the start of the input given to the reader).
struct SEncodingError
{
	size_t offset = 0;
	const char* what = nullptr;
};

using EncodeCallback = void (*)(const CComponent* component, void* user);

// Encodes the structure into `out` (`space` bytes): the byte count including the final zero, or 0 when the
// encoding does not fit, a component has a type the encoding has no form for (script functions, member functions,
// borrowed values, blocks, lookup indexes), an array holds more than 65,535 elements, or nesting is too deep. After
// 0 the buffer holds garbage. The callback, when given, runs before each component is written. `pass` is handed on
// and has no effect. A null structure is written as an empty one.
uint32_t WriteStructure(const CStruct* structure, uint8_t* out, uint32_t space, int pass = 0,
                        EncodeCallback callback = nullptr, void* user = nullptr);
// Clears `dst` and adds each decoded component in order (through the adders, so a repeated name replaces the
// earlier component of its kind), inside the bottom-up heap context. Returns the position after the final zero,
// or null with `dst` cleared when the input is refused.
const uint8_t* ReadStructure(CStruct* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error = nullptr);

// An array: element type byte, u16 count, then the elements without names or tags.
uint32_t WriteArray(const CArray* array, uint8_t* out, uint32_t space, int pass = 0);
// Cleans `dst` up, sizes it in the bottom-up heap context and fills it. Null with `dst` empty when refused.
const uint8_t* ReadArray(CArray* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error = nullptr);

// The size WriteStructure would give with `limit` bytes of space (0 when it would not fit or cannot be written).
uint32_t GetEncodedSize(const CStruct* structure, uint32_t limit);
// The exact size of the encoded array, every element measured in full; 0 when the array cannot be encoded.
uint32_t GetEncodedArraySize(const CArray* array);

// Produces exactly the bytes of WriteStructure a slice at a time, for a caller that writes a large structure over
// several frames (the save system). Main thread only.
class CStructStreamWriter
{
public:
	CStructStreamWriter() = default;
	~CStructStreamWriter();
	CStructStreamWriter(const CStructStreamWriter&) = delete;
	CStructStreamWriter& operator=(const CStructStreamWriter&) = delete;

	// Starts writing the structure into the buffer of `size` bytes; a writer in use is reset first.
	void InitForStructure(const CStruct* structure, uint8_t* buffer, uint32_t size);
	// Runs steps until the writer finishes or fails or at least `maxBytes` were produced (at least one step);
	// returns the bytes produced by this call. A nested structure or array runs with the same maximum.
	uint32_t Write(uint32_t maxBytes);
	// Done or failed.
	bool IsFinished() const { return m_state == EState::Done || m_state == EState::Failed; }
	bool IsFailed() const { return m_state == EState::Failed; }
	uint32_t GetBytesWritten() const { return m_written; }
	// Back to a finished, empty writer; a nested writer is released.
	void Reset();

private:
	enum class EState : uint8_t
	{
		NextComponent = 0,
		StructureTag = 1,
		OpenStructure = 2,
		OpenArray = 3,
		RunChild = 4,
		ArrayTag = 5,
		ArrayHeader = 6,
		NextElement = 7,
		End = 8,
		Failed = 9,
		Done = 10,
	};

	void Start(uint8_t* buffer, uint32_t size, int depth);
	uint32_t Step(uint32_t maxBytes);
	uint32_t RoomLeft() const { return m_size - m_written; }
	// A nested writer, made in the bottom-up heap context, for a structure or (with `forArray`) an array; false
	// when that would nest too deeply.
	bool OpenChild(const CStruct* structure, const CArray* array, bool forArray);

	EState m_state = EState::Done;
	const CStruct* m_structure = nullptr;
	const CComponent* m_component = nullptr;
	const CArray* m_array = nullptr;
	uint32_t m_element = 0;
	uint8_t* m_buffer = nullptr;
	uint8_t* m_cursor = nullptr;
	uint32_t m_size = 0;
	uint32_t m_written = 0;
	int m_depth = 0;
	bool m_forArray = false;
	std::unique_ptr<CStructStreamWriter> m_child;
};

} // namespace Script
