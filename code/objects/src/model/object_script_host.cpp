/*
 * Forwards object lookups and asset context calls to the object tracker and the asset manager;
 * while these are unset, lookups give null, pushes fail and pops do nothing.
 */
#include "objects/model/object_script_host.h"

#include "assets/ass_man.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"

namespace Obj
{

Script::IScriptObject* CObjectScriptHost::GetObjectByID(uint32_t id)
{
	return m_tracker != nullptr ? m_tracker->GetObject(id) : nullptr;
}

bool CObjectScriptHost::PushAssetContext(uint32_t context)
{
	return m_assets != nullptr && m_assets->PushContext(context);
}

void CObjectScriptHost::PopAssetContext()
{
	if (m_assets != nullptr)
		m_assets->PopContext();
}

} // namespace Obj
