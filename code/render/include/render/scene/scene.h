// Vyn::CScene and Vyn::CXboxScene: a loaded venue or sky. A scene is a table of named sectors
// (render/scene/sector.h) with the bookkeeping that switches them on and off, adds and removes them at run time
// (deferred while a sector is in use) and reports metrics. CXboxScene is a scene loaded from a scene image
// (render/scene/scene_file.h): ParseScene reads the image, builds every sector, geometry and mesh in the scene's own
// memory (the image is kept, never patched) and makes the scene's mesh list.
//
// Ownership: the scene owns its sectors (each owns its geometry), its meshes, its material section and the image.
// Removing a sector deletes it unless it is in use (kSectorInUse): then it is marked and goes at the next commit.
// A refused image makes no scene; the error says what was wrong and where.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/math.h"
#include "render/core/frame_services.h"
#include "render/platform/material.h"
#include "render/platform/mesh.h"
#include "render/platform/scene_draw.h"
#include "render/platform/tex_dict.h"
#include "render/scene/geom.h"
#include "render/scene/scene_file.h"
#include "render/scene/sector.h"
#include "render/scene/sector_collision_tables.h"

namespace Script
{
class CChecksumNameTable;
class CStruct;
} // namespace Script

namespace Vyn
{

class CTexDict;

// Scene flags.
inline constexpr uint32_t kSceneSky = 0x2;
inline constexpr uint32_t kSceneCollisionBusy = 0x4;
inline constexpr uint32_t kSceneChangesPending = 0x8;
inline constexpr uint32_t kSceneToggledIn = 0x10;
inline constexpr uint32_t kSceneBuiltEmpty = 0x20;
inline constexpr uint32_t kSceneSecondOption = 0x40;
inline constexpr uint32_t kScenePermanent = 0x100;
inline constexpr uint32_t kSceneInLibrary = 0x200;

// Add states of a scene.
enum class ESceneAddState : uint32_t
{
	None = 0,
	OnRequested = 1,
	On = 2,
	OffRequested = 3,
	Off = 4,
};

// What GetMetrics adds up over a scene's sectors.
struct SSceneMetrics
{
	uint32_t sectors = 0;
	uint32_t verts = 0;
	uint32_t polys = 0;
	// The memory sizes of the scenes' texture dictionaries (those still there).
	uint32_t textureMemory = 0;
	SGeomBox box;
	// The text of the last scene's identifier that the checksum-name table knows; empty when none did.
	std::string fileName;
	// The three integers a metrics structure carries through unread (kSceneMetricsCarried), when it held them.
	std::array<std::optional<int32_t>, 3> carried;
};

// The keys of the integers a scene metrics structure carries through.
inline constexpr std::array<uint32_t, 3> kSceneMetricsCarried = {0x1e3061eeu, 0x78cad2e8u, 0xa059ffd5u};

// What a scene metrics structure holds already ("filename", "sectors", "Verts", "polys", "texturememory",
// "boundingboxmin", "boundingboxmax" and the carried integers): the scenes' GetMetrics add to it.
SSceneMetrics ReadSceneMetrics(const Script::CStruct& structure);
// Writes them back: the file name when known, the texture memory when there are sectors or texture memory, the
// counts and the box when there are sectors, and the carried integers it held.
void WriteSceneMetrics(Script::CStruct& structure, const SSceneMetrics& metrics);

class CScene
{
public:
	// Both boxes empty, a sector table of 2^tableBits buckets (none for 0), flags 0, add state none.
	explicit CScene(uint32_t tableBits);
	CScene(const CScene&) = delete;
	CScene& operator=(const CScene&) = delete;
	virtual ~CScene();

	virtual void Register() {}
	virtual bool IsPlatformScene() const { return false; }
	virtual bool RefreshSectors() { return false; }
	// A new empty sector of this scene's kind; null for the base scene.
	virtual std::unique_ptr<CSector> CreateSector() { return nullptr; }
	virtual void GetColor(uint8_t out[4]) const;
	virtual void ApplyActive(bool) {}
	virtual uint8_t GetImageWord() const { return 0; }

	uint32_t GetTableBits() const { return m_tableBits; }
	uint32_t GetIdentifier() const { return m_identifier; }
	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	uint32_t GetFlags() const { return m_flags; }
	void SetFlags(uint32_t bits) { m_flags |= bits; }
	void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
	ESceneAddState GetAddState() const { return m_addState; }

	// The first sector of that name; null when absent.
	CSector* GetSector(uint32_t name) const;
	// Takes the sector into the table under its name; the sector it returns.
	CSector* AddSector(std::unique_ptr<CSector> sector);
	// Clones the sector named `source` into `target` (this scene when null) under `newName` (a fresh name from
	// `freshName` when 0) and adds it there; with `pending` the target gets kSceneChangesPending. The clone's name,
	// or 0 when the source is missing or makes no clone.
	uint32_t CloneSector(uint32_t source, CScene* target, bool pending, uint32_t newName, uint32_t freshName);
	// A copy of `sector` for this scene (its record, and its geometry's meshes copied into this scene); null when
	// this kind of scene makes none.
	virtual std::unique_ptr<CSector> CloneForScene(const CSector& sector)
	{
		(void)sector;
		return nullptr;
	}
	// A sector in use is only marked (kSectorRemovePending, and the scene kSceneChangesPending) and stays; any other
	// is taken out of the table and deleted. True when deleted.
	bool RemoveSector(CSector* sector);
	bool RemoveSector(uint32_t name);
	// Runs the deferred adds and removes: pending adds become in use, sectors marked for removal are deleted,
	// sectors of `keep` lose kSectorToggledOut; the scene's pending flag is cleared.
	void CommitSectorChanges(std::span<CSector* const> keep);
	void CommitIfPending();
	// Switches on or off every sector whose box overlaps the box (touching counts).
	void ActivateSectorsInBox(const SGeomBox& box, bool active);
	void SetBounds(const SGeomBox& bounds) { m_bounds[1] = bounds; }
	// Collision-piece table 0 or 1 (render/scene/sector_collision_tables.h), filled with the scene's collision; empty
	// for any other index and before the collision is in.
	std::span<SCollisionPieceRecord> GetCollisionPieces(int table)
	{
		return table >= 0 && table < kCollisionPieceTables ? std::span<SCollisionPieceRecord>(m_pieces[table])
		                                                   : std::span<SCollisionPieceRecord>();
	}
	void SetCollisionPieces(int table, std::vector<SCollisionPieceRecord> records)
	{
		if (table >= 0 && table < kCollisionPieceTables)
			m_pieces[table] = std::move(records);
	}
	const SGeomBox& GetBounds(int which) const { return m_bounds[which & 1]; }
	// Moves the add state (true: 4 or 0 -> 1, then 2 -> 3; false: 3 -> 2, then 1 -> 4) and applies it.
	void SetActive(bool active);
	void Register(uint32_t identifier);
	// The texture dictionary the scene was loaded with (the first of its list); someone else owns it, so the scene
	// only watches it and answers null once it was deleted.
	void SetTexDict(CTexDict* dictionary)
	{
		m_texDictRef = dictionary != nullptr ? dictionary->GetRef() : CTexDictRef();
	}
	CTexDict* GetTexDict() const { return m_texDictRef.Get(); }
	// The sectors' counts and box added to `metrics`; the file name is the text `names` knows for the identifier
	// (none without the table); the texture memory adds the size of the scene's dictionary while it is there.
	void GetMetrics(SSceneMetrics& metrics, const Script::CChecksumNameTable* names = nullptr) const;
	// Every sector, in table order.
	std::vector<CSector*> GetSectors() const;

	// The add-scene toggle swaps two sets of sectors: those of the removed list (held in the table until the toggle
	// takes them out) and those of the added list (kept out of the table until the toggle puts them in).
	// Puts the sector of that name onto the removed list; false when the table does not hold it or it is listed.
	bool AddToRemovedList(uint32_t name);
	// Keeps the sector out of the table on the added list; the sector it returns (null for none).
	CSector* AddToAddedList(std::unique_ptr<CSector> sector);
	std::span<CSector* const> GetRemovedList() const { return m_removedList; }
	std::span<CSector* const> GetAddedList() const { return m_addedList; }
	// Nothing when the added list is empty. Otherwise flips kSceneToggledIn: when it becomes set the removed list's
	// sectors go out and the added list's come in, when it clears the reverse. Outgoing sectors are marked
	// kSectorToggledOut, taken out of the table and switched off; incoming ones are marked kSectorAddPending, put
	// into the table and switched on; then the changes are committed. The new state of kSceneToggledIn.
	bool ToggleAddScenes();
	// Before unloading: undoes the add-scene toggle when it is in, and clears kSceneToggledIn.
	void PrepareUnload();

protected:
	// Called for every sector put into the table (loaded, cloned, added at run time, toggled in).
	virtual void SectorAdded(CSector& sector) { (void)sector; }
	// Deletes every sector (a derived scene does so before its own members go).
	void DestroySectors();
	// Takes the sector out of the table without deleting it; null when the table does not hold it.
	std::unique_ptr<CSector> TakeSector(CSector* sector);
	// Drops a sector about to be deleted from both toggle lists.
	void ForgetListed(const CSector* sector);

	uint32_t m_identifier = 0;
	uint32_t m_name = 0;
	uint32_t m_flags = 0;
	SGeomBox m_bounds[2];
	std::vector<SCollisionPieceRecord> m_pieces[kCollisionPieceTables];
	uint32_t m_tableBits = 0;
	std::vector<std::vector<std::unique_ptr<CSector>>> m_buckets;
	ESceneAddState m_addState = ESceneAddState::None;
	std::vector<CSector*> m_removedList;
	std::vector<CSector*> m_addedList;
	// The listed sectors that are out of the table now: the toggle's outgoing set.
	std::vector<std::unique_ptr<CSector>> m_outOfTable;
	CTexDictRef m_texDictRef;
};

// What a scene image is parsed with.
struct SSceneParse
{
	std::span<CTexDict* const> dictionaries; // searched for the materials' textures
	bool sky = false;
	bool secondOption = false;
	uint32_t defaultLightGroup = 0;
};

struct SSceneServices
{
	VynXenon::SMeshServices mesh;
	VynXenon::CVertexFormats& formats;
	VynXenon::IMaterialEffects& effects;
	// The frame duration the geometries' statistics report (0 without it).
	const IFrameDuration* frameDuration = nullptr;
};

// A loaded scene is also what the scene drawing helpers see (VynXenon::ISceneDrawScene): its flag word (kSceneSky,
// 0x02, is the helpers' kSceneKeepInBvs: a sky scene is registered again every frame until it is in the BVS), its BVS
// state, the registration of its geometry, and a platform record for the filtered draw: the image flags
// (kSceneImageOff is the helpers' kSceneRecordSkip) and the geometry of every sector in the table. Its meshes are
// listed for drawing by the scene lists (scene_lists.h), and it holds no render instances to submit.
class CXboxScene final : public CScene, public VynXenon::ISceneDrawScene
{
public:
	CXboxScene(uint32_t tableBits, const SSceneServices& services, uint32_t defaultLightGroup);
	~CXboxScene() override;

	bool IsPlatformScene() const override { return true; }
	bool RefreshSectors() override { return true; }
	std::unique_ptr<CSector> CreateSector() override;
	void ApplyActive(bool active) override;
	uint8_t GetImageWord() const override;
	// Without ready mesh lists in the image: every geometry's meshes, sorted by material sort key.
	void Register() override;
	using CScene::Register;
	std::unique_ptr<CSector> CloneForScene(const CSector& sector) override;

protected:
	void SectorAdded(CSector& sector) override;

public:
	// The scene's mesh list (drawn meshes, sorted) and the image's second list (entries may be null).
	std::span<VynXenon::sMesh* const> GetMeshList() const { return m_meshList; }
	std::span<VynXenon::sMesh* const> GetSecondList() const { return m_secondList; }
	std::span<const std::unique_ptr<VynXenon::sMesh>> GetMeshes() const { return m_meshes; }
	// Takes meshes made for this scene (clones of other sectors' meshes) into its keeping.
	void AdoptMeshes(std::vector<std::unique_ptr<VynXenon::sMesh>> meshes);
	// The y of the stage mesh's centre, recorded by the stage geometry (SetMeshKind); 0 before.
	float GetStageHeight() const { return m_stageHeight; }
	void SetStageHeight(float height) { m_stageHeight = height; }
	uint32_t GetDefaultLightGroup() const { return m_defaultLightGroup; }
	// Takes the meshes out of the mesh list (compared by pointer).
	void RemoveFromMeshList(std::span<VynXenon::sMesh* const> meshes);
	void AddToMeshList(std::span<VynXenon::sMesh* const> meshes);
	bool IsImageOn() const { return (m_imageFlags & VynXenon::kSceneImageOff) == 0; }
	uint32_t GetImageFlags() const { return m_imageFlags; }
	const VynXenon::CMaterialSection& GetMaterials() const { return *m_materials; }
	const VynXenon::SStoredTexDict& GetEmbeddedTexDict() const { return m_texDict; }
	const Mth::Vector& GetBoundingSphere() const { return m_sphere; }
	const VynXenon::SMeshServices& GetMeshServices() const { return m_services.mesh; }
	// The last measured frame duration in microseconds (0 without a frame controller).
	uint32_t GetFrameMicroseconds() const
	{
		return m_services.frameDuration != nullptr ? m_services.frameDuration->GetLastFrameMicroseconds() : 0;
	}

	// The BVS the scene's geometries register in (none: nothing is registered, nothing culled).
	void SetBvs(ISceneGeomBvs* bvs) { m_bvs = bvs; }
	ISceneGeomBvs* GetBvs() const { return m_bvs; }
	bool AreGeomsInBvs() const { return m_geomsInBvs; }
	// Registers every switched-on geometry with meshes of the table's sectors (sectors added later, or switched on
	// later, register themselves); a scene waiting to be switched on is on from then. False without a BVS. The
	// frame's VynXenon::UpdateSceneBVS calls it for a scene waiting to be added.
	bool AddGeomsToBvs() override;
	// When the scene is on or waiting to be switched off: takes every geometry's node out of the BVS and leaves the
	// scene off. False (nothing changed) in another state.
	bool RemoveGeomsFromBvs() override;
	uint32_t GetSceneFlags() const override { return GetFlags(); }
	int32_t GetBvsState() const override { return m_bvsState; }
	void SetBvsState(int32_t state) override { m_bvsState = state; }
	// Made again at each call from the sectors in the table then (sectors come and go at run time, so the record is
	// good until the next call or the next sector change): table order, each geometry with its sector's flags.
	const VynXenon::sScenePlatformRecord* GetPlatformRecord() const override;

	// Parses `image` into a new scene; null, with the fault in `error`, for an image that is refused or whose
	// meshes cannot be built.
	static std::unique_ptr<CXboxScene> Parse(std::vector<uint8_t> image, const SSceneParse& parse,
	                                         const SSceneServices& services, Core::SImageError& error);
	// A scene built in memory, with no image: a 10-bit sector table, kSceneBuiltEmpty set, no sector, no material;
	// its image header is its own (kSceneImageHeaderApart). Sectors are added to it at run time.
	static std::unique_ptr<CXboxScene> CreateEmpty(const SSceneServices& services, uint32_t defaultLightGroup);

private:
	SSceneServices m_services;
	std::vector<uint8_t> m_image;
	std::unique_ptr<VynXenon::CMaterialSection> m_materials;
	VynXenon::SStoredTexDict m_texDict;
	std::vector<std::unique_ptr<VynXenon::sMesh>> m_meshes;
	std::vector<VynXenon::sMesh*> m_meshList;
	std::vector<VynXenon::sMesh*> m_secondList;
	bool m_hasMeshTable = false;
	uint32_t m_imageFlags = 0;
	uint32_t m_defaultLightGroup = 0;
	float m_stageHeight = 0.0f;
	Mth::Vector m_sphere;
	ISceneGeomBvs* m_bvs = nullptr;
	bool m_geomsInBvs = false;
	int32_t m_bvsState = VynXenon::kSceneBvsNone;
	mutable std::vector<VynXenon::sSceneGeomEntry> m_recordGeoms;
	mutable VynXenon::sScenePlatformRecord m_record;
};

} // namespace Vyn

namespace VynXenon
{

inline constexpr uint16_t kHiddenIndexBit = 0x8000;

// Rebuilds a 16-bit strip (restart marker 0x7FFF; bit 15 of an index ignored) without its degenerate triangles,
// keeping every other triangle's winding. Returns the new strip (empty when every triangle was degenerate).
std::vector<uint16_t> RestripIndices(std::span<const uint16_t> strip);

// One record of the triangle table: {flags, mesh index << 16 | first index, second << 16 | third, start}.
struct SHiddenTriangle
{
	uint32_t flags = 0;
	uint32_t meshAndFirst = 0;
	uint32_t secondAndThird = 0;
	uint32_t start = 0;
};

// Hides the triangles of every record whose flags share a bit with `mask` in the meshes of `meshes` (by index,
// records naming a mesh outside the list are skipped). Each mesh with hits gets a new index buffer without those
// triangles when its reserve allows; the old buffer is released. The number of meshes rewritten.
uint32_t HideTriangles(uint32_t mask, std::span<const SHiddenTriangle> records, std::span<sMesh* const> meshes,
                       Host::IGraphicsDevice& device);

} // namespace VynXenon
