// The object-hook manager component (type "ObjectHookManager"): keeps its object's hook list (object_hook_list.h),
// built from the node array of the object's "NodeArray" component each time the component is initialised (the old
// list is freed first) and freed with the component. Its update runs once: it then suspends itself.
//
// The "NodeArray" component hands its node array over through INodeArraySource. An object without one, or whose
// component does not offer its array, gets an empty list (logged).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/object_hook_list.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kObjectHookManagerComponentType = "ObjectHookManager"_crc;
inline constexpr uint32_t kNodeArrayComponentType = "NodeArray"_crc;

// What the "NodeArray" component offers: the node array of its object's model (null when none is loaded).
class INodeArraySource
{
public:
	virtual ~INodeArraySource() = default;
	virtual Script::CArray* GetNodeArray() const = 0;
};

class CObjectHookManagerComponent final
    : public TComponent<CObjectHookManagerComponent, kObjectHookManagerComponentType>
{
public:
	~CObjectHookManagerComponent() override;

	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;

	// The hook list; null before the first initialisation.
	CObjectHookList* GetHookList() const { return m_hooks.get(); }

private:
	std::unique_ptr<CObjectHookList> m_hooks;
};

} // namespace Obj
