// Texture dictionaries: the table by name checksum, the name search, flushes, and the platform dictionary built
// from a dictionary image in our own memory.
#include "render/platform/tex_dict.h"

#include <algorithm>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/swap_map.h"

namespace Vyn
{

namespace TexDictDetail
{
namespace
{

// The products of a name's checksum that a name search tries, in order.
constexpr uint32_t kNameFactors[] = {1, 2, 3, 4, 6, 12, 8, 24};

// Holds the header after decoding; kHeaderFields gives the stored position of each member.
struct SStoredHeader
{
	uint32_t word0 = 0;
	uint8_t bytes[2] = {};
	uint16_t count = 0;
	Core::SImageOffset records;
	Core::SImageOffset objects;
	Core::SImageOffset unused;
	uint32_t tableBits = 0;
	Core::SImageOffset table;
};

constexpr Core::SOffsetRule kHeaderOffset{Core::EOffsetNone::AllOnes, 4};

constexpr Core::SSwapField<SStoredHeader> kHeaderFields[] = {
    Core::Field<&SStoredHeader::word0>(0),
    Core::Field<&SStoredHeader::bytes>(4),
    Core::Field<&SStoredHeader::count>(6),
    Core::Field<&SStoredHeader::records>(8, kHeaderOffset, "records"),
    Core::Field<&SStoredHeader::objects>(12, kHeaderOffset, "objects"),
    Core::Field<&SStoredHeader::unused>(16, {Core::EOffsetNone::AllOnes, 1}, "unused"),
    Core::Field<&SStoredHeader::tableBits>(20),
    Core::Field<&SStoredHeader::table>(24, kHeaderOffset, "table"),
};
constexpr Core::CSwapMap<SStoredHeader> kHeaderMap("texture dictionary", kTexDictHeaderBytes, kHeaderFields);

// The products wrap at 32 bits. The plain checksum is tried first, so an exact match wins over a
// multiplied one.
CTexture* FindByChecksum(const CTexDict& dictionary, uint32_t checksum)
{
	for (uint32_t factor : kNameFactors)
	{
		if (CTexture* texture = dictionary.FindTexture(checksum * factor))
			return texture;
	}
	return nullptr;
}

} // namespace
} // namespace TexDictDetail

// Nothing is written to out until the header and the three ranges have passed. If a record then
// fails, the list is emptied, so a caller does not see half a dictionary.
bool ReadTexDictImage(std::span<const uint8_t> image, STexDictImage& out, Core::SImageError& error)
{
	using namespace TexDictDetail;
	Core::CByteReader reader(image);
	SStoredHeader header;
	if (!reader.Decode(kHeaderMap, header, error))
		return false;
	// Must come before the shift that works out the table size, which relies on a small bit count.
	if (header.tableBits > kTexDictMaxTableBits)
		return error.Set(Core::EImageFault::Refused, "texture dictionary", "tableBits", 20, kTexDictMaxTableBits,
		                 header.tableBits);
	// The rooms the image gives for the texture objects and the table must hold what the count and the bits ask,
	// although nothing is built in them.
	const Core::CByteReader objects =
	    reader.ResolveArray(header.objects, header.count, kTexDictObjectBytes, error, "texture dictionary.objects");
	// The bits give a power of two: 5 bits ask for room for 32 buckets.
	const size_t tableBytes = kTexDictTableBytes + (size_t{1} << header.tableBits) * kTexDictBucketBytes;
	const Core::CByteReader table = reader.Resolve(header.table, tableBytes, error, "texture dictionary.table");
	Core::CByteReader records = reader.ResolveArray(header.records, header.count, VynXenon::kTextureRecordBytes, error,
	                                                "texture dictionary.records");
	if (objects.Failed() || table.Failed() || records.Failed())
		return false;
	out.count = header.count;
	out.tableBits = header.tableBits;
	out.records.clear();
	out.records.resize(header.count);
	for (VynXenon::sTexture& record : out.records)
	{
		if (!VynXenon::DecodeTextureRecord(records, record, error))
		{
			out.records.clear();
			return false;
		}
	}
	return true;
}

CTexDict::CTexDict(uint32_t name) : m_name(name)
{
	m_tableBits = TableBits(0);
	m_flags &= ~kFlagMakeTable;
}

CTexDict::~CTexDict() { Flush(true); }

// Finds the smallest power of two that holds twice the count, up to the limit: 100 textures need
// 200 places, so 8 bits (256). The doubling is done in 64 bits so that a large count cannot
// overflow.
uint32_t CTexDict::TableBits(int count)
{
	if (count <= 0)
		return 5;
	uint32_t bits = 1;
	while (bits < kTexDictMaxTableBits && (int64_t{1} << bits) < int64_t{2} * count)
		++bits;
	return bits;
}

CTexture* CTexDict::LoadTexture(const char* file, bool imagesFolder)
{
	std::unique_ptr<CTexture> texture = CreateTexture(file, imagesFolder);
	if (texture == nullptr)
		return nullptr;
	// Without the keep flag the texture goes at the next Flush, even a partial one.
	texture->SetKeep(false);
	return AddTexture(std::move(texture));
}

// Takes ownership and is the shared last step of the load, clone and create methods; a null from
// any of them passes through as null.
CTexture* CTexDict::AddTexture(std::unique_ptr<CTexture> texture)
{
	if (texture == nullptr)
		return nullptr;
	CTexture* added = texture.get();
	// The name is the key from this moment. A texture renamed later would stay under its old name,
	// and RemoveTexture, which looks under the current one, would miss it.
	m_table.emplace(added->GetName(), added);
	// Kept by address, so that DeleteOwned can tell owned textures from those that are only listed
	// in the table.
	m_owned.emplace(added, std::move(texture));
	TextureAdded(*added);
	return added;
}

CTexture* CTexDict::AddImageTexture(std::span<const uint8_t> image, uint32_t name, bool keep)
{
	std::unique_ptr<CTexture> texture = CreateFromRecord(image);
	if (texture == nullptr)
		return nullptr;
	// The name has to be set before AddTexture, which files the texture under it.
	texture->SetName(name);
	texture->SetKeep(keep);
	return AddTexture(std::move(texture));
}

CTexture* CTexDict::AddClone(uint32_t name, const CTexture& texture) { return AddTexture(CloneTexture(name, texture)); }

// Null only when the cloning itself fails. If the edit copy or the overlay cannot be made, the
// clone is still added, without the overlay.
CTexture* CTexDict::AddCloneWithOverlay(uint32_t name, const CTexture& texture, CTexture& other)
{
	std::unique_ptr<CTexture> clone = CloneTexture(name, texture);
	if (clone == nullptr)
		return nullptr;
	if (clone->MakeEditCopy() && clone->OverlayFrom(other))
		clone->StoreEditCopy();
	clone->FreeEditCopy();
	return AddTexture(std::move(clone));
}

CTexture* CTexDict::AddEmpty(uint32_t name, uint32_t width, uint32_t height, uint32_t format, bool keep)
{
	std::unique_ptr<CTexture> texture = CreateEmpty(width, height, format);
	if (texture == nullptr)
		return nullptr;
	texture->SetName(name);
	texture->SetKeep(keep);
	// The record carries a name of its own, which has to match the texture's.
	if (VynXenon::sTexture* record = texture->GetRecord())
		record->name = name;
	return AddTexture(std::move(texture));
}

// Lists the texture without owning it: removing or flushing it later clears the table entry but
// does not destroy it.
void CTexDict::InsertImageTexture(CTexture& texture) { m_table.emplace(texture.GetName(), &texture); }

CTexture* CTexDict::FindTexture(uint32_t checksum) const
{
	const auto found = m_table.find(checksum);
	return found != m_table.end() ? found->second : nullptr;
}

// When the name itself is not found, its last four characters are replaced and the search runs
// again: "wall.png" is retried as "wall_auto32m0.png".
CTexture* CTexDict::FindTextureByName(std::string_view name) const
{
	if (CTexture* texture = TexDictDetail::FindByChecksum(*this, Crc::NameChecksum(name)))
		return texture;
	// A name this short has nothing left once the extension is cut off.
	if (name.size() <= 4)
		return nullptr;
	const std::string retry = std::string(name.substr(0, name.size() - 4)) + "_auto32m0.png";
	return TexDictDetail::FindByChecksum(*this, Crc::NameChecksum(retry));
}

// Matches by address among the entries of the same name, so another texture sharing the name
// stays. After true, a pointer to an owned texture is no longer valid.
bool CTexDict::RemoveTexture(CTexture* texture)
{
	if (texture == nullptr)
		return false;
	auto [first, last] = m_table.equal_range(texture->GetName());
	for (auto entry = first; entry != last; ++entry)
	{
		if (entry->second == texture)
		{
			m_table.erase(entry);
			DeleteOwned(texture);
			return true;
		}
	}
	return false;
}

// The texture object stays the same, so its table entry and pointers held elsewhere remain valid;
// only what it shows changes.
bool CTexDict::ReplaceTextureFromFile(std::string_view name, const char* file)
{
	CTexture* texture = FindTextureByName(name);
	if (texture == nullptr)
		return false;
	std::unique_ptr<CTexture> loaded = CreateTexture(file, true);
	if (loaded == nullptr || loaded->GetRecord() == nullptr)
		return false;
	// The old texture takes a reference of its own; the new shell's goes with it.
	return texture->ReplaceTexture(loaded->GetRecord()->texture);
}

bool CTexDict::ApplyToTexture(std::string_view name, Host::TextureHandle texture, uint32_t value)
{
	CTexture* found = FindTextureByName(name);
	return found != nullptr && found->ReplaceTextureWithValue(texture, value);
}

// With all false, textures flagged to be kept stay in the table.
void CTexDict::Flush(bool all)
{
	for (auto entry = m_table.begin(); entry != m_table.end();)
	{
		CTexture* texture = entry->second;
		if (!all && (texture->GetFlags() & CTexture::kFlagKeep) != 0)
		{
			++entry;
			continue;
		}
		// The entry goes before the texture does, so the table does not point at a destroyed
		// object; erase returns the next entry to visit.
		entry = m_table.erase(entry);
		DeleteOwned(texture);
	}
}

void CTexDict::DeleteOwned(CTexture* texture)
{
	const auto owned = m_owned.find(texture);
	// A texture from the image ends here without a notice; CXboxTexDict's destructor sends it.
	if (owned == m_owned.end())
		return;
	// The notice goes out while the texture still exists, so the receiver can look at it.
	TextureGoing(*texture);
	m_owned.erase(owned);
}

// Only counts down, stopping at zero; true tells the caller that no reference is left, and the
// dictionary is not destroyed here.
bool CTexDict::Release()
{
	if (m_refCount > 0)
		--m_refCount;
	return m_refCount == 0;
}

CXboxTexDict::CXboxTexDict(uint32_t name, const STextureServices& services) : CTexDict(name), m_services(services) {}

CXboxTexDict::~CXboxTexDict()
{
	// Flushed here and not left to the base destructor, because by then calls no longer reach this
	// class's TextureGoing.
	Flush(true);
	// The textures in the image go with it, in the table or flushed out of it earlier.
	for (const std::unique_ptr<CXboxTexture>& texture : m_imageTextures)
		TextureGoing(*texture);
	// The handles that TakeImage created belong to the records and are released after the notices.
	// A refused record may have no handle.
	for (VynXenon::sTexture& record : m_records)
	{
		if (record.texture)
			m_services.device.Release(record.texture);
		record.texture = {};
	}
}

void CXboxTexDict::TextureGoing(const CTexture& texture)
{
	if (m_services.watch != nullptr)
		m_services.watch->TextureGoing(texture);
}

// The image bytes stay with the caller, whereas CreateFromFile moves them into the dictionary.
std::unique_ptr<CXboxTexDict> CXboxTexDict::CreateFromImage(const STextureServices& services, uint32_t name,
                                                            std::span<const uint8_t> image, std::string* error)
{
	auto dictionary = std::make_unique<CXboxTexDict>(name, services);
	if (!dictionary->TakeImage(image, error))
		return nullptr;
	dictionary->m_memorySize = image.size();
	return dictionary;
}

std::unique_ptr<CXboxTexDict> CXboxTexDict::CreateFromFile(const STextureServices& services, const char* file,
                                                           std::string* error)
{
	std::vector<uint8_t> bytes;
	if (!services.files.ReadWhole(file, bytes))
	{
		if (error != nullptr)
			*error = std::string(file) + ": cannot be read";
		return nullptr;
	}
	auto dictionary = std::make_unique<CXboxTexDict>(Crc::NameChecksum(file), services);
	// Moved into the member before decoding, so that the records are read from bytes that last as
	// long as the dictionary.
	dictionary->m_ownedImage = std::move(bytes);
	if (!dictionary->TakeImage(dictionary->m_ownedImage, error))
	{
		// TakeImage has already written the reason, and the file name is put in front of it.
		if (error != nullptr)
			*error = std::string(file) + ": " + *error;
		return nullptr;
	}
	dictionary->m_flags |= kFlagOwnsImage;
	dictionary->m_memorySize = dictionary->m_ownedImage.size();
	return dictionary;
}

// False means that the image as a whole could not be read. A single texture that cannot be created
// is counted, logged and left out, and the dictionary still succeeds.
bool CXboxTexDict::TakeImage(std::span<const uint8_t> image, std::string* error)
{
	STexDictImage read;
	Core::SImageError imageError;
	if (!ReadTexDictImage(image, read, imageError))
	{
		if (error != nullptr)
			*error = imageError.Describe();
		return false;
	}
	m_tableBits = read.tableBits;
	// The records move to their final place first, since the textures below are set up from these
	// elements.
	m_records = std::move(read.records);
	m_imageTextures.reserve(m_records.size());
	// Records may share image data, so each one's bytes are counted: a dictionary creates at most
	// kTexDictGrowth times its image in textures.
	size_t budget = kTexDictGrowth * image.size();
	for (VynXenon::sTexture& record : m_records)
	{
		// All records draw on the same budget. After the loop m_lastResult describes the last
		// record only, so m_refused is what tells of earlier failures.
		m_lastResult = record.CreateFromFileData(m_services.device, &budget);
		if (m_lastResult != VynXenon::ETextureResult::Ok)
		{
			++m_refused;
			Core::LogOnce(Core::LogChannel::Plain, "texture dictionary: texture refused", Core::LogLevel::Warning,
			              "Textures: texture %08x of dictionary %08x left out: %s", record.name, m_name,
			              VynXenon::DescribeTextureResult(m_lastResult));
			continue;
		}
		auto texture = std::make_unique<CXboxTexture>(m_services.device, &m_services.files, m_services.suffix);
		// The record is attached before the insertion because the table reads the texture's name.
		texture->SetImageRecord(record);
		InsertImageTexture(*texture);
		m_imageTextures.push_back(std::move(texture));
	}
	return true;
}

std::unique_ptr<CTexture> CXboxTexDict::CreateTexture(const char* file, bool imagesFolder)
{
	auto texture = std::make_unique<CXboxTexture>(m_services.device, &m_services.files, m_services.suffix);
	if (!texture->LoadFromFile(file, imagesFolder))
		return nullptr;
	return texture;
}

std::unique_ptr<CTexture> CXboxTexDict::CloneTexture(uint32_t name, const CTexture& texture)
{
	// Only a texture of this platform's class can be cloned; any other kind gives null, which
	// AddClone passes on.
	const auto* platform = dynamic_cast<const CXboxTexture*>(&texture);
	if (platform == nullptr)
		return nullptr;
	std::unique_ptr<CXboxTexture> clone = platform->Clone();
	if (clone == nullptr)
		return nullptr;
	// The clone is renamed in both places, the texture and its record.
	clone->SetName(name);
	clone->GetRecord()->name = name;
	return clone;
}

std::unique_ptr<CTexture> CXboxTexDict::CreateFromRecord(std::span<const uint8_t> image)
{
	auto texture = std::make_unique<CXboxTexture>(m_services.device, &m_services.files, m_services.suffix);
	if (!texture->InitFromRecord(image))
		return nullptr;
	return texture;
}

std::unique_ptr<CTexture> CXboxTexDict::CreateEmpty(uint32_t width, uint32_t height, uint32_t format)
{
	auto texture = std::make_unique<CXboxTexture>(m_services.device, &m_services.files, m_services.suffix);
	if (!texture->Create(width, height, format))
		return nullptr;
	return texture;
}

} // namespace Vyn
