/*
 * Hands out 2D windows from a fixed array, so taking one allocates nothing. CreatePool must run
 * first; it links the windows into a free list that Take empties from the head and Give refills at
 * the tail. A window given back is therefore reused after the others that are free.
 */
#include "render/scene/window_2d.h"

#include <functional>

#include "core/log_once.h"

namespace Vyn
{

void CWindow2D::SetPos(int32_t x, int32_t y)
{
	m_x = x;
	m_y = y;
	Update();
}

void CWindow2D::SetSize(int32_t width, int32_t height)
{
	m_width = width;
	m_height = height;
	Update();
}

bool CWindow2DPool::CreatePool(int32_t screenWidth, int32_t screenHeight)
{
	if (m_created)
	{
		Core::LogOnce(Core::LogChannel::Zub, "2D window pool made twice", Core::LogLevel::Warning,
		              "2D windows: the pool is already made; the second set-up is ignored");
		return false;
	}
	// Each window is pushed at the head, so the last of the array is taken first and the first of
	// the array becomes the tail.
	for (CXboxWindow2D& window : m_windows)
	{
		window.m_x = 0;
		window.m_y = 0;
		window.m_width = screenWidth;
		window.m_height = screenHeight;
		window.m_next = m_head;
		window.m_free = true;
		if (m_head == nullptr)
			m_tail = &window;
		m_head = &window;
	}
	m_freeCount = kWindowCount;
	m_created = true;
	return true;
}

CWindow2D* CWindow2DPool::Take(int32_t x, int32_t y, int32_t width, int32_t height)
{
	CWindow2D* window = m_head;
	if (window == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "2D window pool empty", Core::LogLevel::Warning,
		              m_created ? "2D windows: all %zu windows are in use; the element gets none"
		                        : "2D windows: the pool is not made (%zu windows); the element gets none",
		              kWindowCount);
		return nullptr;
	}
	// When the last window goes, the tail is cleared too; Give relies on a null tail to know that
	// the list is empty.
	m_head = window->m_next;
	if (m_head == nullptr)
		m_tail = nullptr;
	window->m_next = nullptr;
	window->m_free = false;
	--m_freeCount;
	window->SetPos(x, y);
	window->SetSize(width, height);
	return window;
}

bool CWindow2DPool::Give(CWindow2D* window)
{
	if (window == nullptr)
		return true;
	// Ownership is tested first, so m_free is read only from a window of this pool. The flag stops
	// a second return, which would link a window into the list twice.
	if (!Owns(window) || window->m_free)
	{
		Core::LogOnce(Core::LogChannel::Zub, "2D window given back wrongly", Core::LogLevel::Error,
		              "2D windows: a window that is not out of the pool was given back; refused");
		return false;
	}
	window->m_next = nullptr;
	window->m_free = true;
	if (m_tail == nullptr)
		m_head = window;
	else
		m_tail->m_next = window;
	m_tail = window;
	++m_freeCount;
	return true;
}

bool CWindow2DPool::Owns(const CWindow2D* window) const
{
	// Pointer order across unrelated objects is only defined through std::less.
	const std::less<const CWindow2D*> before;
	return !before(window, &m_windows.front()) && !before(&m_windows.back(), window);
}

} // namespace Vyn
