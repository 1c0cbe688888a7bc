// The node-array component (type "NodeArray"): gives its object the node array that belongs to its model, so that
// other components (the object-hook manager, flexible particles) can look up the object's named nodes.
//
// The array's name comes from the "model" text: "venue\stage.skin" and "stage" both name "stage_nodearray" (the
// last path element, cut at its first full stop); a full stop anywhere cuts the text there, so "a.b\stage.skin" names
// "a_nodearray". The array is the node-array manager's of that name, null while none is loaded. A refresh without a
// "model" keeps the array. Its update has nothing to do: it suspends itself.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/composite/hook_manager_component.h"

namespace Obj
{

class CNodeArrayComponent final : public TComponent<CNodeArrayComponent, kNodeArrayComponentType>,
                                  public INodeArraySource
{
public:
	// "model" (text).
	void InitFromStructure(Script::CStruct* params) override;
	void RefreshFromStructure(Script::CStruct* params) override;
	void Update() override { CBaseComponent::Suspend(true); }

	Script::CArray* GetNodeArray() const override { return m_nodeArray; }

	// The node array's name for a model text.
	static std::string NodeArrayName(std::string_view model);

private:
	Script::CArray* m_nodeArray = nullptr;
};

} // namespace Obj
