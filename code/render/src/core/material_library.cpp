// The material library's loader: the file image read through the shared image
// reader into native records, every count and offset checked on the way.
#include "render/core/material_library.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/byte_reader.h"
#include "core/text.h"
#include "render/core/material_library_format.h"

namespace Vyn
{

namespace MaterialLibraryDetail
{
namespace
{

// Decoded records may take this many times the persistent part (plus a little
// for tiny files): a sound file decodes each record once, at most about twice
// its stored size; a file whose lists point at one another many times over is
// refused before it takes the memory.
constexpr size_t kDecodeBudgetFactor = 4;
constexpr size_t kDecodeBudgetSlack = 64 * 1024;
constexpr size_t kArenaBlockSize = 64 * 1024;

// Sizes are compared first, so the loop can index both views with one counter. Folding goes
// through LowerAscii one char at a time, so the two texts must have the same number of bytes to
// match.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
	{
		if (Text::LowerAscii(a[i]) != Text::LowerAscii(b[i]))
			return false;
	}
	return true;
}

// Building a string_view from a null pointer is undefined, and Name() answers null for a record
// without a name, so messages that quote a name go through here and show an empty one instead.
std::string_view TextOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

} // namespace
} // namespace MaterialLibraryDetail

// Records of one library, allocated one after the other in large blocks and
// freed together with the library.
struct CMaterialLibrary::SArena
{
	// Growing this vector moves only the owning pointers, not the blocks themselves. Record
	// addresses therefore stay fixed for the arena's life, which the links between records and the
	// loader's list of pending shaders depend on.
	std::vector<std::unique_ptr<std::byte[]>> blocks;
	// used and capacity describe the last block alone; the space left at the end of earlier blocks
	// is not used again.
	size_t used = 0;
	size_t capacity = 0;
	// Bytes handed out over all blocks, after rounding. The loader's Allocate() holds this figure
	// against its budget.
	size_t total = 0;

	void* Allocate(size_t bytes)
	{
		// Rounds up to a multiple of 16 so that each record starts 16-byte aligned within its
		// block: 1 becomes 16, 16 stays 16 and 17 becomes 32.
		bytes = (bytes + 15) & ~size_t{15};
		// The free space is found by subtraction, which cannot wrap because used never passes
		// capacity. With 65520 of 65536 bytes used, a request of 17 rounds to 32, does not fit in
		// the 16 left and opens a new block.
		if (blocks.empty() || bytes > capacity - used)
		{
			// A request larger than the usual block gets a block of exactly its own size. That
			// block is full at once, so the next nonempty request opens another.
			const size_t size = std::max(bytes, MaterialLibraryDetail::kArenaBlockSize);
			blocks.push_back(std::make_unique<std::byte[]>(size));
			used = 0;
			capacity = size;
		}
		void* at = blocks.back().get() + used;
		used += bytes;
		total += bytes;
		return at;
	}
};

// Decodes one file image into a library. Every decode answers false once the
// first fault is recorded; the fault's position counts from the file's start.
class CMaterialLibraryLoader
{
public:
	// The loader keeps references to the library and the shader entries, so both must outlive it.
	// The work counters are optional and may be null.
	CMaterialLibraryLoader(CMaterialLibrary& library, IShaderEntries& shaders, SMaterialLoadWork* work)
	    : m_library(library), m_shaders(shaders), m_work(work)
	{
	}

	bool Run(std::span<const uint8_t> image, bool bigEndianWithoutMark, std::string& error);

private:
	struct SPendingShader
	{
		// Points at a record inside the arena, where Run() later writes the cache entry.
		sShaderCode* code;
		bool vertex;
	};

	// A fault is kept in one of two places: m_error for faults tied to an image position,
	// m_message for those that arrive as finished text. Either one stops the decoding, so callers
	// must ask here rather than look at one of them.
	bool Failed() const { return m_error.Failed() || !m_message.empty(); }
	bool Refuse(std::string message)
	{
		// The first fault wins: a later refusal, often only a consequence of the first, does not
		// replace its text.
		if (!Failed())
			m_message = std::move(message);
		return false;
	}

	// m_big must be settled before the first call, which Run() does right after reading the mark.
	// Two kinds of data bypass this choice: the mark itself, read as big-endian, and constant
	// register data, read as little-endian.
	uint32_t Word(Core::CByteReader& reader) { return m_big ? reader.ReadU32BE() : reader.ReadU32LE(); }
	uint16_t Half(Core::CByteReader& reader) { return m_big ? reader.ReadU16BE() : reader.ReadU16LE(); }
	// An offset word, checked against the persistent part's size.
	Core::SImageOffset Offset(Core::CByteReader& reader, const char* what);
	const char* Name(const Core::SImageOffset& offset, const char* what);
	// One past the persistent part's last NUL (0 without one), found on the
	// first name: every name starting before it is terminated. Records may
	// name one long string many times over, and a scan from each name to its
	// end would cost the product of the two.
	size_t NamesEnd();

	template <typename T> T* Allocate(size_t count, const char* what);
	template <typename T, typename Decode>
	const T* List(uint32_t count, const Core::SImageOffset& offset, uint32_t stride, const char* what, Decode&& decode);

	const sEffectParam* Params(uint32_t count, const Core::SImageOffset& offset, const char* what);
	bool DecodeParam(Core::CByteReader& reader, sEffectParam& out);
	bool DecodeEffect(Core::CByteReader& reader, CEffect& out);
	bool DecodeTechnique(Core::CByteReader& reader, sTechnique& out);
	bool DecodePass(Core::CByteReader& reader, sPass& out);
	bool DecodeVariant(Core::CByteReader& reader, sPassVariant& out);
	bool DecodeShaderCode(Core::CByteReader& reader, sShaderCode& out, bool vertex);
	bool DecodeConstantMap(Core::CByteReader& reader, sConstantMap& out);
	bool DecodeSamplerState(Core::CByteReader& reader, sSamplerStateEntry& out);
	bool DecodeConstantValue(Core::CByteReader& reader, sConstantValue& out);
	bool DecodeShaderParam(Core::CByteReader& reader, sShaderParam& out);
	const sShaderParam* ShaderParams(uint32_t count, const Core::SImageOffset& offset, bool sorted, const char* what);

	CMaterialLibrary& m_library;
	IShaderEntries& m_shaders;
	SMaterialLoadWork* m_work;
	Core::CByteReader m_image;     // the persistent part
	Core::CByteReader m_temporary; // the temporary part
	Core::SImageError m_error;
	std::string m_message;
	// Bytes from the file's start to the persistent part. Positions are kept relative to that part
	// while decoding, and this is added when a message is written.
	size_t m_headerSize = 0;
	// Upper limit in bytes for the arena, set in Run() once the persistent size is known and
	// before the first Allocate().
	size_t m_budget = 0;
	bool m_big = true;
	// Shaders seen while decoding, held back until the whole file has proved sound.
	std::vector<SPendingShader> m_pendingShaders;
	size_t m_namesEnd = 0;
	bool m_namesEndFound = false;
};

// Reads one word and answers where it points together with where it was stored, so a later fault
// can name the word that caused it. The bound here covers only the start; whether the data behind
// it fits is checked when the offset is resolved or, for text, in Name().
Core::SImageOffset CMaterialLibraryLoader::Offset(Core::CByteReader& reader, const char* what)
{
	const size_t storedAt = reader.ImagePosition();
	const uint32_t stored = Word(reader);
	if (reader.Failed())
	{
		m_error.Set(Core::EImageFault::Truncated, what, nullptr, storedAt, sizeof(uint32_t), 0);
		return {0, storedAt, true};
	}
	// The "none" value is tested before the range, since it is a marker and not a position to be
	// measured against the part's size.
	if (stored == MaterialFile::kNone)
		return {0, storedAt, true};
	// An offset equal to the size passes, as it can still stand for an empty range at the very
	// end. A name there is refused by Name(), because NamesEnd() is never larger than the size.
	if (stored > m_image.ImageSize())
	{
		m_error.Set(Core::EImageFault::OffsetPastEnd, what, nullptr, storedAt, m_image.ImageSize(), stored);
		reader.Fail();
		return {0, storedAt, true};
	}
	return {stored, storedAt, false};
}

size_t CMaterialLibraryLoader::NamesEnd()
{
	if (m_namesEndFound)
		return m_namesEnd;
	m_namesEndFound = true;
	const std::span<const uint8_t> bytes = m_library.m_persistent;
	// Back from the end to the last NUL: only the bytes after it are read.
	size_t at = bytes.size();
	// For the five bytes 'a', 'b', 0, 'c', 'd' the walk goes from 5 to 3 and stops, since byte 2
	// is the NUL. Names may then start at 0, 1 or 2, while one starting at 3 has no end. Without a
	// NUL the result is 0 and every name is refused.
	while (at != 0 && bytes[at - 1] != 0)
		--at;
	m_namesEnd = at;
	// Counts the bytes read, including the NUL that stopped the walk: 5 - 3 + 1 = 3 in the example
	// above. Without a NUL there is no such byte to add.
	if (m_work != nullptr)
		m_work->nameBytesScanned += bytes.size() - at + (at != 0 ? 1 : 0);
	return m_namesEnd;
}

// Answers a pointer into the file image, not a copy, so a name lives as long as the library's hold
// on those bytes. Null means either no name or a fault, and callers tell the two apart with
// Failed().
const char* CMaterialLibraryLoader::Name(const Core::SImageOffset& offset, const char* what)
{
	if (offset.IsNone() || Failed())
		return nullptr;
	// Offset() has checked the target against the persistent size. A name is
	// terminated when a NUL lies at or after its first byte.
	if (offset.target >= NamesEnd())
	{
		m_error.Set(Core::EImageFault::Unterminated, what, nullptr, offset.storedAt,
		            m_library.m_persistent.size() - offset.target, 0);
		return nullptr;
	}
	return reinterpret_cast<const char*>(m_library.m_persistent.data() + offset.target);
}

template <typename T> T* CMaterialLibraryLoader::Allocate(size_t count, const char* what)
{
	// The arena frees its blocks as raw bytes and runs no destructors, so a record that owned a
	// string or a vector would leak it.
	static_assert(std::is_trivially_destructible_v<T>);
	CMaterialLibrary::SArena& arena = *m_library.m_arena;
	// count is at most the persistent size, so the product cannot overflow.
	const size_t bytes = count * sizeof(T);
	// The first test keeps the subtraction in the second from wrapping. The budget counts decoded
	// bytes and not file bytes, so a list reached from many records is charged again for each of
	// them.
	if (bytes > m_budget || arena.total > m_budget - bytes)
	{
		Refuse(std::string(what) + ": the records reached from the effects add up to more than " +
		       std::to_string(MaterialLibraryDetail::kDecodeBudgetFactor) +
		       " times the persistent part (lists shared over and over)");
		return nullptr;
	}
	T* out = static_cast<T*>(arena.Allocate(bytes));
	// Each element is value-initialised, so a record left half filled by a fault, or a field a
	// decoder skips, holds its default value rather than stray bytes.
	for (size_t i = 0; i < count; ++i)
		new (out + i) T();
	return out;
}

// Resolves the whole array first, takes room for all its records, then decodes them one by one.
// Null is the answer for an empty list as well as for a fault, so callers finish with Failed()
// instead of testing the pointer.
template <typename T, typename Decode>
const T* CMaterialLibraryLoader::List(uint32_t count, const Core::SImageOffset& offset, uint32_t stride,
                                      const char* what, Decode&& decode)
{
	// With a count of 0 the offset is not followed at all, so an empty list may carry any offset
	// that passed Offset().
	if (count == 0 || Failed())
		return nullptr;
	// This comes before Allocate() so that a count the persistent part cannot hold is refused
	// before memory is taken for it.
	Core::CByteReader records = m_image.ResolveArray(offset, count, stride, m_error, what);
	if (records.Failed())
		return nullptr;
	T* out = Allocate<T>(count, what);
	if (out == nullptr)
		return nullptr;
	for (uint32_t i = 0; i < count; ++i)
	{
		// Each record gets a reader of exactly one stride. Entry i thus starts at i * stride even
		// if the decoder reads fewer bytes, and a decoder cannot run on into its neighbour.
		Core::CByteReader record = records.SubReader(stride);
		if (!decode(record, out[i]))
			return nullptr;
	}
	return out;
}

// The reads follow the stored order of the words, here and in the other decoders, because each one
// moves the reader on; swapping two lines would swap two fields. Names and data are followed only
// after the record's own words have been read.
bool CMaterialLibraryLoader::DecodeParam(Core::CByteReader& reader, sEffectParam& out)
{
	const Core::SImageOffset name = Offset(reader, "parameter name");
	out.nameChecksum = Word(reader);
	out.type = Word(reader);
	out.size = Word(reader);
	const Core::SImageOffset value = Offset(reader, "parameter value");
	out.name = Name(name, "parameter name");
	if (Failed())
		return false;
	Core::CByteReader bytes = m_image.Resolve(value, out.size, m_error, "parameter value");
	if (bytes.Failed())
		return false;
	const std::span<const uint8_t> stored = bytes.ViewBytes(out.size);
	// Types 0 and 1 begin with one word in the file's order: the record gets
	// its own copy with the word in the program's order.
	if ((out.type == 0 || out.type == 1) && out.size >= sizeof(uint32_t))
	{
		uint8_t* copy = Allocate<uint8_t>(out.size, "parameter value");
		if (copy == nullptr)
			return false;
		std::memcpy(copy, stored.data(), stored.size());
		Core::CByteReader first(stored);
		const uint32_t word = Word(first);
		// Only the first four bytes change. From a big-endian file, 00 00 00 05 reads as 5 and is
		// stored as 05 00 00 00 on a little-endian machine; bytes from the fifth on keep the
		// file's order.
		std::memcpy(copy, &word, sizeof(word));
		out.value = copy;
	}
	else
		out.value = stored.empty() ? nullptr : stored.data();
	return !Failed();
}

const sEffectParam* CMaterialLibraryLoader::Params(uint32_t count, const Core::SImageOffset& offset, const char* what)
{
	return List<sEffectParam>(count, offset, MaterialFile::kEffectParamSize, what,
	                          [this](Core::CByteReader& reader, sEffectParam& out)
	                          { return DecodeParam(reader, out); });
}

bool CMaterialLibraryLoader::DecodeConstantMap(Core::CByteReader& reader, sConstantMap& out)
{
	out.registerOrSampler = Word(reader);
	out.count = Half(reader);
	out.unused = Half(reader);
	out.offsetOrSlot = Word(reader);
	return !reader.Failed();
}

bool CMaterialLibraryLoader::DecodeSamplerState(Core::CByteReader& reader, sSamplerStateEntry& out)
{
	sSamplerStateEntry entry;
	entry.sampler = Word(reader);
	entry.state = Word(reader);
	entry.value = Word(reader);
	// The entry is passed through LoadedSamplerState() on its way in, so the record holds that
	// function's result, which need not be the three words as stored.
	out = LoadedSamplerState(entry);
	return !reader.Failed();
}

bool CMaterialLibraryLoader::DecodeConstantValue(Core::CByteReader& reader, sConstantValue& out)
{
	const Core::SImageOffset name = Offset(reader, "constant value name");
	out.word1 = Word(reader);
	out.firstRegister = Word(reader);
	out.registerCount = Word(reader);
	const Core::SImageOffset data = Offset(reader, "constant value data");
	out.name = Name(name, "constant value name");
	// Without registers the data offset is not followed and the record's data keeps its default.
	if (Failed() || out.registerCount == 0)
		return !Failed();
	Core::CByteReader registers =
	    m_image.ResolveArray(data, out.registerCount, MaterialFile::kRegisterSize, m_error, "constant value data");
	if (registers.Failed())
		return false;
	// The data is stored as the device takes it: little-endian floats.
	const size_t floats = size_t{out.registerCount} * 4;
	float* copy = Allocate<float>(floats, "constant value data");
	if (copy == nullptr)
		return false;
	for (size_t i = 0; i < floats; ++i)
		copy[i] = std::bit_cast<float>(registers.ReadU32LE());
	out.data = copy;
	return true;
}

bool CMaterialLibraryLoader::DecodeShaderParam(Core::CByteReader& reader, sShaderParam& out)
{
	const Core::SImageOffset name = Offset(reader, "shader parameter name");
	const Core::SImageOffset semantic = Offset(reader, "shader parameter semantic");
	const Core::SImageOffset alias = Offset(reader, "shader parameter alias");
	out.nameChecksum = Word(reader);
	out.word4 = Word(reader);
	out.shaderFlags = Word(reader);
	out.word6 = Word(reader);
	out.firstRegister = Word(reader);
	out.registerCount = Word(reader);
	out.word9 = Word(reader);
	const Core::SImageOffset defaultValue = Offset(reader, "shader parameter default");
	out.annotationCount = Word(reader);
	const Core::SImageOffset annotations = Offset(reader, "shader parameter annotations");
	out.name = Name(name, "shader parameter name");
	out.semantic = Name(semantic, "shader parameter semantic");
	out.alias = Name(alias, "shader parameter alias");
	if (Failed())
		return false;
	// The default is optional, so a missing one is not a fault and leaves the field as it was
	// initialised.
	if (!defaultValue.IsNone())
	{
		// A register of default value for each register the parameter sets.
		Core::CByteReader bytes = m_image.ResolveArray(defaultValue, out.registerCount, MaterialFile::kRegisterSize,
		                                               m_error, "shader parameter default");
		if (bytes.Failed())
			return false;
		const std::span<const uint8_t> stored = bytes.ViewBytes(bytes.Remaining());
		// A view of the stored bytes without any reordering, unlike the constant values above,
		// which are copied out as floats.
		out.defaultValue = stored.empty() ? nullptr : stored.data();
	}
	// Annotations are plain effect parameters, which hold no lists of their own. The descent from
	// effect to technique, pass, shader parameter and annotation therefore has a fixed depth, and
	// a file cannot drive it deeper by pointing records back at each other.
	out.annotations = Params(out.annotationCount, annotations, "shader parameter annotations");
	return !Failed();
}

const sShaderParam* CMaterialLibraryLoader::ShaderParams(uint32_t count, const Core::SImageOffset& offset, bool sorted,
                                                         const char* what)
{
	const sShaderParam* params = List<sShaderParam>(count, offset, MaterialFile::kShaderParamSize, what,
	                                                [this](Core::CByteReader& reader, sShaderParam& out)
	                                                { return DecodeShaderParam(reader, out); });
	// Null covers both a fault and an empty list, and neither has entries to check.
	if (params == nullptr || !sorted)
		return params;
	// The lookups search these lists by halves: an unsorted list would hide
	// parameters, so it is refused here rather than missed later.
	for (uint32_t i = 1; i < count; ++i)
	{
		// Equal neighbours are allowed: checksums 5, 9, 9 pass, while 5, 9, 7 are refused at entry
		// 2. The message gives the byte where the list starts, not that of the entry.
		if (params[i].nameChecksum < params[i - 1].nameChecksum)
		{
			Refuse(std::string(what) + " at byte " + std::to_string(m_headerSize + offset.target) +
			       ": not sorted by name checksum (entry " + std::to_string(i) + ")");
			return nullptr;
		}
	}
	return params;
}

// Reads one shader record in place and, when it has a blob, notes it for Run() to register. The
// vertex flag changes nothing in the decoding; it only picks the cache the blob goes to later.
bool CMaterialLibraryLoader::DecodeShaderCode(Core::CByteReader& reader, sShaderCode& out, bool vertex)
{
	out.size = Word(reader);
	out.cost = Word(reader);
	const size_t storedAt = reader.ImagePosition();
	const uint32_t blob = Word(reader);
	Word(reader); // the cache entry: 0 in the file, filled below
	if (reader.Failed())
		return m_error.Set(Core::EImageFault::Truncated, "shader record", nullptr, storedAt, 4, 0);
	// Both forms count as "no shader", and neither is added to the pending list, so no cache entry
	// is asked for. All four words have been read by now, so the reader stands at the next field
	// in either case.
	if (blob == MaterialFile::kNone || out.size == 0)
		return true; // no shader
	// Blob offsets count from the start of the temporary part, so this cannot go through Offset(),
	// which measures against the persistent part.
	if (blob > m_temporary.ImageSize())
		return m_error.Set(Core::EImageFault::OffsetPastEnd, "shader blob", nullptr, storedAt, m_temporary.ImageSize(),
		                   blob);
	Core::CByteReader bytes = m_temporary.Resolve({blob, storedAt, false}, out.size, m_error, "shader blob");
	if (bytes.Failed())
		return false;
	out.bytecode = bytes.ViewBytes(out.size).data();
	// Keeping the address of out is sound because the record sits in the arena and does not move.
	// The same blob reached through several records is noted once for each, so that every record
	// gets its entry filled in.
	m_pendingShaders.push_back({&out, vertex});
	return true;
}

// The two shader records lie inside the variant and come first, followed by five pairs of count
// and offset. All pairs are read before a list is followed, and the readers used for the lists are
// separate from this one.
bool CMaterialLibraryLoader::DecodeVariant(Core::CByteReader& reader, sPassVariant& out)
{
	if (!DecodeShaderCode(reader, out.vertexShader, true) || !DecodeShaderCode(reader, out.pixelShader, false))
		return false;
	auto maps = [this](uint32_t count, const Core::SImageOffset& offset, const char* what)
	{
		return List<sConstantMap>(count, offset, MaterialFile::kConstantMapSize, what,
		                          [this](Core::CByteReader& entry, sConstantMap& map)
		                          { return DecodeConstantMap(entry, map); });
	};
	out.vertexConstantMapCount = Word(reader);
	const Core::SImageOffset vertexConstants = Offset(reader, "vertex constant map");
	out.pixelConstantMapCount = Word(reader);
	const Core::SImageOffset pixelConstants = Offset(reader, "pixel constant map");
	out.pixelTextureMapCount = Word(reader);
	const Core::SImageOffset pixelTextures = Offset(reader, "pixel texture map");
	out.samplerStateCount = Word(reader);
	const Core::SImageOffset samplerStates = Offset(reader, "variant sampler states");
	out.vertexTextureMapCount = Word(reader);
	const Core::SImageOffset vertexTextures = Offset(reader, "vertex texture map");
	if (Failed())
		return false;
	out.vertexConstantMap = maps(out.vertexConstantMapCount, vertexConstants, "vertex constant map");
	out.pixelConstantMap = maps(out.pixelConstantMapCount, pixelConstants, "pixel constant map");
	out.pixelTextureMap = maps(out.pixelTextureMapCount, pixelTextures, "pixel texture map");
	out.samplerStates = List<sSamplerStateEntry>(
	    out.samplerStateCount, samplerStates, MaterialFile::kSamplerStateSize, "variant sampler states",
	    [this](Core::CByteReader& entry, sSamplerStateEntry& state) { return DecodeSamplerState(entry, state); });
	out.vertexTextureMap = maps(out.vertexTextureMapCount, vertexTextures, "vertex texture map");
	return !Failed();
}

bool CMaterialLibraryLoader::DecodePass(Core::CByteReader& reader, sPass& out)
{
	const size_t recordAt = reader.ImagePosition();
	const Core::SImageOffset name = Offset(reader, "pass name");
	out.renderStateCount = Word(reader);
	const Core::SImageOffset renderStates = Offset(reader, "render states");
	out.samplerStateCount = Word(reader);
	const Core::SImageOffset samplerStates = Offset(reader, "pass sampler states");
	// Read word by word, so these come out in the program's order, unlike the technique's reserved
	// bytes, which are taken raw.
	for (uint32_t& word : out.reserved20)
		word = Word(reader);
	out.vertexConstantCount = Word(reader);
	const Core::SImageOffset vertexConstants = Offset(reader, "vertex constants");
	out.pixelConstantCount = Word(reader);
	const Core::SImageOffset pixelConstants = Offset(reader, "pixel constants");
	out.word60 = Word(reader);
	out.shaderParamCount = Word(reader);
	const Core::SImageOffset shaderParams = Offset(reader, "shader parameters");
	out.globalParamCount = Word(reader);
	const Core::SImageOffset globalParams = Offset(reader, "global parameters");
	out.engineTextureCount = Word(reader);
	const Core::SImageOffset engineTextures = Offset(reader, "engine textures");
	out.secondTextureCount = Word(reader);
	const Core::SImageOffset secondTextures = Offset(reader, "second textures");
	// These records are embedded between the second textures and the parameter count, so they have
	// to be decoded at this point for the next read to land on the right word.
	if (!DecodeShaderCode(reader, out.vertexShader, true) || !DecodeShaderCode(reader, out.pixelShader, false))
		return false;
	out.paramCount = Word(reader);
	const Core::SImageOffset params = Offset(reader, "pass parameters");
	// The name is resolved before the render state check because the message there quotes it.
	out.name = Name(name, "pass name");
	if (Failed())
		return false;
	// Checked before the list is decoded, so an oversized count costs no arena space. A count
	// equal to the capacity is accepted.
	if (out.renderStateCount > kRenderStateRestoreCapacity)
		return Refuse("pass \"" + std::string(MaterialLibraryDetail::TextOf(out.name)) + "\" at byte " +
		              std::to_string(m_headerSize + recordAt) + ": " + std::to_string(out.renderStateCount) +
		              " render states, more than the " + std::to_string(kRenderStateRestoreCapacity) +
		              " the next pass can restore");

	out.renderStates =
	    List<sRenderStateEntry>(out.renderStateCount, renderStates, MaterialFile::kRenderStateSize, "render states",
	                            [this](Core::CByteReader& entry, sRenderStateEntry& s)
	                            {
		                            s.state = Word(entry);
		                            s.value = Word(entry);
		                            return !entry.Failed();
	                            });
	out.samplerStates = List<sSamplerStateEntry>(
	    out.samplerStateCount, samplerStates, MaterialFile::kSamplerStateSize, "pass sampler states",
	    [this](Core::CByteReader& entry, sSamplerStateEntry& state) { return DecodeSamplerState(entry, state); });
	auto constants = [this](uint32_t count, const Core::SImageOffset& offset, const char* what)
	{
		return List<sConstantValue>(count, offset, MaterialFile::kConstantValueSize, what,
		                            [this](Core::CByteReader& entry, sConstantValue& value)
		                            { return DecodeConstantValue(entry, value); });
	};
	out.vertexConstants = constants(out.vertexConstantCount, vertexConstants, "vertex constants");
	out.pixelConstants = constants(out.pixelConstantCount, pixelConstants, "pixel constants");
	// The only list held to checksum order. The global parameters on the next line are taken in
	// any order, so a search by halves must not be used on them.
	out.shaderParams = ShaderParams(out.shaderParamCount, shaderParams, true, "shader parameters");
	out.globalParams = ShaderParams(out.globalParamCount, globalParams, false, "global parameters");
	auto textures = [this](uint32_t count, const Core::SImageOffset& offset, const char* what)
	{
		return List<sEngineTexture>(count, offset, MaterialFile::kEngineTextureSize, what,
		                            [this](Core::CByteReader& entry, sEngineTexture& texture)
		                            {
			                            texture.word0 = Word(entry);
			                            texture.word1 = Word(entry);
			                            texture.nameChecksum = Word(entry);
			                            texture.sampler = Word(entry);
			                            texture.word4 = Word(entry);
			                            return !entry.Failed();
		                            });
	};
	out.engineTextures = textures(out.engineTextureCount, engineTextures, "engine textures");
	out.secondTextures = textures(out.secondTextureCount, secondTextures, "second textures");
	out.params = Params(out.paramCount, params, "pass parameters");
	return !Failed();
}

bool CMaterialLibraryLoader::DecodeTechnique(Core::CByteReader& reader, sTechnique& out)
{
	const Core::SImageOffset name = Offset(reader, "technique name");
	out.word1 = Word(reader);
	out.flags = Word(reader);
	out.passCount = Word(reader);
	const Core::SImageOffset passes = Offset(reader, "passes");
	out.paramCount = Word(reader);
	const Core::SImageOffset params = Offset(reader, "technique parameters");
	// Raw bytes with no change of byte order; reading them also brings the reader to the variants
	// that follow.
	reader.ReadBytes(out.reserved28);
	out.name = Name(name, "technique name");
	if (Failed() || reader.Failed())
		return false;
	out.params = Params(out.paramCount, params, "technique parameters");
	// Passes lie elsewhere in the persistent part and are read through their own readers, so this
	// record's reader still stands at the first variant afterwards.
	out.passes = List<sPass>(out.passCount, passes, MaterialFile::kPassSize, "passes",
	                         [this](Core::CByteReader& entry, sPass& pass) { return DecodePass(entry, pass); });
	for (sPassVariant& variant : out.variants)
	{
		// Variants are stored inside the technique record, one after the other and in a fixed
		// number, so they are cut from this reader and need neither a count nor an offset.
		Core::CByteReader record = reader.SubReader(MaterialFile::kPassVariantSize);
		if (Failed() || !DecodeVariant(record, variant))
			return false;
	}
	return !Failed();
}

bool CMaterialLibraryLoader::DecodeEffect(Core::CByteReader& reader, CEffect& out)
{
	const size_t recordAt = reader.ImagePosition();
	out.word0 = Word(reader);
	const Core::SImageOffset name = Offset(reader, "effect name");
	out.nameChecksum = Word(reader);
	out.flags = Word(reader);
	out.word4 = Word(reader);
	out.defaultTechnique = Word(reader);
	out.techniqueCount = Word(reader);
	const Core::SImageOffset techniques = Offset(reader, "techniques");
	out.paramCount = Word(reader);
	const Core::SImageOffset params = Offset(reader, "effect parameters");
	const char* effectName = Name(name, "effect name");
	if (Failed())
		return false;
	// An effect's name is never null after loading, unlike those of passes and techniques, so the
	// lookups can compare names without a test.
	out.name = effectName != nullptr ? effectName : "";
	// With 3 techniques the default may be 0, 1 or 2. An effect without techniques passes whatever
	// its default says, so that index must not be used before looking at the count.
	if (out.techniqueCount != 0 && out.defaultTechnique >= out.techniqueCount)
		return Refuse("effect \"" + std::string(out.name) + "\" at byte " + std::to_string(m_headerSize + recordAt) +
		              ": default technique " + std::to_string(out.defaultTechnique) + " of " +
		              std::to_string(out.techniqueCount));
	out.params = Params(out.paramCount, params, "effect parameters");
	out.techniques = List<sTechnique>(out.techniqueCount, techniques, MaterialFile::kTechniqueSize, "techniques",
	                                  [this](Core::CByteReader& entry, sTechnique& technique)
	                                  { return DecodeTechnique(entry, technique); });
	return !Failed();
}

// Works in three stages: the header and its sizes, the effects with all they reach, then the
// shader cache entries. Faults found in the header are written straight to error; later ones are
// collected first and reported at one place near the end.
bool CMaterialLibraryLoader::Run(std::span<const uint8_t> image, bool bigEndianWithoutMark, std::string& error)
{
	Core::CByteReader file(image);
	const uint32_t mark = file.ReadU32BE();
	// The mark is read as big-endian, so its two known values tell the file's order directly. Any
	// other value is not an error: the caller's flag then decides.
	m_big = mark == MaterialFile::kByteOrderMark          ? true
	        : mark == MaterialFile::kByteOrderMarkSwapped ? false
	                                                      : bigEndianWithoutMark;
	// This word and the one after the effect count are not used, but they must be read to reach
	// the fields behind them.
	Word(file);
	const uint32_t effectCount = Word(file);
	Word(file);
	const uint32_t persistentSize = Word(file);
	if (file.Failed())
	{
		error = std::to_string(image.size()) + " bytes, shorter than the header";
		return false;
	}
	// Each effect takes an offset word, so a count beyond the bytes left is
	// refused before anything is allocated for it.
	if (effectCount > file.Remaining() / sizeof(uint32_t))
	{
		error = "effect count " + std::to_string(effectCount) + " at byte " +
		        std::to_string(MaterialFile::kHeaderEffectCount) + " does not fit in the file's " +
		        std::to_string(image.size()) + " bytes";
		return false;
	}
	std::vector<uint32_t> effectOffsets(effectCount);
	for (uint32_t& offset : effectOffsets)
		offset = Word(file);
	const size_t totalAt = file.Offset();
	const uint32_t totalSize = Word(file);
	if (file.Failed())
	{
		error = "the header's total size is missing (file of " + std::to_string(image.size()) + " bytes)";
		return false;
	}
	// Taken right after the last header word, which is where the persistent part begins. It grows
	// by four bytes for each effect.
	m_headerSize = file.Offset();
	if (persistentSize > totalSize)
	{
		error = "persistent size " + std::to_string(persistentSize) + " at byte " +
		        std::to_string(MaterialFile::kHeaderPersistentSize) + " is larger than the total size " +
		        std::to_string(totalSize);
		return false;
	}
	// Bytes beyond the total size are accepted and ignored.
	if (totalSize > file.Remaining())
	{
		error = "total size " + std::to_string(totalSize) + " at byte " + std::to_string(totalAt) +
		        " runs past the file's end (" + std::to_string(file.Remaining()) + " bytes after the header)";
		return false;
	}
	const std::span<const uint8_t> parts = file.ViewBytes(totalSize);
	// Both parts are views of the image. With a persistent size of 600 and a total of 1000, the
	// first covers 600 bytes and the second the 400 after them, where offset 0 means the part's
	// own start.
	m_library.m_persistent = parts.first(persistentSize);
	m_library.m_temporary = parts.subspan(persistentSize);
	m_library.m_bigEndian = m_big;
	m_image = Core::CByteReader(m_library.m_persistent);
	m_temporary = Core::CByteReader(m_library.m_temporary);
	// A persistent part of 1000 bytes gives 4 * 1000 + 65536 = 69536 bytes for decoded records.
	m_budget =
	    MaterialLibraryDetail::kDecodeBudgetFactor * size_t{persistentSize} + MaterialLibraryDetail::kDecodeBudgetSlack;

	// If this is refused the answer is null, but Failed() is then true and the loop below does not
	// start, so the pointer is not touched.
	CEffect* effects = Allocate<CEffect>(effectCount, "effects");
	for (uint32_t i = 0; i < effectCount && !Failed(); ++i)
	{
		// The offset word's position, as a persistent-part position (it lies
		// before that part, so the message names the header's byte itself).
		const size_t storedAt = MaterialFile::kHeaderFixedSize + size_t{i} * sizeof(uint32_t);
		const uint32_t stored = effectOffsets[i];
		if (stored == MaterialFile::kNone || stored > persistentSize)
		{
			m_message = "effect " + std::to_string(i) + ": offset " + std::to_string(stored) + " at byte " +
			            std::to_string(storedAt) + " is outside the persistent part of " +
			            std::to_string(persistentSize) + " bytes";
			break;
		}
		Core::CByteReader record =
		    m_image.ResolveArray({stored, 0, false}, 1, MaterialFile::kEffectSize, m_error, "effect record");
		if (record.Failed())
		{
			// Point the message at the header word, not the persistent part.
			m_error.at = storedAt - m_headerSize;
			break;
		}
		// The result is not needed, because the loop's condition asks Failed(). An effect that
		// failed is still added below, and the list is emptied before Run() answers false.
		DecodeEffect(record, effects[i]);
		m_library.m_effects.push_back(&effects[i]);
	}
	if (Failed())
	{
		// A text in m_message already names its position in the file. Only a fault held in m_error
		// still needs the header size added and its description built.
		if (m_message.empty())
		{
			Core::SImageError reported = m_error;
			reported.at += m_headerSize;
			m_message = reported.Describe();
		}
		error = m_message;
		m_library.m_effects.clear();
		return false;
	}
	// Only a sound library puts its blobs into the shader caches.
	for (const SPendingShader& pending : m_pendingShaders)
	{
		const std::span<const uint8_t> blob(pending.code->bytecode, pending.code->size);
		// bytecode and size were both checked when the shader was noted, and noted shaders have a
		// size above 0, so the span is never empty.
		pending.code->cacheEntry = pending.vertex ? m_shaders.VertexEntry(blob) : m_shaders.PixelEntry(blob);
	}
	return true;
}

CMaterialLibrary::CMaterialLibrary() : m_arena(std::make_unique<SArena>()) {}

CMaterialLibrary::~CMaterialLibrary() = default;

// For callers who keep ownership of their bytes: the image is copied, and the original may go as
// soon as this returns.
std::unique_ptr<CMaterialLibrary> CMaterialLibrary::Load(std::span<const uint8_t> image, bool bigEndianWithoutMark,
                                                         IShaderEntries& shaders, std::string& error,
                                                         SMaterialLoadWork* work)
{
	return Load(std::vector<uint8_t>(image.begin(), image.end()), bigEndianWithoutMark, shaders, error, work);
}

std::unique_ptr<CMaterialLibrary> CMaterialLibrary::Load(std::vector<uint8_t>&& image, bool bigEndianWithoutMark,
                                                         IShaderEntries& shaders, std::string& error,
                                                         SMaterialLoadWork* work)
{
	auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(image));
	// The span is taken before kept is handed on. Moving the shared pointer passes on ownership
	// but leaves the vector where it is, so the span stays valid.
	const std::span<const uint8_t> bytes(*kept);
	return Load(bytes, std::move(kept), bigEndianWithoutMark, shaders, error, work);
}

// The other two overloads end here. The image must be memory that the keeper holds alive and
// unchanged, since names, parameter values and shader code point straight into it once loading is
// done.
std::unique_ptr<CMaterialLibrary> CMaterialLibrary::Load(std::span<const uint8_t> image,
                                                         std::shared_ptr<const void> keeper, bool bigEndianWithoutMark,
                                                         IShaderEntries& shaders, std::string& error,
                                                         SMaterialLoadWork* work)
{
	std::unique_ptr<CMaterialLibrary> library(new (std::nothrow) CMaterialLibrary());
	if (library == nullptr)
	{
		error = "no memory for the library";
		return nullptr;
	}
	// The library keeps the file's bytes; its two parts are views of them.
	library->m_keeper = std::move(keeper);
	CMaterialLibraryLoader loader(*library, shaders, work);
	// On a fault the library is dropped with all its records and its hold on the bytes, so a
	// caller never sees a half-loaded one; error holds the reason.
	if (!loader.Run(image, bigEndianWithoutMark, error))
		return nullptr;
	return library;
}

const CEffect* CMaterialLibrary::FindEffect(std::string_view effectName) const
{
	const CEffect* invalid = nullptr;
	for (const CEffect* effect : m_effects)
	{
		const std::string_view name = effect->GetName();
		if (MaterialLibraryDetail::EqualIgnoringCase(name, effectName))
			return effect;
		if (invalid == nullptr && MaterialLibraryDetail::EqualIgnoringCase(name, kInvalidEffectName))
			invalid = effect;
	}
	return invalid;
}

// Follows the same rule as FindEffect(), but trusts the checksum stored in each record; the loader
// does not compare it with the name. Two effects with equal checksums cannot be told apart here,
// and the earlier one is answered.
const CEffect* CMaterialLibrary::FindEffectByChecksum(uint32_t checksum) const
{
	const CEffect* invalid = nullptr;
	for (const CEffect* effect : m_effects)
	{
		if (effect->GetNameChecksum() == checksum)
			return effect;
		if (invalid == nullptr && effect->GetNameChecksum() == kInvalidEffectChecksum)
			invalid = effect;
	}
	return invalid;
}

} // namespace Vyn
