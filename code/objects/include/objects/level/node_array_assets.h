// The node arrays as assets: their owner also releases the proximity nodes and emitters of a node array that goes,
// so it lies above the proximity objects.
#pragma once

#include <memory>

namespace Ass
{
class INodeArrayAssets;
} // namespace Ass

namespace NodeAr
{

// The node-array assets' owner: hands their registrations and releases to the process-wide manager, node flags and
// parser. The entry gives it to the asset manager (its node-array services) while the node-array manager lives.
std::unique_ptr<Ass::INodeArrayAssets> CreateNodeArrayAssets();

} // namespace NodeAr
