// The electric-arc pass: every active arc of the engine's arc table drawn as a shaded strip facing the camera.
//
// Once per frame, after the viewports are built, `SubmitArcs` copies what the draw reads of each active arc (at most
// 30) into the frame's particle buffer for every viewport the frame being built has begun (none in a frame that will
// not be drawn), with the viewport camera's forward axis (the third row of its matrix), and lists the copy as one
// translucent entry of list 0. Its draw runs over the copy, so an arc changed by the next frame's build is not seen
// by this frame's draw.
//
// Per arc, at draw: with A and B its end points, D its direction, w its width and f the camera's forward axis, the
// offset is o = (f x D) x w / 2; the eight vertices of a triangle strip are A - o/2, A + o/2, P - o, P + o, Q - o,
// Q + o, B - o/2, B + o/2, with P and Q at 0.2 and 0.8 of the way from A to B, each with w = 1, and as second
// attribute the strip's constant (along, across, inner) triple (SArcStripAttributes). Both shaders get c0 = (s / 11,
// fraction of s, scale, 1) with s = speed x t (t the pass state's game seconds) and c1 = ((1 - a) / 2, a, fade-out,
// shader value C) with a = shader value A; the pixel shader gets the colour in c2 (arc.vert.glsl, arc.frag.glsl).
// The strip is drawn from memory (six triangles, 28-byte vertices) with the blend mode of the arc's blend name.
//
// Material: before it draws, the pass looks up the arc material (kArcMaterial) through the material scenes and
// marks it (flag bits kArcMaterialFlags: no cull, no depth write, no stencil; blend mode kArcBlendMode); without it
// no arc is drawn (said once). Each frame's arcs bind it as a whole (CMaterialBinder::BindPass). Main thread.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "render/core/engine_services.h"
#include "render/core/node_list.h"
#include "render/core/tesla_effects.h"

namespace VynXenon
{
class IFXMaterialScenes;
struct sMaterial;
} // namespace VynXenon

namespace Vyn
{

class CEffectPassState;
class CMaterialBinder;
class CRenderCore;
class IFrameDrawSwitch;

// The arc material by name checksum, what the pass sets in its flags word and its blend mode.
inline constexpr uint32_t kArcMaterial = 0x01488227u;
inline constexpr uint32_t kArcMaterialFlags = 0xA8u;
inline constexpr uint32_t kArcBlendMode = 7u;

// What the draw reads of one arc.
struct SArcDraw
{
	Mth::Vector start;
	Mth::Vector end;
	Mth::Vector direction;
	float width = 0.0f;
	float speed = 0.0f;
	float scale = 0.0f;
	float shaderA = 0.0f;
	float fadeOut = 0.0f;
	float shaderC = 0.0f;
	uint32_t blend = 0;
	float colour[4] = {};
};
SArcDraw ArcDrawOf(const sTeslaEffectObject& arc);

// One vertex of an arc's strip: position (w = 1) and the strip's constant attribute; 28 bytes.
struct SArcVertex
{
	float position[4];
	float attribute[3];
};
static_assert(sizeof(SArcVertex) == 28);

// The strip of one arc seen along the camera's forward axis `forward`.
void BuildArcStrip(const SArcDraw& arc, const Mth::Vector& forward, const SArcStripAttributes& attributes,
                   SArcVertex (&out)[kArcStripVertices]);

// The constants of one arc at `seconds`: rows c0 and c1 (both shaders) and c2 (the pixel shader's colour).
void ArcConstants(const SArcDraw& arc, float seconds, float (&out)[3][4]);

struct SArcPassServices
{
	CRenderCore& core;
	CEffectPassState& passes;
	CNodeListManager& lists;
	CMaterialBinder& binder;
	// A frame whose lists will not be drawn lists no arcs; null: every frame is drawn.
	const IFrameDrawSwitch* frames = nullptr;
	// Where the arc material is looked up; null: it is not found.
	VynXenon::IFXMaterialScenes* materials = nullptr;
};

class CArcPass final : public IFrameArcs
{
public:
	explicit CArcPass(const SArcPassServices& services) : m_services(services) {}
	~CArcPass() override;
	CArcPass(const CArcPass&) = delete;
	CArcPass& operator=(const CArcPass&) = delete;

	// Around a device reset: the strip's vertex declaration.
	void CreateDeviceObjects();
	void ReleaseDeviceObjects();

	void SubmitArcs(const CTeslaManager& arcs) override;

	// The arcs listed for the last viewport built (for tests).
	uint32_t LastArcCount() const { return m_lastCount; }

	// One viewport's arcs as the frame copies them.
	class CFrameArcs final : public CWorldPassEntry
	{
	public:
		CFrameArcs(CArcPass& owner, const Mth::Vector& facing) : forward(facing), m_owner(owner) {}

		SArcDraw arcs[CTeslaManager::kEntries];
		uint32_t count = 0;
		SArcStripAttributes attributes;
		Mth::Vector forward; // the viewport camera's forward axis when the frame was built

	private:
		void DrawEntry() override;

		CArcPass& m_owner;
	};

private:
	// The arc material, found and marked; null (said once) while the scenes lack it.
	VynXenon::sMaterial* FindMaterial();
	void DrawArcs(const CFrameArcs& frame);

	SArcPassServices m_services;
	Host::DeclarationHandle m_declaration{};
	uint32_t m_lastCount = 0;
};

} // namespace Vyn
