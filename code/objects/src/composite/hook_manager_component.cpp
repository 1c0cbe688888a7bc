/*
 * Builds an object's list of hooks from the node array of another component on the same object,
 * and suspends itself at its first update because it has no work to do each frame.
 */
#include "objects/composite/hook_manager_component.h"

#include <new>

#include "core/log.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

CObjectHookManagerComponent::~CObjectHookManagerComponent() = default;

void CObjectHookManagerComponent::InitFromStructure(Script::CStruct*)
{
	// The old list is released before the new one is made. m_hooks then holds a list on both ways
	// out, an empty one when there is no node-array component.
	m_hooks.reset();
	CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	m_hooks = std::make_unique<CObjectHookList>(manager != nullptr ? manager->Managers().nodeParser : nullptr);
	const auto* source = object != nullptr
	                         ? dynamic_cast<const INodeArraySource*>(object->GetComponent(kNodeArrayComponentType))
	                         : nullptr;
	if (source == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: its hook manager needs a node-array component; its hook list stays empty",
		          object != nullptr ? object->GetId() : 0u);
		return;
	}
	m_hooks->BuildFromNodeArray(source->GetNodeArray());
}

void CObjectHookManagerComponent::Update() { Suspend(true); }

} // namespace Obj
