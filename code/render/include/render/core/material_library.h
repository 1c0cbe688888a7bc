// The material library: one data file holding every effect the game draws
// with (techniques, passes, their states, constant layouts, parameters and
// shader blobs), the loader that turns a file image into live records, and
// the registry through which the rest of the program finds an effect by name
// or by name checksum.
//
// The file. Structural 32-bit words are stored in one byte order (big-endian
// as our tool writes it); shader blobs and constant data are stored as the
// device takes them (little-endian floats) and are never swapped. Word 0 of
// the header is a byte-order mark that says how the words are stored; a file
// without the mark is read as the byte-swap setting says (swapped, that is
// big-endian, unless cleared). Layout, every integer a 32-bit word:
//   header: mark, word, effect count N, word, persistent size D, N effect
//   offsets, total size T; then the persistent part (D bytes: every record,
//   name and value), then the temporary part (T - D bytes: shader blobs).
// Offsets count from the start of the persistent part (a shader's blob
// offset from the start of the temporary part); 0xFFFFFFFF means none.
// Record sizes: effect 40, technique 440 (five 72-byte pass variants at 80),
// pass 176, shader record 16, parameter 20, shader parameter 52, constant
// value 20, engine texture 20, constant map 12, sampler state 12, render
// state 8 (material_library_format.h has every field's position).
//
// Loading never trusts the file: every count and offset is checked against
// the persistent and the total size through the shared image reader
// (core/byte_reader.h), names must end inside the persistent part, the
// decoded records may not add up to more than a few times the file (shared
// lists cannot blow up), a pass may set at most kRenderStateRestoreCapacity
// render states, shader-parameter lists must be sorted by checksum and a
// default technique must name a technique. A file that fails any check is
// refused with one line saying what and where; the library that was loaded
// before stays as it was. Records are decoded into native form (records of
// effect_pass.h with pointers) in memory the loaded library owns; the file
// image is not patched.
//
// An effect pointer stays valid while its library is loaded. A reload loads
// the new file beside the old library and swaps only when the new one is
// sound; then every registered effect holder (IEffectHolder) resolves its
// effects again, so no holder keeps an effect of a freed library.
//
// Main thread only (the frame's end reloads; lookups come from the draw and
// the loaders of materials).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "render/core/effect_library.h"
#include "render/core/effect_pass.h"
#include "render/core/shader_cache.h"

namespace Vyn
{

// The effect every failed lookup lands on.
inline constexpr std::string_view kInvalidEffectName = "Invalid";
inline constexpr uint32_t kInvalidEffectChecksum = Crc::NameChecksum(kInvalidEffectName);

// An effect of the material library: its techniques and its parameters.
class CEffect
{
public:
	const char* GetName() const { return name; }
	uint32_t GetNameChecksum() const { return nameChecksum; }
	uint32_t GetTechniqueCount() const { return techniqueCount; }
	// Null when `technique` is not below the technique count.
	const sTechnique* GetTechnique(uint32_t technique) const
	{
		return technique < techniqueCount ? &techniques[technique] : nullptr;
	}

	// The effect-level parameter with that name checksum, or null.
	const sEffectParam* FindEffectParam(uint32_t checksum) const;
	// Pass by pass in order, a binary search of the pass's sorted shader
	// parameters; the first hit, or null (also for a technique out of range).
	const sShaderParam* FindParameter(uint32_t checksum, uint32_t technique) const;
	// FindParameter with the name's checksum over techniques 0, 1, ... until
	// one answers.
	const sShaderParam* FindParameterByName(std::string_view parameterName) const;
	// Pass by pass, entry by entry: the entry named by the checksum, or whose
	// alias (present and not empty) has that checksum.
	const sShaderParam* FindParameterOrAlias(uint32_t checksum, uint32_t technique) const;
	// 0 when the effect has exactly one technique (whatever the name), -1 when
	// it has none; otherwise the first technique whose name matches exactly
	// (case-sensitive), or -1.
	int FindTechnique(std::string_view techniqueName) const;
	// The index when it is below the technique count, else the default
	// technique (which the loader has checked names a technique).
	uint32_t ClampTechnique(uint32_t index) const { return index < techniqueCount ? index : defaultTechnique; }
	// The technique's pass variant for a shader pass type (0-4); null when
	// either is out of range.
	const sPassVariant* GetVariant(uint32_t technique, uint32_t passType) const;
	// The node-list sort byte: the low byte of the cost of variant 0's pixel
	// shader; 0 for a technique out of range.
	uint8_t GetSortCost(uint32_t technique) const;

	// The record as loaded (the file's words in the file's order).
	uint32_t word0 = 0;
	const char* name = "";
	uint32_t nameChecksum = 0;
	uint32_t word4 = 0;
	uint32_t defaultTechnique = 0;
	uint32_t techniqueCount = 0;
	const sTechnique* techniques = nullptr;
	uint32_t paramCount = 0;
	const sEffectParam* params = nullptr;
	// The effect's flag word, read from the record's fourth word, to which the program adds flags of its own at run
	// time: 0x400 its meshes are water surfaces (listed for the ripple map); 0x2 drawn in the depth pass list;
	// 0x4000 a flare, drawn occlusion-tested; 0x2000 its shadow map and water-surface mask are drawn with the
	// material; 0x10000 left out of the passes that ask for it; 0x20 taken by the node lists' secondary-target pass.
	uint32_t flags = 0;
};

// Where a loaded library's shader records get their cache entries: the
// loader asks once per record that has a blob, in file order.
class IShaderEntries
{
public:
	virtual ~IShaderEntries() = default;
	virtual sShaderCacheEntry* VertexEntry(std::span<const uint8_t> blob) = 0;
	virtual sShaderCacheEntry* PixelEntry(std::span<const uint8_t> blob) = 0;
};

// The shader caches (shader_cache.h) as the loader reaches them, once the
// device and its caches are made; without caches a record gets no entry and
// draws with no shader. The caches are not cleared before a load: a reload
// that is refused must leave the loaded library's entries in place, and a
// reload of the same blobs finds the entries it had.
class CShaderCacheEntries final : public IShaderEntries
{
public:
	void SetCaches(CShaderCaches* caches) { m_caches = caches; }
	sShaderCacheEntry* VertexEntry(std::span<const uint8_t> blob) override
	{
		return m_caches != nullptr ? m_caches->GetVertexShaderEntry(blob) : nullptr;
	}
	sShaderCacheEntry* PixelEntry(std::span<const uint8_t> blob) override
	{
		return m_caches != nullptr ? m_caches->GetPixelShaderEntry(blob) : nullptr;
	}

private:
	CShaderCaches* m_caches = nullptr;
};

// What a load did, for a caller that wants to see its cost: the bytes read
// while looking for the ends of names (each byte of the persistent part at
// most once, however many records name one string).
struct SMaterialLoadWork
{
	size_t nameBytesScanned = 0;
};

// One loaded library: its effects and the memory every record lives in.
class CMaterialLibrary
{
public:
	struct SArena;

	CMaterialLibrary();
	~CMaterialLibrary();
	CMaterialLibrary(const CMaterialLibrary&) = delete;
	CMaterialLibrary& operator=(const CMaterialLibrary&) = delete;

	// Decodes a whole file image. `bigEndianWithoutMark` is the reading of a
	// file whose word 0 is no byte-order mark. Null, with `error` saying what
	// is wrong and where, for a file that fails a check. `shaders` gives the
	// cache entries of the blobs and must outlive the library. `work`, when
	// given, adds up what the load did.
	static std::unique_ptr<CMaterialLibrary> Load(std::span<const uint8_t> image, bool bigEndianWithoutMark,
	                                              IShaderEntries& shaders, std::string& error,
	                                              SMaterialLoadWork* work = nullptr);
	// The same, keeping `image` itself as the library's bytes rather than a copy of them (a read file of some
	// megabytes is not copied again).
	static std::unique_ptr<CMaterialLibrary> Load(std::vector<uint8_t>&& image, bool bigEndianWithoutMark,
	                                              IShaderEntries& shaders, std::string& error,
	                                              SMaterialLoadWork* work = nullptr);
	// The same over bytes that `keeper` keeps alive (a mapped file), which the library holds rather than copy them.
	static std::unique_ptr<CMaterialLibrary> Load(std::span<const uint8_t> image, std::shared_ptr<const void> keeper,
	                                              bool bigEndianWithoutMark, IShaderEntries& shaders,
	                                              std::string& error, SMaterialLoadWork* work = nullptr);

	uint32_t GetEffectCount() const { return static_cast<uint32_t>(m_effects.size()); }
	const CEffect* GetEffect(uint32_t index) const { return index < m_effects.size() ? m_effects[index] : nullptr; }
	// The first effect of that name ignoring case, else the first named
	// "Invalid" (ignoring case), else null.
	const CEffect* FindEffect(std::string_view effectName) const;
	// The first effect of that name checksum, else the first whose checksum is
	// that of "Invalid", else null.
	const CEffect* FindEffectByChecksum(uint32_t checksum) const;
	// Whether the file was stored big-endian.
	bool IsBigEndian() const { return m_bigEndian; }

private:
	friend class CMaterialLibraryLoader;

	std::shared_ptr<const void> m_keeper;  // keeps the file's bytes, which the two parts below lie in
	std::span<const uint8_t> m_persistent; // names, values and shader-parameter defaults point in here
	std::span<const uint8_t> m_temporary;  // the blobs, which the records' bytecode pointers reach
	std::unique_ptr<SArena> m_arena;       // every decoded record
	std::vector<const CEffect*> m_effects;
	bool m_bigEndian = true;
};

// Whole files by their name below the game's data folder.
class IEffectLibraryFiles
{
public:
	virtual ~IEffectLibraryFiles() = default;
	// The file's bytes; false (and `bytes` empty) when it is missing or cannot be read.
	virtual bool ReadWhole(const char* fileName, std::vector<uint8_t>& bytes) = 0;
	// The file's bytes mapped into memory, and what keeps them mapped: empty when the files cannot map it (it is then
	// read with ReadWhole). A library of some megabytes is loaded at start-up, before the first frame: mapped, its
	// pages are neither zeroed nor copied.
	struct SMapped
	{
		std::span<const uint8_t> bytes;
		std::shared_ptr<const void> keeper;
	};
	virtual SMapped MapWhole(const char* fileName)
	{
		(void)fileName;
		return {};
	}
};

// The registry: the one library the program draws with. Made by the entry
// with the game's files and the shader caches; loads at the device's start
// and again when the frame's end asks for a reload.
class CEffectLibrary final : public IEffectLibrary
{
public:
	CEffectLibrary(IEffectLibraryFiles& files, IShaderEntries& shaders);
	~CEffectLibrary() override;

	CEffect* FindEffect(std::string_view effectName) override;
	// The effect's technique of that name (FindTechnique); 0 when it has none.
	int FindTechnique(CEffect& effect, std::string_view techniqueName) override;
	// Reads and decodes the file, and swaps it in when it is sound; holders
	// then resolve their effects again. False, with the reason logged, when
	// the file is missing or bad: the loaded library stays.
	bool Load(std::string_view fileName) override;

	// Load from a file image already in memory; `error` says why it was refused.
	bool LoadImage(std::span<const uint8_t> image, std::string& error);
	// Drops the loaded library (holders resolve again, to nothing).
	void Unload();
	// The reading of a file without a byte-order mark: swapped (big-endian)
	// while set, which is the start-up's setting; as stored (little-endian)
	// once cleared.
	void SetByteSwap(bool swap) { m_byteSwap = swap; }
	bool GetByteSwap() const { return m_byteSwap; }

	CEffect* FindEffectByChecksum(uint32_t checksum);
	const CMaterialLibrary* GetLoaded() const { return m_loaded.get(); }

	// `holder` resolves its effects after every swap until removed.
	void AddHolder(IEffectHolder& holder);
	void RemoveHolder(IEffectHolder& holder);

private:
	void Swap(std::unique_ptr<CMaterialLibrary> library);

	IEffectLibraryFiles& m_files;
	IShaderEntries& m_shaders;
	std::unique_ptr<CMaterialLibrary> m_loaded;
	std::vector<IEffectHolder*> m_holders;
	bool m_byteSwap = true;
};

} // namespace Vyn
