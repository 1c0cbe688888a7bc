/*
 * Applies level geometry and occluder nodes to the sectors, meshes and collision pieces of the
 * loaded scenes. Parse configures a sector that already exists, hands a clone node to Create when
 * it starts created, and otherwise treats the name as one of collision pieces. Create shows
 * sectors or clones them from a master, and Destroy hides them without deleting them, so a later
 * Create can show the same sector again.
 */
#include "objects/level/level_geometry.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/level/collision_helpers.h"

namespace Obj
{

namespace
{

using namespace Crc::literals;

constexpr uint32_t GeometryName(const char* text) { return Crc::NameChecksum(text); }

constexpr uint32_t kTerrainIgnored = "normal"_crc;
constexpr uint32_t kTerrainWithLook = 0x51404A70;
constexpr uint32_t kLookFirst = 0x88E4D286;
constexpr uint32_t kLookColor = 0x5999FB1E;
constexpr uint32_t kLookAlpha = 0x27A4DBE7;
constexpr uint32_t kLookBlend = 0x257D1BDD;
constexpr uint32_t kLookLast = 0x1DF32087;

// Clamping comes before the cast because converting an out-of-range float to a byte is undefined.
// The fraction is dropped: 300 becomes 255 and 127.9 becomes 127.
uint8_t ClampByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

SSectorLook ReadLook(const Script::CStruct* node)
{
	SSectorLook look;
	look.blendMode = GeometryName("blend");
	node->GetFloat(kLookFirst, &look.first);
	Mth::Vector color;
	if (node->GetVector(kLookColor, &color))
	{
		look.color[0] = ClampByte(color[0]);
		look.color[1] = ClampByte(color[1]);
		look.color[2] = ClampByte(color[2]);
	}
	// This 255 is not a default for the look: without the key, color[3] keeps the value
	// SSectorLook starts with.
	int32_t alpha = 255;
	if (node->GetInteger(kLookAlpha, &alpha))
		look.color[3] = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
	node->GetChecksum(kLookBlend, &look.blendMode);
	node->GetFloat(kLookLast, &look.last);
	return look;
}

uint32_t LightGroupOf(const Script::CStruct* node, const ILevelScenes& scenes)
{
	uint32_t group = scenes.DefaultLightGroup();
	node->GetChecksum(GeometryName("LightGroup"), &group);
	return group;
}

// Visibility and collision switch together, so a hidden sector does not stay solid.
void Show(ILevelSector& sector, bool show)
{
	sector.SetActive(show);
	sector.SetHasCollision(show);
}

// Only reports the missing scenes; callers must still test the result for null.
ILevelScenes* ScenesOrSay(ILevelScenes* given, const char* operation)
{
	if (given == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, operation,
		                     "no scenes are loaded");
	return given;
}

} // namespace

ILevelScenes* CLevelGeometryNodeInterface::Scenes(const char* operation) const
{
	return ScenesOrSay(m_scenes, operation);
}

void CLevelGeometryNodeInterface::MakeGeometryObject(uint32_t name) const
{
	CCompositeObjectManager* manager = m_objects;
	const Script::CArray* components = Script::GetArray(kGeometryObjectComponents);
	if (manager == nullptr || components == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "geometry object %08X not made: %s", name,
		          manager == nullptr ? "there is no composite-object manager" : "its component array is missing");
		return;
	}
	// The name goes in twice, as the object's own name and as its node name. The final true asks
	// for finalizing at once, since no components are added afterwards.
	Script::CStruct params;
	params.AddChecksum(GeometryName("name"), name);
	params.AddChecksum(kNodeNameParam, name);
	manager->CreateCompositeObject(components, &params, true);
}

void CLevelGeometryNodeInterface::SetUp(ILevelScenes& scenes, ILevelSector& sector, Script::CStruct* node,
                                        const NodeAr::CNodeInfo& info)
{
	if (node->ContainsFlag(GeometryName("GeometryObject")))
		MakeGeometryObject(info.name);
	Show(sector, info.createdAtStart);
	// For an occluder that does not start created, hiding the sector is not enough: the mesh of
	// the same name is switched off too.
	if (node->ContainsFlag(GeometryName("Occluder")))
	{
		sector.SetOccluder(true);
		if (!info.createdAtStart)
			scenes.SetMeshActive(info.name, false);
	}
	// The "normal" and "Stage" terrains leave the sector's terrain alone here; Create is the one
	// that applies "Stage". The look is read for a single terrain value only.
	uint32_t terrain = 0;
	if (node->GetChecksum(kSectorTerrainKey, &terrain) && terrain != kTerrainIgnored &&
	    terrain != GeometryName("Stage"))
	{
		sector.SetTerrain(terrain);
		if (terrain == kTerrainWithLook)
			sector.SetLook(ReadLook(node));
	}
	sector.SetLightGroup(LightGroupOf(node, scenes));
}

void CLevelGeometryNodeInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t)
{
	ILevelScenes* scenes = Scenes("LevelGeometry Parse");
	if (scenes == nullptr || node == nullptr)
		return;
	if (ILevelSector* sector = scenes->GetSector(info.name))
	{
		SetUp(*scenes, *sector, node, info);
		return;
	}
	// A clone has no sector until Create makes it from its master.
	if (info.masterName != 0)
	{
		if (info.createdAtStart)
			Create(node, info);
		return;
	}
	// With neither sector nor master, the name can still belong to collision pieces, whose in-use
	// bit then follows createdAtStart.
	SetCollisionPieceFlagsOfSector(*scenes, info.name, kCollisionPieceInUse, info.createdAtStart);
}

bool CLevelGeometryNodeInterface::Create(Script::CStruct* node, const NodeAr::CNodeInfo& info)
{
	ILevelScenes* scenes = Scenes("LevelGeometry Create");
	if (scenes == nullptr || node == nullptr)
		return false;
	const uint32_t master = info.masterName;
	// A clone node searches for its master, so the clone is made in each scene that holds the
	// master.
	const uint32_t sectorName = master != 0 ? master : info.name;
	uint32_t terrain = 0;
	const bool stage = node->GetChecksum(kSectorTerrainKey, &terrain) && terrain == GeometryName("Stage");
	bool found = false;
	for (int i = 0; i < scenes->SceneCount(); ++i)
	{
		ILevelScene* scene = scenes->GetScene(i);
		ILevelSector* sector = scene != nullptr ? scene->GetSector(sectorName) : nullptr;
		if (sector == nullptr)
			continue;
		found = true;
		if (master == 0)
		{
			Show(*sector, true);
			if (stage)
				sector->SetTerrain(terrain);
			continue;
		}
		// A clone left by an earlier Create is reused. Rotation and scale are applied only to a
		// new clone, while position, options and light group are applied again on each call.
		ILevelSector* clone = scene->GetSector(info.name);
		const bool isNew = clone == nullptr;
		if (isNew)
			clone = scene->CloneSector(*sector, info.name);
		if (clone == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "level geometry %08X: the scene could not clone its master %08X", info.name, master);
			continue;
		}
		// The master is deactivated in favour of its clone, but its collision setting is not
		// touched.
		sector->SetActive(false);
		Show(*clone, true);
		clone->SetLightGroup(LightGroupOf(node, *scenes));
		Mth::Vector value;
		if (isNew && node->GetVector(GeometryName("angles"), &value))
			clone->SetRotation(value);
		if (isNew && node->GetVector(GeometryName("scale"), &value))
			clone->SetScale(value);
		if (node->GetVector(GeometryName("pos"), &value))
			clone->SetPosition(value);
		int32_t options = 0;
		if (node->GetInteger(kSectorOptionsKey, &options))
		{
			// Each of the low four bits drives one option: a value of 5 (binary 0101) turns
			// options 0 and 2 on and 1 and 3 off. Without the key no option changes.
			for (int bit = 0; bit < 4; ++bit)
				clone->SetOption(bit, (options & (1 << bit)) != 0);
		}
		if (stage)
			clone->SetTerrain(terrain);
		// Kept last, after rotation, scale and position are set, so that the refresh works from
		// the final placement.
		clone->RefreshCollision();
	}
	if (found)
		return true;
	return SetCollisionPieceFlagsOfSector(*scenes, info.name, kCollisionPieceInUse, true);
}

bool CLevelGeometryNodeInterface::Destroy(Script::CStruct*, uint32_t name, uint32_t)
{
	ILevelScenes* scenes = Scenes("LevelGeometry Destroy");
	if (scenes == nullptr)
		return false;
	bool found = false;
	for (int i = 0; i < scenes->SceneCount(); ++i)
	{
		ILevelScene* scene = scenes->GetScene(i);
		if (ILevelSector* sector = scene != nullptr ? scene->GetSector(name) : nullptr)
		{
			Show(*sector, false);
			found = true;
		}
	}
	// Collision pieces are tried only when no scene has a sector of this name.
	if (!found)
		found = SetCollisionPieceFlagsOfSector(*scenes, name, kCollisionPieceInUse, false);
	// Runs whether or not anything was found, and has no effect on the result.
	scenes->SetMeshActive(name, false);
	return found;
}

bool COccluderNodeInterface::Create(Script::CStruct* node, const NodeAr::CNodeInfo&)
{
	ILevelScenes* scenes = ScenesOrSay(m_scenes, "Occluder Create");
	return scenes != nullptr && node != nullptr && scenes->AddOccluder(node);
}

bool COccluderNodeInterface::Destroy(Script::CStruct*, uint32_t name, uint32_t)
{
	ILevelScenes* scenes = ScenesOrSay(m_scenes, "Occluder Destroy");
	if (scenes == nullptr)
		return false;
	// The result tells only that scenes exist, not that a mesh had this name.
	scenes->SetMeshActive(name, false);
	return true;
}

} // namespace Obj
