/*
 * Lets the score HUD drive screen elements through plain ref-counted handles. Find turns an id
 * into such a handle, and the other calls cast it back to the screen element type before
 * forwarding. A handle of another type makes the setters do nothing and the getters report 0 or
 * false.
 */
#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element_manager.h"
#include "game/hud/score_hud.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace ScoreHudElementsDetail
{
namespace
{

// The pointer form of dynamic_cast gives null on a mismatch instead of throwing, which is what
// lets the callers test the result.
Front::CScreenElement* AsElement(Obj::CRefCounted& element) { return dynamic_cast<Front::CScreenElement*>(&element); }

} // namespace
} // namespace ScoreHudElementsDetail

using namespace Crc::literals;

Obj::CRefCounted* CScreenHudElements::Find(uint32_t id)
{
	if (m_manager == nullptr)
		return nullptr;
	// An object that is not a screen element also comes back as null, so callers cannot tell it
	// from an absent one.
	return dynamic_cast<Front::CScreenElement*>(m_manager->GetElement(id).GetAs<Obj::CObject>());
}

void CScreenHudElements::SetText(Obj::CRefCounted& element, const char* text)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
	{
		Script::CStruct props;
		props.AddString("text"_crc, text);
		screen->SetProps(&props);
	}
}

float CScreenHudElements::Width(Obj::CRefCounted& element)
{
	const Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element);
	return screen != nullptr ? screen->GetWidth() : 0.0f;
}

void CScreenHudElements::SetScale(Obj::CRefCounted& element, float x, float y)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
		screen->SetScale(x, y, false, true);
}

void CScreenHudElements::SetAlpha(Obj::CRefCounted& element, float alpha)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
		screen->SetAlpha(alpha, true);
}

void CScreenHudElements::SetRotation(Obj::CRefCounted& element, float degrees)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
		screen->SetRotation(degrees, false, true);
}

void CScreenHudElements::SetColour(Obj::CRefCounted& element, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
		screen->SetRGBA(Front::SRGBA{r, g, b, a}, true);
}

void CScreenHudElements::SetTexture(Obj::CRefCounted& element, uint32_t texture)
{
	// The cast accepts a null operand, so this one test covers both a foreign handle and an
	// element that is not a sprite.
	if (auto* sprite = dynamic_cast<Front::CSpriteElement*>(ScoreHudElementsDetail::AsElement(element)))
		sprite->SetTexture(texture);
}

bool CScreenHudElements::GetFloatTag(Obj::CRefCounted& element, uint32_t tag, float* value)
{
	const Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element);
	// On a foreign handle the call stops before value is touched, so the caller must check the
	// result before using it.
	return screen != nullptr && screen->GetFloatTag(tag, value);
}

void CScreenHudElements::SetFloatTag(Obj::CRefCounted& element, uint32_t tag, float value)
{
	if (Front::CScreenElement* screen = ScoreHudElementsDetail::AsElement(element))
		screen->SetFloatTag(tag, value);
}

} // namespace Game
