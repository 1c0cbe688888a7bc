/*
 * Drives the highway's screen elements by id. Apart from creation and destruction, which go
 * straight to the element manager, calls look the element up afresh through one shared helper,
 * then forward to it. With no manager or no matching element, setters do nothing and queries
 * return false, so callers need not check that an element exists first.
 */
#include "game/highway/highway_2d.h"

#include <array>

#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/material.h"

namespace Game
{

using namespace Crc::literals;

Front::CScreenElement* CScreenGemElements::Find(uint32_t id) const
{
	if (m_manager == nullptr)
		return nullptr;
	// The cast gives null both for a null object and for one that is not a screen element, so
	// callers have one failure to test.
	return dynamic_cast<Front::CScreenElement*>(m_manager->GetElement(id).GetAs<Obj::CObject>());
}

bool CScreenGemElements::Exists(uint32_t id) { return Find(id) != nullptr; }

bool CScreenGemElements::Create(uint32_t type, uint32_t id, Script::CStruct& props)
{
	if (m_manager == nullptr)
		return false;
	uint32_t material = 0;
	// "material" is tried first, so with both keys present "clonematerial" is ignored; a texture
	// the caller gave is kept. The addition goes into the caller's own struct: reused with another
	// material, it would still carry the first texture.
	if ((props.GetChecksum("material"_crc, &material) || props.GetChecksum("clonematerial"_crc, &material)) &&
	    !props.ContainsComponentNamed("texture"_crc))
		props.AddChecksum("texture"_crc, material);
	return m_manager->CreateElement(type, id, &props).GetAs<Obj::CObject>() != nullptr;
}

void CScreenGemElements::SetProps(uint32_t id, Script::CStruct& props)
{
	Front::CScreenElement* element = Find(id);
	if (element == nullptr)
		return;
	uint32_t material = 0;
	// Unlike creation, "clonematerial" gives no texture here.
	if (props.GetChecksum("material"_crc, &material) && !props.ContainsComponentNamed("texture"_crc))
		props.AddChecksum("texture"_crc, material);
	element->SetProps(&props);
}

void CScreenGemElements::Destroy(uint32_t id)
{
	if (m_manager != nullptr)
		m_manager->DestroyElementById(id, true, false, nullptr);
}

void CScreenGemElements::SetPos(uint32_t id, float x, float y, bool forced)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetPos(x, y, forced);
}

void CScreenGemElements::SetScale(uint32_t id, float x, float y, bool forced)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetScale(x, y, false, forced);
}

void CScreenGemElements::SetJust(uint32_t id, float x, float y)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetJust(x, y);
}

void CScreenGemElements::SetAlpha(uint32_t id, float alpha)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetAlpha(alpha, true);
}

void CScreenGemElements::SetLock(uint32_t id, bool locked)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetLock(locked);
}

bool CScreenGemElements::GetTag(uint32_t id, uint32_t tag, int32_t* value)
{
	const Front::CScreenElement* element = Find(id);
	return element != nullptr && element->GetIntegerTag(tag, value);
}

void CScreenGemElements::SetTag(uint32_t id, uint32_t tag, int32_t value)
{
	if (Front::CScreenElement* element = Find(id))
		element->SetIntegerTag(tag, value);
}

void CScreenGemElements::RemoveTag(uint32_t id, uint32_t tag)
{
	if (Front::CScreenElement* element = Find(id))
		element->RemoveTag(tag);
}

bool CScreenGemElements::GetMaterialProp(uint32_t id, uint32_t name, float* value)
{
	// An unknown id and an element that is not a sprite both end as a null sprite, and so return
	// false.
	auto* sprite = dynamic_cast<Front::CSpriteElement*>(Find(id));
	const VynXenon::sMaterial* material = sprite != nullptr ? sprite->GetMaterial() : nullptr;
	// A parameter is read as four floats, of which the first is handed back; on failure the
	// caller's value stays untouched.
	std::array<float, 4> out{};
	if (material == nullptr || !material->GetParam(name, out))
		return false;
	*value = out[0];
	return true;
}

bool CScreenGemElements::GetShape(uint32_t id, float* baseHeight, float* rotation)
{
	const Front::CScreenElement* element = Find(id);
	// Both outputs are left unwritten when the element is missing.
	if (element == nullptr)
		return false;
	*baseHeight = element->GetHeight();
	*rotation = element->Current().rot;
	return true;
}

} // namespace Game
