// The electric-arc pass: the arc table's active arcs copied into each viewport's lists and drawn as shaded strips.
#include "render/platform/arc_pass.h"

#include <cmath>
#include <new>

#include "core/log_once.h"
#include "render/core/camera.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/pass_flags.h"
#include "render/core/render_core.h"
#include "render/core/transforms.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"

namespace Vyn
{

namespace ArcPassDetail
{

// The strip's vertex: position (four floats) and its constant attribute (three floats, on the normal's slot).
constexpr Host::VertexElement kElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclFloat3, 0, Host::kUsageNormal, 0},
    Host::kDeclEnd,
};
// The strip's two inner pairs lie at these shares of the way from the start to the end.
constexpr float kInnerNear = 0.2f;
constexpr float kInnerFar = 0.8f;

} // namespace ArcPassDetail

SArcDraw ArcDrawOf(const sTeslaEffectObject& arc)
{
	SArcDraw draw;
	draw.start = arc.start;
	draw.end = arc.end;
	draw.direction = arc.direction;
	draw.width = arc.width;
	draw.speed = arc.speed;
	draw.scale = arc.scale;
	draw.shaderA = arc.shaderA;
	draw.fadeOut = arc.fadeOut;
	draw.shaderC = arc.shaderC;
	draw.blend = arc.blend;
	draw.colour[0] = arc.colour.x;
	draw.colour[1] = arc.colour.y;
	draw.colour[2] = arc.colour.z;
	draw.colour[3] = arc.colour.w;
	return draw;
}

// Makes a flat ribbon that turns about the arc to face the viewer: the cross product of forward
// and direction gives the sideways offset. The offset shrinks as the arc lines up with the view
// and is zero when the two are parallel, which leaves a strip without area.
void BuildArcStrip(const SArcDraw& arc, const Mth::Vector& forward, const SArcStripAttributes& attributes,
                   SArcVertex (&out)[kArcStripVertices])
{
	using namespace ArcPassDetail;
	const Mth::Vector& d = arc.direction;
	const float half = arc.width * 0.5f;
	// o = (f x D) x w / 2: across the arc and across the line of sight.
	const float o[3] = {(forward.y * d.z - forward.z * d.y) * half, (forward.z * d.x - forward.x * d.z) * half,
	                    (forward.x * d.y - forward.y * d.x) * half};
	// Linear interpolation on one axis: from 2 to 12 at share 0.2 gives 4.
	const auto at = [&](float share, int axis)
	{
		const float a[3] = {arc.start.x, arc.start.y, arc.start.z};
		const float b[3] = {arc.end.x, arc.end.y, arc.end.z};
		return a[axis] + (b[axis] - a[axis]) * share;
	};
	// Each pair: its place along the arc and how much of the offset it spreads by.
	constexpr float kPairs[kArcStripVertices / 2][2] = {
	    {0.0f, 0.5f}, {kInnerNear, 1.0f}, {kInnerFar, 1.0f}, {1.0f, 0.5f}};
	// With an offset of length 1 the end pairs lie 0.5 to each side and the inner pairs 1, so the
	// ribbon narrows towards both ends.
	for (int pair = 0; pair < kArcStripVertices / 2; ++pair)
	{
		for (int side = 0; side < 2; ++side)
		{
			// Sides alternate within each pair, the order a triangle strip needs: pair 1 fills
			// vertices 2 and 3.
			SArcVertex& vertex = out[2 * pair + side];
			const float spread = (side == 0 ? -1.0f : 1.0f) * kPairs[pair][1];
			for (int axis = 0; axis < 3; ++axis)
				vertex.position[axis] = at(kPairs[pair][0], axis) + o[axis] * spread;
			vertex.position[3] = 1.0f;
			for (int k = 0; k < 3; ++k)
				vertex.attribute[k] = attributes.vertex[2 * pair + side][k];
		}
	}
}

// Both shaders get rows 0 and 1 and the pixel shader alone gets row 2, so the row order is tied to
// the counts in DrawArcs. With speed 2 at 1.75 seconds, s is 3.5 and row 0 starts 0.318, 0.5.
void ArcConstants(const SArcDraw& arc, float seconds, float (&out)[3][4])
{
	const float s = arc.speed * seconds;
	const float a = arc.shaderA;
	// Subtracting the floor keeps the fraction from going below 0 for negative s too: -0.25 gives
	// 0.75.
	const float rows[3][4] = {
	    {s / 11.0f, s - std::floor(s), arc.scale, 1.0f},
	    {(1.0f - a) * 0.5f, a, arc.fadeOut, arc.shaderC},
	    {arc.colour[0], arc.colour[1], arc.colour[2], arc.colour[3]},
	};
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 4; ++c)
			out[r][c] = rows[r][c];
}

CArcPass::~CArcPass() { ReleaseDeviceObjects(); }

void CArcPass::CreateDeviceObjects()
{
	// The test makes a repeated call harmless; without it the first declaration would be lost
	// unreleased.
	if (!m_declaration)
		m_declaration = m_services.core.GetDevice().CreateVertexDeclaration(ArcPassDetail::kElements);
}

void CArcPass::ReleaseDeviceObjects()
{
	if (m_declaration)
		m_services.core.GetDevice().Release(m_declaration);
	// Clearing the handle makes a second release do nothing and lets CreateDeviceObjects build a
	// new one.
	m_declaration = {};
}

VynXenon::sMaterial* CArcPass::FindMaterial()
{
	VynXenon::sMaterial* material =
	    m_services.materials != nullptr ? m_services.materials->FindMaterial(kArcMaterial) : nullptr;
	if (material == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "electric-arc material", Core::LogLevel::Warning,
		              "electric arcs: material 0x%08x is missing, no arc is drawn", kArcMaterial);
		return nullptr;
	}
	// Set on every lookup, before DrawArcs binds the material, so the record found carries the arc
	// flags and blend mode.
	material->flags |= kArcMaterialFlags;
	material->blendMode = kArcBlendMode;
	return material;
}

void CArcPass::SubmitArcs(const CTeslaManager& arcs)
{
	m_lastCount = 0;
	if (m_services.frames != nullptr && m_services.frames->IsDrawSkipped())
		return;
	SArcDraw drawn[CTeslaManager::kEntries];
	uint32_t count = 0;
	for (int i = 0; i < CTeslaManager::kEntries; ++i)
		if (arcs.GetAt(i).IsActive())
			drawn[count++] = ArcDrawOf(arcs.GetAt(i));
	if (count == 0)
		return;
	// Builds an entry in the memory given for a viewport: the arcs are the same for each, the
	// forward vector is that camera's own.
	const auto copyFor = [&](void* memory, const SViewportFrame& frame)
	{
		auto* copy = new (memory) CFrameArcs(*this, frame.camera->GetMatrix()[2]);
		for (uint32_t i = 0; i < count; ++i)
			copy->arcs[i] = drawn[i];
		copy->count = count;
		copy->attributes = arcs.StripAttributes();
		// All arcs share one entry, so the first active arc's start stands for the whole group.
		copy->centre = drawn[0].start;
		return copy;
	};
	const uint32_t listed = ListWorldPassEntries<CFrameArcs>(m_services.lists, copyFor);
	if (listed > 0)
		m_lastCount = count;
}

// The entry holds the pass by reference, so the pass must outlive the lists it is in.
void CArcPass::CFrameArcs::DrawEntry() { m_owner.DrawArcs(*this); }

void CArcPass::DrawArcs(const CFrameArcs& frame)
{
	VynXenon::sMaterial* material = FindMaterial();
	if (material == nullptr || !m_declaration || frame.count == 0)
		return;
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	m_services.passes.SetShaderPassType(0);
	m_services.binder.BindPass(*material, nullptr, 0);
	// The strips are in world space.
	core.SetTransform(kTransformWorld, Mth::Matrix());
	// Set after BindPass, so that these values and not the material's are in force for the strips.
	core.SetVertexDeclaration(m_declaration);
	core.SetRenderState(Host::kRsAlphaBlendEnable, 1u);
	core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 1u);
	float time[4];
	m_services.passes.GetTimeConstants(time);
	for (uint32_t i = 0; i < frame.count; ++i)
	{
		const SArcDraw& arc = frame.arcs[i];
		SArcVertex strip[kArcStripVertices];
		BuildArcStrip(arc, frame.forward, frame.attributes, strip);
		float constants[3][4];
		ArcConstants(arc, time[0], constants);
		// Eight floats are rows 0 and 1, twelve are all three; each row fills one four-float
		// register.
		device.SetVertexShaderConstantF(0, {&constants[0][0], 8});
		device.SetPixelShaderConstantF(0, {&constants[0][0], 12});
		m_services.binder.ApplyBlendMode(GetBlendMode(arc.blend));
		device.DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, kArcStripVertices - 2, strip, sizeof(SArcVertex));
	}
	// What draws next is not left blending or with the material's states.
	core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsZWriteEnable, 1u);
	// Forgets the material, since the states changed here no longer match what its bind left.
	m_services.passes.SetLastBoundMaterial(nullptr);
}

} // namespace Vyn
