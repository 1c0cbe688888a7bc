/*
 * Keeps a 2D window from a pool in step with a container element. The constructor takes the window
 * at full screen size, Draw copies the element's rectangle to it after a change, and the
 * destructor gives it back. Both Draw and the destructor accept a null window.
 */
#include <algorithm>
#include <cstdint>

#include "frontend/element_kinds.h"
#include "render/scene/window_2d.h"

namespace Front
{

CWindowElement::CWindowElement(IElementOwner& owner, IElementPriorities& priorities, Vyn::CWindow2DPool* windows)
    : CContainerElement(owner, priorities), m_pool(windows)
{
	SetType(kWindowElementType);
	const float width = owner.ScreenWidth();
	const float height = owner.ScreenHeight();
	if (m_pool != nullptr)
		m_window = m_pool->Take(0, 0, SaturatedInteger<int32_t>(width), SaturatedInteger<int32_t>(height));
	// Justification -1, -1 puts the position at the top left corner, so 0, 0 with the screen's
	// dims covers the screen.
	SetJust(-1.0f, -1.0f);
	SetPos(0.0f, 0.0f, true);
	SetDims(width, height, false);
}

CWindowElement::~CWindowElement()
{
	if (m_pool != nullptr && m_window != nullptr)
		m_pool->Give(m_window);
}

void CWindowElement::Draw()
{
	if (m_window == nullptr || (GetFlags() & (kFlagAbsoluteChanged | kFlagDrawDirty)) == 0)
		return;
	// The rectangle of the unscaled dims at the justification point; a window never starts left of or above the
	// screen.
	const SPair pos = Absolute().pos;
	const SPair just = GetJust();
	// Maps justification -1..1 to 0..1 of the width: with pos.x 320 and width 200, just.x 0 gives
	// 220 and 1 gives 120.
	const float left = pos.x - (just.x + 1.0f) * 0.5f * GetWidth();
	const float top = pos.y - (just.y + 1.0f) * 0.5f * GetHeight();
	m_window->SetPos(std::max(SaturatedInteger<int32_t>(left), 0), std::max(SaturatedInteger<int32_t>(top), 0));
	m_window->SetSize(SaturatedInteger<int32_t>(GetWidth()), SaturatedInteger<int32_t>(GetHeight()));
}

} // namespace Front
