// The scripts' object placement over the object framework: a composite object stands at its position, the closest
// camera is the view services' (view_services.h), and killing an object is its own kill operation (the "Die"
// member function's). Objects of other kinds have no position; objects the framework did not make cannot be killed.
//
// Main thread only.
#pragma once

#include "gel/scripting/vm/object_placement.h"

namespace Obj
{

class IViewServices;

class CObjectPlacement final : public Script::IObjectPlacement
{
public:
	explicit CObjectPlacement(IViewServices& view) : m_view(view) {}

	bool GetObjectPosition(const Script::IScriptObject& object, Mth::Vector* position) override;
	bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* position) override;
	// False for an object already killed: a second kill would do nothing.
	bool KillObject(Script::IScriptObject& object) override;

private:
	IViewServices& m_view;
};

} // namespace Obj
