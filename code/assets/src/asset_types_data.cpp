// The asset types whose data is script data or plain records: scripts, node arrays, rail nodes, gaps, navigation
// meshes and checksum tables.
#include <span>
#include <string>

#include "asset_type_steps.h"
#include "assets/ass_man.h"
#include "assets/asset_types.h"
#include "core/crc.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Ass
{

using namespace Crc::literals;

namespace
{

const SAssetServices* Services(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices() : nullptr;
}

// Null data gives an empty span whatever the size says, so the parsers report it as too short
// instead of reading it.
std::span<const uint8_t> Bytes(const void* data, uint32_t size)
{
	return {static_cast<const uint8_t*>(data), data != nullptr ? size : 0};
}

constexpr uint32_t kLevelFlag = "LEVEL"_crc;

} // namespace

// ---- Script

bool CScriptAsset::Link(void* data, uint32_t size)
{
	if (data == nullptr)
		return Refuse("no script data");
	// SetData comes after this check, so on a first load a refused script leaves no data and
	// Unload does not try to unload it.
	if (!Script::LoadQBFromBuffer(GetName(), Bytes(data, size), 0))
		return Refuse("the script file was not linked (see the script loader's message)");
	SetData(data);
	return CAsset::Link(data, size);
}

int CScriptAsset::Unload()
{
	if (void* data = GetData())
	{
		// UnloadQB needs the pointer that was linked, so it runs before the base Unload clears it
		// and frees any file data. The spawned scripts are found by this asset's name, used as
		// their id.
		Script::UnloadQB(data);
		if (const SAssetServices* services = Services(*this))
			services->scripts.KillSpawnedScriptsWithId(GetName());
	}
	return CAsset::Unload();
}

// ---- Node array

void CNodeArrayAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	PrepareOptions(*this, context, extra, &SLoadContext::nodeArray);
}

bool CNodeArrayAsset::Link(void* data, uint32_t size)
{
	if (data == nullptr)
		return Refuse("no node-array data");
	const SLoadContext* own = GetLoadContext();
	// The options are copied out because CAsset::Link gives the context back; without a context
	// the defaults apply.
	const SNodeArrayLoadOptions options = own != nullptr ? own->nodeArray : SNodeArrayLoadOptions{};
	// The array's checksum is the base name's extended by the suffix, as if the two texts had been
	// joined before hashing.
	m_nodeArrayName = Crc::ExtendChecksum(options.baseName, "_nodearray");
	if (!Script::LoadQBFromBuffer(GetName(), Bytes(data, size), 1))
		return Refuse("the node-array script file was not linked (see the script loader's message)");
	const SAssetServices* services = Services(*this);
	if (services != nullptr)
	{
		services->nodeArrays.AddNodeArray(m_nodeArrayName, m_level, options.ownerContext);
		// Records that there is a registration to undo, so MarkDead undoes it once, and not at all
		// for an asset without a manager.
		m_registered = true;
	}
	// The lookup has to follow LoadQBFromBuffer, since the array comes from the script file just
	// linked.
	m_nodeArray = Script::GetArray(m_nodeArrayName);
	SetData(data);
	return CAsset::Link(data, size);
}

void CNodeArrayAsset::MarkDead()
{
	const SAssetServices* services = Services(*this);
	if (m_registered && services != nullptr)
	{
		// Nodes are released while the array is still registered, then the registration goes, and
		// only then are orphaned objects marked. This belongs before Unload, which clears
		// m_nodeArray and would make this step be skipped.
		if (m_nodeArray != nullptr)
			services->nodeArrays.ReleaseNodes(m_nodeArray);
		services->nodeArrays.RemoveNodeArray(m_nodeArrayName);
		m_registered = false;
		services->nodeArrays.MarkOrphanObjectsDead();
	}
	CAsset::MarkDead();
}

int CNodeArrayAsset::Unload()
{
	if (void* data = GetData())
		Script::UnloadQB(data);
	m_nodeArray = nullptr;
	return CAsset::Unload();
}

// ---- Rail nodes: only the level flag is kept; the data is not.

void CRailNodeAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	CAsset::PrepareLoad(context, extra);
	// The flag is only ever raised here: a later load without it leaves m_level as it was.
	if (extra != nullptr && extra->ContainsFlag(kLevelFlag))
		m_level = true;
}

// ---- Gap

bool CGapAsset::Link(void* data, uint32_t size)
{
	SParseError error;
	// The records are only checked, not converted; the raw bytes become the asset's data.
	if (!WalkGapRecords(Bytes(data, size), nullptr, &error))
	{
		const std::string reason = error.reason + " at byte " + std::to_string(error.offset);
		return Refuse(reason.c_str());
	}
	SetData(data);
	return CAsset::Link(data, size);
}

// ---- Navigation mesh

bool CNavMeshAsset::Link(void* data, uint32_t size)
{
	// The bytes are taken as they are, with null accepted.
	SetData(data);
	return CAsset::Link(data, size);
}

int CNavMeshAsset::Unload()
{
	if (GetData() != nullptr)
	{
		FreeFileData();
		SetData(nullptr);
	}
	return CAsset::Unload();
}

// ---- Checksum table

CCrcTableAsset::~CCrcTableAsset() { delete static_cast<CCrcTable*>(GetData()); }

bool CCrcTableAsset::Link(void* data, uint32_t size)
{
	// Linking again replaces the earlier table, and deleting null does nothing on the first link.
	// The new table holds its own copy of the checksums, so it does not depend on the source
	// bytes.
	delete static_cast<CCrcTable*>(GetData());
	SetData(new CCrcTable(ParseCrcTable(Bytes(data, size))));
	return CAsset::Link(data, size);
}

int CCrcTableAsset::Unload()
{
	// The base Unload only drops the pointer, so the table is deleted here, through its real type
	// because the data is held as void.
	delete static_cast<CCrcTable*>(GetData());
	SetData(nullptr);
	return CAsset::Unload();
}

} // namespace Ass
