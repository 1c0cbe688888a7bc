// Debug shape viewers: the collision shapes of the world drawn as coloured lines in the game's own window.
//
// hkVynShapeDisplayBuilder turns a body's shape (as the world draws it, Host::PhysicsWorld::DrawBody) into display
// geometries: lists of line segments in world space. The plain builder makes one geometry of the whole shape; the
// tagging builder makes one per child of a mesh (each triangle, each convex child) tagged with the child's
// information word (its filter word: flags and terrain), and one per other convex piece (tag 0).
//
// Five viewers colour them, each switched on by its name:
//   "Unique Shape Colors", "Unique Primitives": one colour per body: p = (low 32 bits of the body's address) x its
//     display id (the body's user word, or the address's low 32 bits when that is 0); a fixed body shows
//     p | 0xFF000000, any other the complement of p with 0xFF000000 set;
//   "Primitive Density": a mesh body in red = 255 x (children / volume of its box), clamped to [0, 1]; any other
//     body black (0xFF000000);
//   "Terrain Assignments": each piece of a shape its own colour: body address x the piece's display id, alpha 0xFF;
//   "Surface Flags": each piece blue (0xFF0000FF) when bit 2 (value 4) of its tag is set, else red (0xFFFF0000).
// The pieces of the last two are numbered from 1 for each body as it is drawn, so colours stay the same from frame to
// frame. Colours are ARGB; the canvas gets prim vertices (red in the lowest byte).
//
// Off by default: the setting kShapeViewerSetting is a mask of the viewers to switch on when the world is built (bit
// n: the n-th name in kShapeViewerNames), and SetViewerOn switches one at run time. Draw, once per frame after the
// world's steps, hands the canvas every line of the viewers that are on (two vertices a line, at most
// kMaxViewerVertices; more are left out, said once), or nothing when none is on. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/physics.h"
#include "render/core/prim.h"

namespace Phys
{

class Manager;

struct SDisplayGeometry
{
	std::vector<Host::PhysicsVector> lines; // two points a segment
	uint32_t tag = 0;                       // the child's information word
	bool fromChild = false;                 // a child of a mesh
};

class hkVynShapeDisplayBuilder
{
public:
	// `tagChildren`: one geometry per mesh child, tagged; otherwise one geometry for the whole shape.
	explicit hkVynShapeDisplayBuilder(bool tagChildren) : m_tagChildren(tagChildren) {}
	// Empties `out` and fills it with the body's display geometries.
	void MakeDisplayGeometries(const Host::PhysicsWorld& world, const Host::PhysicsBody& body,
	                           std::vector<SDisplayGeometry>& out) const;

private:
	bool m_tagChildren;
};

enum class EShapeViewer : uint8_t
{
	UniqueShapeColors,
	PrimitiveDensity,
	UniquePrimitives,
	TerrainAssignments,
	SurfaceFlags,
};
inline constexpr size_t kShapeViewerCount = 5;
inline constexpr std::array<std::string_view, kShapeViewerCount> kShapeViewerNames = {
    "Unique Shape Colors", "Primitive Density", "Unique Primitives", "Terrain Assignments", "Surface Flags"};
inline constexpr const char* kShapeViewerSetting = "Debugging.PhysicsShapeViewers";
inline constexpr size_t kMaxViewerVertices = 65534;

// Where the lines are drawn.
class IShapeViewerCanvas
{
public:
	virtual ~IShapeViewerCanvas() = default;
	// This frame's lines (pairs of vertices); an empty span clears the last frame's.
	virtual void DrawLines(std::span<const Vyn::SPrimVertex> vertices) = 0;
};

// The colour of one display geometry of `body` under `viewer` (ARGB). `displayId` is the geometry's (per-piece
// viewers) or the body's; `geometries` all of the body's, for the density.
uint32_t ShapeViewerColour(EShapeViewer viewer, const Host::PhysicsBody& body, uint32_t displayId,
                           const SDisplayGeometry& geometry, std::span<const SDisplayGeometry> geometries);
// ARGB to a prim vertex colour (red in the lowest byte).
uint32_t PrimColour(uint32_t argb);

class CShapeViewers
{
public:
	CShapeViewers(Manager& physics, IShapeViewerCanvas& canvas) : m_physics(physics), m_canvas(canvas) {}

	void SetViewerOn(EShapeViewer viewer, bool on) { m_on[static_cast<size_t>(viewer)] = on; }
	// By name; false for a name no viewer has.
	bool SetViewerOn(std::string_view name, bool on);
	bool IsViewerOn(EShapeViewer viewer) const { return m_on[static_cast<size_t>(viewer)]; }
	bool AnyOn() const;
	// Switches on the viewers of a mask (bit n: kShapeViewerNames[n]).
	void SetMask(uint32_t mask);

	void Draw();
	// The vertices of the last Draw.
	std::span<const Vyn::SPrimVertex> GetVertices() const { return m_vertices; }

private:
	Manager& m_physics;
	IShapeViewerCanvas& m_canvas;
	std::array<bool, kShapeViewerCount> m_on{};
	bool m_drewLast = false;
	std::vector<Vyn::SPrimVertex> m_vertices;
};

} // namespace Phys
