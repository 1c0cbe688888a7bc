/*
 * Finds the node array belonging to a model and keeps it in m_nodeArray. The model path from the
 * structure is turned into a name, and that name's checksum is looked up in the object's manager.
 */
#include "objects/components/node_array_component.h"

#include <new>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_array.h"

namespace Obj
{

// The cut at the first full stop comes before the folders are dropped, so "models\ramp.v2.qb"
// gives "ramp_nodearray".
std::string CNodeArrayComponent::NodeArrayName(std::string_view model)
{
	// The file is "models\<model up to its first full stop>.qb"; its name is the last path element.
	std::string_view path = model.substr(0, model.find('.'));
	const size_t slash = path.find_last_of("\\/");
	if (slash != std::string_view::npos)
		path.remove_prefix(slash + 1);
	return std::string(path) + "_nodearray";
}

void CNodeArrayComponent::InitFromStructure(Script::CStruct* params)
{
	const char* model = nullptr;
	if (params == nullptr || !params->GetString("model"_crc, &model) || model == nullptr)
		return;
	const CCompositeObject* object = GetObject();
	NodeAr::CNodeArrayManager* arrays = object != nullptr ? object->GetNodeArrays() : nullptr;
	m_nodeArray = arrays != nullptr ? arrays->GetNodeArray(Crc::NameChecksum(NodeArrayName(model))) : nullptr;
}

// A structure without a model keeps the array found earlier.
void CNodeArrayComponent::RefreshFromStructure(Script::CStruct* params)
{
	const char* model = nullptr;
	if (params != nullptr && params->GetString("model"_crc, &model))
		InitFromStructure(params);
}

} // namespace Obj
