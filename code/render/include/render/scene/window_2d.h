// 2D windows: clip rectangles in 2D units (design coordinates, mapped to pixels through the screen scale). A sprite
// or text that points at a window is drawn under its rectangle (the 2D draw list turns it into a scissor
// rectangle). `Vyn::CWindow2D` holds the rectangle; every change goes through SetPos/SetSize, which then call
// Update (no work on this platform). `Vyn::CXboxWindow2D` is the platform's window; it adds nothing.
//
// Window screen elements take their windows from a fixed pool, `Vyn::CWindow2DPool`, which the engine owns and
// fills at engine start (CreatePool: 96 windows covering the whole screen). Take answers the first free window,
// placed and sized as asked; Give puts a window back at the END of the free list, so a window given back is the
// last one taken again. The pool never grows: Take with every window out answers null (said once) and the caller
// goes on without a window. Give refuses (and says so) a window that is not the pool's or is already free, so a
// double give cannot link the free list into a loop. Pooled windows live as long as the pool.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vyn
{

class CWindow2DPool;

class CWindow2D
{
public:
	CWindow2D() = default;
	CWindow2D(int32_t x, int32_t y, int32_t width, int32_t height) : m_x(x), m_y(y), m_width(width), m_height(height) {}
	virtual ~CWindow2D() = default;

	void SetPos(int32_t x, int32_t y);
	void SetSize(int32_t width, int32_t height);
	// Called after every change of the rectangle.
	virtual void Update() {}

	int32_t GetX() const { return m_x; }
	int32_t GetY() const { return m_y; }
	int32_t GetWidth() const { return m_width; }
	int32_t GetHeight() const { return m_height; }

private:
	friend class CWindow2DPool;

	int32_t m_x = 0;
	int32_t m_y = 0;
	int32_t m_width = 0;
	int32_t m_height = 0;
	CWindow2D* m_next = nullptr; // link in the pool's free list
	bool m_free = false;         // on the pool's free list
};

class CXboxWindow2D final : public CWindow2D
{
public:
	using CWindow2D::CWindow2D;
};

class CWindow2DPool
{
public:
	static constexpr std::size_t kWindowCount = 96;

	CWindow2DPool() = default;
	CWindow2DPool(const CWindow2DPool&) = delete;
	CWindow2DPool& operator=(const CWindow2DPool&) = delete;

	// Makes the 96 windows at (0, 0) with the screen's size, each pushed on the front of the free list. A second
	// call while the pool is made changes nothing and answers false (windows handed out stay valid).
	bool CreatePool(int32_t screenWidth, int32_t screenHeight);
	bool IsCreated() const { return m_created; }

	// The first free window, placed and sized as asked; null when the pool is not made or every window is out.
	CWindow2D* Take(int32_t x, int32_t y, int32_t width, int32_t height);
	// Appends the window to the end of the free list. Null is ignored; a window that is not the pool's or is
	// already free is refused (false).
	bool Give(CWindow2D* window);

	std::size_t FreeCount() const { return m_freeCount; }

private:
	bool Owns(const CWindow2D* window) const;

	std::array<CXboxWindow2D, kWindowCount> m_windows;
	CWindow2D* m_head = nullptr;
	CWindow2D* m_tail = nullptr;
	std::size_t m_freeCount = 0;
	bool m_created = false;
};

} // namespace Vyn
