// The objects a cutscene makes for itself (those of its package that stand for no game object): a composite object of
// the composite-object type with the cutscene's id, registered with the manager, built by the scripts. The script
// kComponentsScript runs on it at once with the cutscene's creation parameters (it adds the object's components from
// them), then the object is finalized, then kFinishScript runs on it with the same parameters; it stands at the origin.
// Either script the scripts do not define is said once and passed over: the object is made all the same. Main thread
// only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Obj
{

class CCompositeObject;
class CCompositeObjectManager;

// The scripts that build a cutscene's own object (they belong to the script data).
inline constexpr uint32_t kCutsceneObjectComponentsScript = 0x1F29C5A5;
inline constexpr uint32_t kCutsceneObjectFinishScript = 0x2E20EA32;

// Makes the object `id` as above; null (logged) when its components refuse to be finalized (a component lacks one it
// requires): the object is destroyed then.
CCompositeObject* CreateCutsceneObject(CCompositeObjectManager& manager, uint32_t id, const Script::CStruct& params);

} // namespace Obj
