// The node-array asset's hand-over to the node-array manager: registration when its data links, release of its
// nodes' watches and removal when it dies, and the package's node prefix tables.
#include "objects/level/node_array_assets.h"

#include <cstdint>
#include <memory>
#include <span>

#include "assets/asset_services.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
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

// A node's proximity volume or emitter goes with its array.
void ReleaseProximity(const Script::CStruct* node)
{
	uint32_t classId = 0;
	if (node == nullptr || !node->GetChecksum("class"_crc, &classId))
		return;
	const uint32_t name = GetNodeName(node);
	if (classId == "ProximNode"_crc)
		Obj::RemoveProximNode(name);
	else if (classId == "EmitterObject"_crc)
		Obj::DestroyEmitterObject(name);
}

void NoManager(const char* what)
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the node-array manager", what);
}

// The main array is the one the level's node-array asset registered last; it is found by name, so an asset that
// goes leaves nothing dangling here.
class CMainArray final : public IMainNodeArraySource
{
public:
	Script::CArray* GetMainArray() const override
	{
		const CNodeArrayManager* manager = CNodeArrayManager::Instance();
		return manager != nullptr && name != 0 ? manager->GetMainNodeArrayByName(name) : nullptr;
	}
	uint32_t name = 0;
};

class CNodeArrayAssets final : public Ass::INodeArrayAssets
{
public:
	void AddNodeArray(uint32_t nodeArrayName, bool level, uint32_t ownerContext) override
	{
		CNodeArrayManager* manager = CNodeArrayManager::Instance();
		if (manager == nullptr)
		{
			NoManager("registering a node array");
			return;
		}
		if (!manager->AddNodeArray(nodeArrayName, level, ownerContext, nodeArrayName, false) || !level)
			return;
		m_main.name = nodeArrayName;
		manager->SetMainAsset(&m_main);
	}

	void SetLevelNodeArrayAsset(Ass::CAsset*) override {}

	void ReleaseNodes(Script::CArray* nodes) override
	{
		if (nodes == nullptr || nodes->GetType() != Script::ESymbolType::Structure)
			return;
		// Watches live in the parser's table; without a parser there are none.
		CNodeArrayParser* parser = CNodeArrayParser::Instance();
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

	void RemoveNodeArray(uint32_t nodeArrayName) override
	{
		if (CNodeArrayManager* manager = CNodeArrayManager::Instance())
			manager->RemoveNodeArray(nodeArrayName);
	}

	// Objects placed at nodes are composite objects, which are not built in this version: there is nothing to mark.
	void MarkOrphanObjectsDead() override {}

	bool AddNodePrefixTable(uint32_t entryName, std::span<const uint8_t> data) override
	{
		if (CNodeArrayManager::Instance() == nullptr)
		{
			NoManager("a node prefix table");
			return false;
		}
		return NodeAr::AddNodePrefixTable(entryName, data);
	}

private:
	CMainArray m_main;
};

} // namespace

std::unique_ptr<Ass::INodeArrayAssets> CreateNodeArrayAssets() { return std::make_unique<CNodeArrayAssets>(); }

} // namespace NodeAr
