// The node arrays as assets: their owner also releases the proximity nodes and emitters of a node array that goes,
// so it lies above the proximity objects.
#pragma once

#include <functional>
#include <memory>

namespace Ass
{
class INodeArrayAssets;
} // namespace Ass

namespace Obj
{
class CGeneralManager;
class CProximManager;
} // namespace Obj

namespace NodeAr
{

class CNodeArrayManager;
class CNodeArrayParser;

// What the node-array assets' owner hands their registrations and releases to; each outlives the owner.
struct SNodeArrayAssetServices
{
	CNodeArrayManager& nodeArrays;
	// The node flags' watches live in the parser's table; without a parser there are none.
	CNodeArrayParser* parser = nullptr;
	// A node's proximity volume or emitter goes with its array; without a manager there are none.
	Obj::CProximManager* proximity = nullptr;
	// The objects an unloaded array's orphans are among: the running pass's object manager, asked at each unload
	// (empty, or null from it: none).
	std::function<Obj::CGeneralManager*()> objects;
};

// The node-array assets' owner: hands their registrations and releases to the node-array manager, node flags and
// proximity manager of its services. The entry gives it to the asset manager (its node-array services) while the
// node-array manager lives.
std::unique_ptr<Ass::INodeArrayAssets> CreateNodeArrayAssets(const SNodeArrayAssetServices& services);

} // namespace NodeAr
