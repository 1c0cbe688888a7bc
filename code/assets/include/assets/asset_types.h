// The asset types: thin adapters that turn a block of loaded data into the run-time object of the subsystem that
// owns that kind of data (asset_services.h) and hand the object back when the asset dies.
//
// The script, node-array, checksum-table, gap, rail-node, navigation-mesh and compressed-font types work on
// their own; the others need their owner's interface, and with a null owner (null_services.h) their loads fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "assets/asset_parse.h"
#include "core/crc.h"

namespace Script
{
class CArray;
}

namespace Ass
{

// Option flags read from a load's extra parameter structure.
namespace LoadFlag
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kImagesFolder = 0xCAE27061;
inline constexpr uint32_t kSceneTexDict = "tex_dict"_crc;
inline constexpr uint32_t kSceneOptionA = 0x9E6EA452;
inline constexpr uint32_t kSceneIsSky = "is_sky"_crc;
inline constexpr uint32_t kSceneIsDictionary = "is_dictionary"_crc;
inline constexpr uint32_t kIsNet = "is_net"_crc;
inline constexpr uint32_t kTexDictD = 0xE6237329;
inline constexpr uint32_t kTexDictE = 0x6875B9C0;
inline constexpr uint32_t kTexDictF = 0x86B52462;
inline constexpr uint32_t kCollisionScene = "scene"_crc;
inline constexpr uint32_t kFontG = 0x277AC113;
inline constexpr uint32_t kFontH = 0xA61F1B6F;
} // namespace LoadFlag

// The global texture dictionary every scene and skin list ends with.
inline constexpr uint32_t kGlobalTexDict = 0x144B04AD;
// Room of a texture-dictionary list, the terminating null included.
inline constexpr int kTexDictListCapacity = 20;

// Assets whose objects the renderer may still read for a frame after they die: they stamp the present count.
class CRenderThreadAsset : public CAsset
{
public:
	void MarkDead() override;
	uint64_t GetPresentStamp() const { return m_presentStamp; }

private:
	uint64_t m_presentStamp = 0;
};

class CImageAsset final : public CRenderThreadAsset
{
public:
	int GetType() const override { return AssetType::kImage; }
	const char* GetTypeName() const override { return "Image"; }
	int LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra) override;
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 20; }

	// "images/<name>.img.xen" with the images folder ("../x" becomes "x.img.xen"), else "<name>.img.xen".
	static std::string BuildFileName(const char* name, bool imagesFolder);
};

class CSceneAsset final : public CRenderThreadAsset
{
public:
	int GetType() const override { return AssetType::kScene; }
	const char* GetTypeName() const override { return "Scene"; }
	int LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra) override;
	int Unload() override;
	void MarkDead() override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 24; }

	uint32_t GetSceneName() const { return m_sceneName; }
	// "levels\<name>\<name>[_net].scn.xen".
	static std::string BuildFileName(const char* name, bool isNet);

private:
	uint32_t m_sceneName = 0;
	bool m_fromFile = false;
};

class CTexDictAsset final : public CRenderThreadAsset
{
public:
	int GetType() const override { return AssetType::kTexDict; }
	const char* GetTypeName() const override { return "TexDict"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 20; }
};

class CHavokCollAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kCollision; }
	const char* GetTypeName() const override { return "HavokColl"; }
	int LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra) override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 24; }

	// "levels\<name>\<name>[_net].hkc.xen".
	static std::string BuildFileName(const char* name, bool isNet);
};

class CAnimAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kAnimation; }
	const char* GetTypeName() const override { return "Animation"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
};

class CSkeletonAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kSkeleton; }
	const char* GetTypeName() const override { return "Skeleton"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
};

class CSkinAsset final : public CRenderThreadAsset
{
public:
	int GetType() const override { return AssetType::kSkin; }
	const char* GetTypeName() const override { return "Skin"; }
	int LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra) override;
	int Unload() override;
	void MarkDead() override;
	bool Link(void* data, uint32_t size) override;

	// The name without ".skin"/".mdl", lower-cased, then ".skin.xen" when it held ".skin", else ".mdl.xen".
	static std::string BuildFileName(const char* name);
};

class CHavokRagdollAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kRagdoll; }
	const char* GetTypeName() const override { return "HavokRagdoll"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
};

class CNodeArrayAsset final : public CAsset
{
public:
	explicit CNodeArrayAsset(bool level) : m_level(level) {}
	int GetType() const override { return m_level ? AssetType::kLevelNodeArray : AssetType::kNodeArray; }
	const char* GetTypeName() const override { return "Node Array"; }
	bool NeedsAlignedData() const override { return false; }
	int Unload() override;
	void MarkDead() override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 24; }

	bool IsLevel() const { return m_level; }
	uint32_t GetNodeArrayName() const { return m_nodeArrayName; }
	Script::CArray* GetNodeArray() const { return m_nodeArray; }

private:
	uint32_t m_nodeArrayName = 0;
	Script::CArray* m_nodeArray = nullptr;
	bool m_level = false;
	bool m_registered = false;
};

class CScriptAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kScript; }
	const char* GetTypeName() const override { return "Script"; }
	bool NeedsAlignedData() const override { return false; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
};

class CRailNodeAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kRailNode; }
	const char* GetTypeName() const override { return "RailNode"; }
	bool NeedsAlignedData() const override { return false; }
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	bool IsLevel() const { return m_level; }

private:
	bool m_level = false;
};

class CGapAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kGap; }
	const char* GetTypeName() const override { return "Gap"; }
	bool NeedsAlignedData() const override { return false; }
	bool Link(void* data, uint32_t size) override;
};

class CNavMeshAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kNavMesh; }
	const char* GetTypeName() const override { return "NavMesh"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
};

class CFontAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kFont; }
	const char* GetTypeName() const override { return "Font"; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 24; }
};

class CCompressedFontAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kCompressedFont; }
	const char* GetTypeName() const override { return "Compressed Font"; }
	bool NeedsAlignedData() const override { return false; }
	bool Link(void* data, uint32_t size) override;
	void PrepareLoad(SLoadContext* context, const Script::CStruct* extra) override;
	int GetLoadContextSize() const override { return 24; }

	uint32_t GetUnpackedSize() const { return m_unpackedSize; }
	// Decodes the stored stream into `destination` (at most `capacity` bytes; a font whose unpacked size exceeds
	// it is refused), then makes the font from it through the font owner, named by the asset. The caller owns
	// the font. Null when refused, when the stream does not decode to the unpacked size or without a font owner.
	void* Decompress(void* destination, size_t capacity);

private:
	SFontLoadOptions m_options;
	const uint8_t* m_stream = nullptr;
	size_t m_streamLength = 0;
	uint32_t m_unpackedSize = 0;
};

class CSoundAsset final : public CAsset
{
public:
	int GetType() const override { return AssetType::kSound; }
	const char* GetTypeName() const override { return "Sound"; }
	int LoadFromBuffer(void* data, uint32_t size, SLoadContext* context, const Script::CStruct* extra) override;
	int Unload() override;
	void MarkDead() override;
	bool CanDestroy() const override;
	bool Link(void* data, uint32_t size) override;
};

// The checksum list a checksum-table asset keeps as its data.
class CCrcTable
{
public:
	explicit CCrcTable(std::vector<uint32_t> checksums) : m_checksums(std::move(checksums)) {}
	const std::vector<uint32_t>& GetChecksums() const { return m_checksums; }

private:
	std::vector<uint32_t> m_checksums;
};

class CCrcTableAsset final : public CAsset
{
public:
	~CCrcTableAsset() override;
	int GetType() const override { return AssetType::kCrcTable; }
	const char* GetTypeName() const override { return "Table"; }
	bool NeedsAlignedData() const override { return false; }
	int Unload() override;
	bool Link(void* data, uint32_t size) override;

	const CCrcTable* GetTable() const { return static_cast<const CCrcTable*>(GetData()); }
};

// The texture-dictionary list of a scene or skin: the dependency's dictionary, the dictionaries its checksum
// table names, the global dictionary, a terminating null; at most kTexDictListCapacity entries (extra
// checksum-table entries are dropped with a message). Entries may be null.
std::vector<void*> BuildTexDictList(CAsset& asset);

} // namespace Ass
