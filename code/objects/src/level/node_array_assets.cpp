// The node-array asset's hand-over to the node-array manager: registration when its data links, release of its
// nodes' watches and removal when it dies, and the package's node prefix tables.
#include "objects/level/node_array_assets.h"

#include <cstdint>
#include <memory>
#include <span>

#include "assets/asset_services.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/base_manager.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"
#include "objects/proximity/proxim.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

// The main array is the one the level's node-array asset registered last; it is found by name, so an asset that
// goes leaves nothing dangling here.
class CMainArray final : public IMainNodeArraySource
{
public:
	explicit CMainArray(const CNodeArrayManager& manager) : m_manager(manager) {}
	Script::CArray* GetMainArray() const override
	{
		return name != 0 ? m_manager.GetMainNodeArrayByName(name) : nullptr;
	}
	uint32_t name = 0;

private:
	const CNodeArrayManager& m_manager;
};

class CNodeArrayAssets final : public Ass::INodeArrayAssets
{
public:
	explicit CNodeArrayAssets(const SNodeArrayAssetServices& services)
	    : m_services(services), m_main(services.nodeArrays)
	{
	}

	void AddNodeArray(uint32_t nodeArrayName, bool level, uint32_t ownerContext) override
	{
		CNodeArrayManager& manager = m_services.nodeArrays;
		if (!manager.AddNodeArray(nodeArrayName, level, ownerContext, nodeArrayName, false) || !level)
			return;
		m_main.name = nodeArrayName;
		manager.SetMainAsset(&m_main);
	}

	void SetLevelNodeArrayAsset(Ass::CAsset*) override {}

	void ReleaseNodes(Script::CArray* nodes) override
	{
		if (nodes == nullptr || nodes->GetType() != Script::ESymbolType::Structure)
			return;
		CNodeArrayParser* parser = m_services.parser;
		for (uint32_t i = 0; i < nodes->GetSize(); ++i)
		{
			const Script::CStruct* node = nodes->GetStructure(i);
			if (node != nullptr && parser != nullptr &&
			    (node->HasComponentNamed(parser->Flags().GetKeyA()) ||
			     node->HasComponentNamed(parser->Flags().GetKeyB())))
				parser->Flags().RemoveWatches(node);
			ReleaseProximity(node);
		}
	}

	void RemoveNodeArray(uint32_t nodeArrayName) override { m_services.nodeArrays.RemoveNodeArray(nodeArrayName); }

	// Once an array is gone, the objects made for nodes no loaded array holds any more go too (permanent ones stay).
	void MarkOrphanObjectsDead() override
	{
		if (Obj::CGeneralManager* objects = m_services.objects ? m_services.objects() : nullptr)
			objects->ForEachObject(Obj::KillIfOrphan, &m_services.nodeArrays);
	}

	bool AddNodePrefixTable(uint32_t entryName, std::span<const uint8_t> data) override
	{
		return m_services.nodeArrays.GetPrefixIndex().AddTable(entryName, data);
	}

private:
	// A node's proximity volume or emitter goes with its array.
	void ReleaseProximity(const Script::CStruct* node) const
	{
		uint32_t classId = 0;
		if (m_services.proximity == nullptr || node == nullptr || !node->GetChecksum("class"_crc, &classId))
			return;
		const uint32_t name = GetNodeName(node);
		if (classId == "ProximNode"_crc)
			m_services.proximity->DestroyProximNode(name);
		else if (classId == "EmitterObject"_crc)
			m_services.proximity->DestroyEmitterObject(name);
	}

	SNodeArrayAssetServices m_services;
	CMainArray m_main;
};

} // namespace

std::unique_ptr<Ass::INodeArrayAssets> CreateNodeArrayAssets(const SNodeArrayAssetServices& services)
{
	return std::make_unique<CNodeArrayAssets>(services);
}

} // namespace NodeAr
