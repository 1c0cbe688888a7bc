// Vyn::CTexDict: textures by name checksum; Vyn::CXboxTexDict: the platform dictionary, made empty, from a texture
// dictionary image in memory (an asset's) or from a dictionary file.
//
// A texture dictionary image (big-endian; offsets from its first byte, 0xFFFFFFFF none) has a 28-byte header: 0 and
// 4 kept as stored, 6 u16 texture count, 8 offset of the count x 40-byte texture records
// (render/platform/texture_record.h), 12 offset of room for the count texture objects (count x 20 bytes), 16 an
// offset not used, 20 the bits of the lookup table, 24 offset of room for the table (28 bytes and 2^bits buckets
// of 12 bytes). ReadTexDictImage checks every offset and that the records, the object room and the table room lie
// inside the image for the count and the bits (at most 12) it gives; the table and the texture objects are then
// built in our own memory, never in the image. Each record's texture is created through the device; a record whose
// texture cannot be created (bad DDS data, a device refusal, more texture bytes than kTexDictGrowth times the
// image when records share data) is left out, said once in the log, so its name is not found, and `GetLastResult`
// keeps the last creation's result.
//
// FindTextureByName tries the checksum c of the name as c x 1, 2, 3, 4, 6, 12, 8 and 24 (32-bit products), in that
// order; without a hit, a name longer than 4 characters is tried again the same way with its last 4 characters
// replaced by "_auto32m0.png".
//
// Textures living in the image (flag 0x40000) are never deleted one by one: Flush and RemoveTexture only take them
// out of the table; their device textures are released when the dictionary goes. Every other texture belongs to the
// dictionary while it is in the table. Before any texture is deleted (an owned one as it leaves the table, one in
// the image when the dictionary goes), the dictionary tells the services' watch, so overrides never keep a deleted
// texture. A dictionary starts with one reference; Release answers true when the last
// one went, and the dictionary's owner (CTextureSystem for the dictionaries it loads) deletes it then.
//
// Whoever only looks at a dictionary that others own keeps a CTexDictRef: it answers the dictionary while it
// lives and null once it was deleted, so it never dangles.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/byte_reader.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "render/platform/texture_services.h"

namespace Vyn
{

inline constexpr uint32_t kTexDictMaxTableBits = 12;
inline constexpr size_t kTexDictHeaderBytes = 28;
inline constexpr size_t kTexDictObjectBytes = 20;
inline constexpr size_t kTexDictTableBytes = 28;
inline constexpr size_t kTexDictBucketBytes = 12;
// The most bytes of textures a dictionary creates per byte of its image: DXT1 data made into A8R8G8B8 textures
// grows eight times, so only records that share image data can reach it.
inline constexpr size_t kTexDictGrowth = 8;

// A read dictionary image: its counts and its records (image data views into the image).
struct STexDictImage
{
	uint16_t count = 0;
	uint32_t tableBits = 0;
	std::vector<VynXenon::sTexture> records;
};
bool ReadTexDictImage(std::span<const uint8_t> image, STexDictImage& out, Core::SImageError& error);

class CTexDictRef;

class CTexDict
{
public:
	static constexpr uint16_t kFlagMakeTable = 0x1;
	static constexpr uint16_t kFlagOwnsImage = 0x2;

	explicit CTexDict(uint32_t name);
	virtual ~CTexDict();
	CTexDict(const CTexDict&) = delete;
	CTexDict& operator=(const CTexDict&) = delete;

	// The bits of a table for `count` textures: 1 doubled up to 12 while 2^bits < 2 x count; 5 for no textures.
	static uint32_t TableBits(int count);

	// A texture loaded from a single image file (`imagesFolder` as CXboxTexture::LoadFromFile), inserted under
	// its name without the keep flag; null when it cannot be made.
	CTexture* LoadTexture(const char* file, bool imagesFolder);
	// Inserts a texture under its name; the dictionary owns it.
	CTexture* AddTexture(std::unique_ptr<CTexture> texture);
	// A texture from a single image file in memory under `name`.
	CTexture* AddImageTexture(std::span<const uint8_t> image, uint32_t name, bool keep);
	// A copy of a texture under a new name; with an overlay, the other's pixels laid over the copy.
	CTexture* AddClone(uint32_t name, const CTexture& texture);
	CTexture* AddCloneWithOverlay(uint32_t name, const CTexture& texture, CTexture& other);
	// An empty texture of a size and device format under `name`.
	CTexture* AddEmpty(uint32_t name, uint32_t width, uint32_t height, uint32_t format, bool keep);

	CTexture* FindTexture(uint32_t checksum) const;
	CTexture* FindTextureByName(std::string_view name) const;
	// Takes the texture out (deleting it unless it lives in the image); false when it is not here.
	bool RemoveTexture(CTexture* texture);
	// The texture named `name` takes the device texture of the file's (same size and format only).
	bool ReplaceTextureFromFile(std::string_view name, const char* file);
	// The texture named `name` takes `texture` and stores `value` as its data size.
	bool ApplyToTexture(std::string_view name, Host::TextureHandle texture, uint32_t value);
	// Takes out every texture, or only those without the keep flag.
	void Flush(bool all);

	void AddRef() { ++m_refCount; }
	// One reference less; true when none is left.
	bool Release();
	uint16_t GetRefCount() const { return m_refCount; }

	uint32_t GetName() const { return m_name; }
	uint16_t GetFlags() const { return m_flags; }
	uint32_t GetTableBits() const { return m_tableBits; }
	size_t GetTextureCount() const { return m_table.size(); }
	size_t GetMemorySize() const { return m_memorySize; }
	// A reference that turns null when this dictionary is deleted.
	CTexDictRef GetRef();

protected:
	virtual std::unique_ptr<CTexture> CreateTexture(const char* /*file*/, bool /*imagesFolder*/) { return nullptr; }
	virtual std::unique_ptr<CTexture> CloneTexture(uint32_t /*name*/, const CTexture& /*texture*/) { return nullptr; }
	virtual std::unique_ptr<CTexture> CreateFromRecord(std::span<const uint8_t> /*image*/) { return nullptr; }
	virtual std::unique_ptr<CTexture> CreateEmpty(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*format*/)
	{
		return nullptr;
	}
	virtual void TextureAdded(CTexture& /*texture*/) {}
	// Before a texture the dictionary owns is deleted.
	virtual void TextureGoing(const CTexture& /*texture*/) {}

	// Inserts a texture that lives in the image (not owned).
	void InsertImageTexture(CTexture& texture);

	uint32_t m_name;
	uint16_t m_refCount = 1;
	uint16_t m_flags = kFlagMakeTable;
	uint32_t m_tableBits = 0;
	size_t m_memorySize = 0;

private:
	// Deletes the texture when the dictionary owns it (telling TextureGoing first).
	void DeleteOwned(CTexture* texture);

	std::unordered_multimap<uint32_t, CTexture*> m_table;
	std::unordered_map<CTexture*, std::unique_ptr<CTexture>> m_owned;
	// Expires with the dictionary; the references watch it.
	std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

// A dictionary that someone else owns, checked on every use: Get answers null once that dictionary was deleted.
class CTexDictRef
{
public:
	CTexDictRef() = default;
	CTexDictRef(CTexDict* dictionary, std::weak_ptr<const void> alive)
	    : m_dictionary(dictionary), m_alive(std::move(alive))
	{
	}
	CTexDict* Get() const { return m_alive.expired() ? nullptr : m_dictionary; }

private:
	CTexDict* m_dictionary = nullptr;
	std::weak_ptr<const void> m_alive;
};

inline CTexDictRef CTexDict::GetRef() { return CTexDictRef(this, m_alive); }

class CXboxTexDict final : public CTexDict
{
public:
	CXboxTexDict(uint32_t name, const STextureServices& services);
	~CXboxTexDict() override;

	// A dictionary over an image that stays its caller's (an asset's); null, with the reason in `error`, when the
	// image is refused.
	static std::unique_ptr<CXboxTexDict> CreateFromImage(const STextureServices& services, uint32_t name,
	                                                     std::span<const uint8_t> image, std::string* error = nullptr);
	// A dictionary file read whole ("<file>"), owned by the dictionary.
	static std::unique_ptr<CXboxTexDict> CreateFromFile(const STextureServices& services, const char* file,
	                                                    std::string* error = nullptr);

	VynXenon::ETextureResult GetLastResult() const { return m_lastResult; }
	// Textures the image held whose device texture could not be made.
	size_t GetRefusedCount() const { return m_refused; }

protected:
	std::unique_ptr<CTexture> CreateTexture(const char* file, bool imagesFolder) override;
	std::unique_ptr<CTexture> CloneTexture(uint32_t name, const CTexture& texture) override;
	std::unique_ptr<CTexture> CreateFromRecord(std::span<const uint8_t> image) override;
	std::unique_ptr<CTexture> CreateEmpty(uint32_t width, uint32_t height, uint32_t format) override;
	void TextureGoing(const CTexture& texture) override;

private:
	bool TakeImage(std::span<const uint8_t> image, std::string* error);

	STextureServices m_services;
	std::vector<uint8_t> m_ownedImage;
	// The records and texture objects of the image, in our own memory.
	std::vector<VynXenon::sTexture> m_records;
	std::vector<std::unique_ptr<CXboxTexture>> m_imageTextures;
	VynXenon::ETextureResult m_lastResult = VynXenon::ETextureResult::Ok;
	size_t m_refused = 0;
};

} // namespace Vyn
