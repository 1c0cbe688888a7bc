/*
 * Lets a scene draw its free-standing textured quads through one call. A poly enters its list when
 * constructed and leaves it when destroyed, with its address as the key, so the list must outlive
 * its polys.
 */
#include "render/scene/textured_poly.h"

namespace Vyn
{

void CTextured3dPolyList::Add(CTextured3dPoly& poly)
{
	m_table.PutItem(reinterpret_cast<uintptr_t>(&poly), &poly);
	++m_registrations;
}

void CTextured3dPolyList::Remove(CTextured3dPoly& poly) { m_table.Remove(reinterpret_cast<uintptr_t>(&poly)); }

void CTextured3dPolyList::RenderAll()
{
	m_table.IterateStart();
	uint64_t key = 0;
	void* value = nullptr;
	while (m_table.IterateNext(&key, &value))
		static_cast<CTextured3dPoly*>(value)->Render();
}

CTextured3dPoly::CTextured3dPoly(CTextured3dPolyList& list) : m_list(list) { m_list.Add(*this); }

CTextured3dPoly::~CTextured3dPoly() { m_list.Remove(*this); }

void CTextured3dPoly::SetQuad(const Corner& centre, float width, float height, const Corner& direction)
{
	const float a = width * 0.5f;
	const float b = height * 0.5f;
	const Corner axis = {1.0f, 0.0f, 0.0f, 1.0f};
	// The cross product of the x axis and the direction, so the height runs across both while the
	// width stays along x.
	const Corner up = {0.0f, -direction[2], direction[1], 0.0f};
	const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
	for (int corner = 0; corner < 4; ++corner)
		for (int lane = 0; lane < 4; ++lane)
			m_corners[corner][lane] =
			    centre[lane] + signs[corner][0] * a * axis[lane] + signs[corner][1] * b * up[lane];
}

} // namespace Vyn
