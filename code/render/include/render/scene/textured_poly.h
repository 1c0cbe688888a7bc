// Vyn::CTextured3dPoly: a textured quad in 3D space, four corners (x, y, z, w), and Vyn::CXboxTextured3dPoly, its
// platform form, which adds nothing to it. Every live polygon is listed in the CTextured3dPolyList it was made
// with (keyed by its address) until it goes; RenderAll asks each listed polygon to render, in the list's table
// order. The base polygon's Render draws nothing.
//
// The list must outlive its polygons. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/hash_table.h"

namespace Vyn
{

class CTextured3dPoly;

class CTextured3dPolyList
{
public:
	CTextured3dPolyList() : m_table(1) {}
	CTextured3dPolyList(const CTextured3dPolyList&) = delete;
	CTextured3dPolyList& operator=(const CTextured3dPolyList&) = delete;

	// Calls Render of every listed polygon.
	void RenderAll();
	// Polygons listed now, and the registrations made over the list's life.
	uint32_t GetCount() const { return m_table.GetSize(); }
	uint32_t GetRegistrations() const { return m_registrations; }

private:
	friend class CTextured3dPoly;
	void Add(CTextured3dPoly& poly);
	void Remove(CTextured3dPoly& poly);

	Lst::HashTable64 m_table;
	uint32_t m_registrations = 0;
};

class CTextured3dPoly
{
public:
	using Corner = std::array<float, 4>;

	explicit CTextured3dPoly(CTextured3dPolyList& list);
	virtual ~CTextured3dPoly();
	CTextured3dPoly(const CTextured3dPoly&) = delete;
	CTextured3dPoly& operator=(const CTextured3dPoly&) = delete;

	virtual void Render() {}

	// With a = width / 2, b = height / 2 and u = (0, -direction z, direction y) (the x axis crossed with the
	// direction): corners centre - a X + b u, centre + a X + b u, centre + a X - b u, centre - a X - b u, where
	// X = (1, 0, 0, 1), so the fourth component moves with a.
	void SetQuad(const Corner& centre, float width, float height, const Corner& direction);

	const std::array<Corner, 4>& GetCorners() const { return m_corners; }

private:
	CTextured3dPolyList& m_list;
	std::array<Corner, 4> m_corners{};
};

class CXboxTextured3dPoly final : public CTextured3dPoly
{
public:
	using CTextured3dPoly::CTextured3dPoly;
};

} // namespace Vyn
