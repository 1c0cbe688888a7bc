/*
 * Draws the occlusion culling's state for debugging: quads coloured by state, occluder volumes,
 * hidden counts as text, and node bounds. CBvsDebugDraw decides what to show and sends it to the
 * primitive and text interfaces given at construction. CDebugPrimitiveBatch gathers segments,
 * triangles, spheres and boxes as plain vertices, and nothing in it reaches the device until Flush
 * draws and empties the batch. Count labels depend on DrawOccluderDebug, which holds the flags and
 * screen they need while it runs.
 */
#include "render/platform/bvs_debug.h"

#include <cmath>
#include <cstdio>

#include "core/log_once.h"
#include "render/platform/builtin_shaders.h"

namespace Vyn
{
namespace BvsDebugDetail
{
namespace
{

// Order-dependent: entry i is colour index i + 1.
constexpr uint8_t kColourTable[19][3] = {
    {0, 255, 0},   {0, 0, 255},     {127, 0, 0},   {0, 127, 0},   {0, 0, 127},     {255, 255, 0}, {255, 0, 255},
    {0, 255, 255}, {255, 255, 255}, {127, 255, 0}, {127, 0, 255}, {255, 127, 0},   {255, 0, 127}, {0, 127, 255},
    {0, 255, 127}, {127, 127, 0},   {127, 0, 127}, {0, 127, 127}, {127, 127, 127},
};

constexpr uint32_t kCandidateColour = DebugColour(255, 0, 255, 255);
constexpr uint32_t kTooSmallColour = DebugColour(255, 255, 0, 255);
constexpr uint32_t kInsideColour = DebugColour(255, 0, 0, 255);
constexpr uint32_t kNearColour = DebugColour(255, 127, 0, 255);
constexpr uint32_t kOccluderColour = DebugColour(0, 255, 0, 255);
constexpr uint32_t kNodeDebugColour = DebugColour(255, 255, 255, 32);
constexpr float kLayoutWidth = 1280.0f;
constexpr float kLayoutHeight = 720.0f;
constexpr float kVolumeLength = 400.0f;
// Far enough past any corner for the projection onto the far plane.
constexpr float kProjectionReach = 1.0e5f;

// Swaps the lowest byte with the third and keeps the other two: 0xFF0000FF becomes 0xFFFF0000.
uint32_t DeviceColour(uint32_t engine)
{
	return (engine & 0xFF00FF00u) | (engine & 0xFFu) << 16 | (engine >> 16 & 0xFFu);
}

Mth::Vector QuadCentre(const sBvsQuadNode& quad)
{
	Mth::Vector centre;
	for (int i = 0; i < 4; ++i)
		centre += QuadCorner(quad, i);
	return centre * 0.25f;
}

void QuadCorners(const sBvsQuadNode& quad, Mth::Vector (&corners)[4])
{
	for (int i = 0; i < 4; ++i)
		corners[i] = QuadCorner(quad, i);
}

} // namespace
} // namespace BvsDebugDetail

uint32_t GetDebugColour(int index)
{
	// Pure red is not in the table, so it marks an index outside 1 to 19. Index 3 reads entry 2,
	// which is 127, 0, 0.
	if (index < 1 || index > 19)
		return DebugColour(255, 0, 0, 255);
	const uint8_t* rgb = BvsDebugDetail::kColourTable[index - 1];
	return DebugColour(rgb[0], rgb[1], rgb[2], 255);
}

// Lets the debug drawing run without a font: the label is dropped and its absence logged.
void CNullDebugText::QueueString(float, float, const char*, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "BVS debug text", "fonts");
}

CBvsDebugDraw::CBvsDebugDraw(IDebugPrimitives& primitives, IDebugText& text) : m_primitives(primitives), m_text(text) {}

// Walks the list up to the first null, draws each quad as its state and the flags ask, then resets
// its frame count. With no debug flag it returns before that reset.
void CBvsDebugDraw::DrawOccluderDebug(std::span<sBvsQuadNode* const> quads, const sBvsQuery& query,
                                      std::span<const sOccluder> occluders, uint32_t flags,
                                      const SBvsDebugScreen& screen)
{
	using namespace BvsDebugDetail;
	m_flags = flags;
	if ((flags & kBvsDebugAny) == 0)
		return;
	// Borrowed for this call and cleared at the end, so DrawQuadDebug cannot read a screen that is
	// gone.
	m_screen = &screen;
	uint32_t volumes = 0;
	for (sBvsQuadNode* quad : quads)
	{
		if (quad == nullptr)
			break;
		Mth::Vector corners[4];
		QuadCorners(*quad, corners);
		switch (quad->state)
		{
		case kBvsQuadCandidate:
		case kBvsQuadTooSmall:
		case kBvsQuadInsideOccluder:
		case kBvsQuadNearOccluder:
		{
			if ((flags & kBvsDebugQuads) == 0)
				break;
			const uint32_t colour = quad->state == kBvsQuadCandidate        ? kCandidateColour
			                        : quad->state == kBvsQuadTooSmall       ? kTooSmallColour
			                        : quad->state == kBvsQuadInsideOccluder ? kInsideColour
			                                                                : kNearColour;
			DrawQuadDebug(corners, colour, quad->hiddenCount, quad->frameHiddenCount);
			// The slot of a quad refused last frame may name no occluder of this view.
			const bool refused = quad->state == kBvsQuadInsideOccluder || quad->state == kBvsQuadNearOccluder;
			if (refused && quad->occluderSlot < occluders.size() && occluders[quad->occluderSlot].node != nullptr)
				m_primitives.DrawSegment(QuadCentre(*quad), QuadCentre(*occluders[quad->occluderSlot].node), colour);
			break;
		}
		case kBvsQuadOccluder:
			// Volumes win over slot colours, and without either flag every occluder is the same
			// green.
			if ((flags & kBvsDebugVolumes) != 0)
			{
				if (volumes++ < kBvsDebugMaxVolumes)
				{
					const uint32_t colour = GetDebugColour(quad->occluderSlot);
					// The sides keep the colour with alpha 0x40: 0xFF00FF00 becomes 0x4000FF00.
					DrawOccluderVolume(query.eye, corners, colour, (colour & 0x00FFFFFFu) | 0x40000000u);
				}
			}
			else if ((flags & kBvsDebugSlotColours) != 0)
			{
				DrawQuadDebug(corners, GetDebugColour(quad->occluderSlot), quad->hiddenCount, quad->frameHiddenCount);
			}
			else
			{
				DrawQuadDebug(corners, kOccluderColour, quad->hiddenCount, quad->frameHiddenCount);
			}
			break;
		default:
			break;
		}
		// Reset for each visited quad, even in states not drawn, so a label appears just for a
		// count written since the last reset.
		quad->frameHiddenCount = kBvsNoFrameHidden;
	}
	m_screen = nullptr;
}

// The corners must run round the edge: the triangles share the diagonal from 0 to 2, and the mask
// takes corner 3 back to 0 to close the outline.
void CBvsDebugDraw::DrawQuad(const Mth::Vector (&corners)[4], uint32_t colour)
{
	m_primitives.DrawTriangle(corners[0], corners[1], corners[2], colour);
	m_primitives.DrawTriangle(corners[0], corners[2], corners[3], colour);
	for (int i = 0; i < 4; ++i)
		m_primitives.DrawSegment(corners[i], corners[(i + 1) & 3], colour);
}

void CBvsDebugDraw::DrawQuadDebug(const Mth::Vector (&corners)[4], uint32_t colour, uint32_t hiddenCount,
                                  uint32_t frameHiddenCount)
{
	using namespace BvsDebugDetail;
	DrawQuad(corners, colour);
	if (frameHiddenCount == kBvsNoFrameHidden || (m_flags & kBvsDebugCounts) == 0 || m_screen == nullptr)
		return;
	Mth::Vector point = corners[0];
	point.w = 1.0f;
	const Mth::Vector clip = m_screen->worldToClip.Transform(point);
	// The negated test refuses a NaN w too, and it keeps the divisions below from dividing by
	// zero.
	if (!(clip.w > 0.0f) || m_screen->width <= 0.0f || m_screen->height <= 0.0f)
		return; // behind the viewer
	// Maps -1 to 1 onto the screen, with y turned over because it grows downwards there. At x / w
	// of 0.5 on a screen 1920 wide, screenX is 1440 and x in the layout is 960.
	const float screenX = (clip.x / clip.w * 0.5f + 0.5f) * m_screen->width;
	const float screenY = (0.5f - clip.y / clip.w * 0.5f) * m_screen->height;
	const float x = screenX * kLayoutWidth / m_screen->width;
	const float y = screenY * kLayoutHeight / m_screen->height - m_text.GetLineHeight();
	char label[32];
	std::snprintf(label, sizeof(label), "%d - %d", static_cast<int>(frameHiddenCount), static_cast<int>(hiddenCount));
	m_text.QueueString(x, y, label, kBvsDebugTextColour);
}

// Draws the solid between the quad and a copy moved away from the eye. Each corner moves along its
// own ray, so the volume widens with distance.
void CBvsDebugDraw::DrawOccluderVolume(const Mth::Vector& eye, const Mth::Vector (&corners)[4], uint32_t frontColour,
                                       uint32_t sideColour)
{
	Mth::Vector pushed[4];
	for (int i = 0; i < 4; ++i)
	{
		Mth::Vector away = corners[i] - eye;
		away.w = 0.0f;
		away.Normalize();
		pushed[i] = corners[i] + away * m_pushLength;
	}
	DrawQuad(corners, frontColour);
	DrawQuad(pushed, sideColour);
	for (int i = 0; i < 4; ++i)
	{
		const int next = (i + 1) & 3;
		m_primitives.DrawTriangle(corners[i], corners[next], pushed[next], sideColour);
		m_primitives.DrawTriangle(corners[i], pushed[next], pushed[i], sideColour);
		m_primitives.DrawSegment(corners[i], pushed[i], sideColour);
	}
	Mth::Vector toFirst = corners[0] - eye;
	toFirst.w = 0.0f;
	m_pushLength = BvsDebugDetail::kVolumeLength - toFirst.Length();
}

// Casts each corner from the eye onto the plane and outlines the quad's shadow there.
void CBvsDebugDraw::DrawQuadProjection(const sBvsQuadNode& quad, const sBvsQuery& query)
{
	Mth::Vector projected[4];
	bool hit[4];
	for (int i = 0; i < 4; ++i)
	{
		const Mth::Vector corner = QuadCorner(quad, i);
		const Mth::Vector reach = query.eye + (corner - query.eye) * BvsDebugDetail::kProjectionReach;
		hit[i] = SegmentPlaneHit(query.eye, reach, query.viewPlanes[1], projected[i]);
	}
	for (int i = 0; i < 4; ++i)
	{
		const int next = (i + 1) & 3;
		// An edge needs both its ends to hit, as a missed corner has no projected point to draw
		// to.
		if (hit[i] && hit[next])
			m_primitives.DrawSegment(projected[i], projected[next], BvsDebugDetail::kOccluderColour);
	}
}

// Mode 1 shows just particle systems, as spheres raised by m_textOffset, and does not use
// radiusScale; any other mode draws the node's box or sphere.
void CBvsDebugDraw::DrawNodeVolume(const sBvsNode& node, uint32_t colour, float radiusScale, int mode)
{
	if (mode == 1)
	{
		switch (node.type)
		{
		case kBvsRenderInstance:
		case kBvsSceneGeom:
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "BVS debug mesh spheres",
			                     "scenes");
			return;
		case kBvsParticleSystem:
		case kBvsSplineParticleSystem:
		{
			Mth::Vector sphere = CBvs::GetNodeSphere(&node);
			sphere.y += m_textOffset;
			m_primitives.DrawSphere(sphere, sphere.w, colour);
			return;
		}
		default:
			return;
		}
	}
	if (node.type == kBvsOccluderQuad || node.type >= kBvsObjectTypeCount)
		return;
	// The cast is unchecked, so the pool test must come first.
	if (node.type == kBvsSceneGeom && node.Pool() == kBvsPoolBox)
	{
		const auto& box = static_cast<const sBvsBoxNode&>(node);
		// The box is stored as a fixed-point minimum and size; w of 1 plus w of 0 keeps the
		// maximum a point.
		const Mth::Vector minimum(BvsFromFixed(box.minX), BvsFromFixed(box.minY), BvsFromFixed(box.minZ), 1.0f);
		const Mth::Vector size(BvsFromFixed(box.sizeX), BvsFromFixed(box.sizeY), BvsFromFixed(box.sizeZ), 0.0f);
		m_primitives.DrawBox(minimum, minimum + size, colour);
		return;
	}
	const Mth::Vector sphere = CBvs::GetNodeSphere(&node);
	m_primitives.DrawSphere(sphere, sphere.w * radiusScale, colour);
}

void CBvsDebugDraw::DrawNodeDebug(const sBvsNode& node, uint32_t flagsWord, int colourIndex)
{
	if ((flagsWord & 0x10) != 0)
		DrawNodeVolume(node, BvsDebugDetail::kNodeDebugColour, 1.0f, 1);
	else
		DrawNodeVolume(node, GetDebugColour(colourIndex), 1.0f, 0);
}

void CDebugPrimitiveBatch::DrawSegment(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour)
{
	// Converted to the device's byte order when stored. Each segment adds two vertices, the number
	// Flush divides by.
	const uint32_t argb = BvsDebugDetail::DeviceColour(colour);
	m_lines.push_back({a.x, a.y, a.z, argb});
	m_lines.push_back({b.x, b.y, b.z, argb});
}

void CDebugPrimitiveBatch::DrawTriangle(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c,
                                        uint32_t colour)
{
	const uint32_t argb = BvsDebugDetail::DeviceColour(colour);
	m_triangles.push_back({a.x, a.y, a.z, argb});
	m_triangles.push_back({b.x, b.y, b.z, argb});
	m_triangles.push_back({c.x, c.y, c.z, argb});
}

void CDebugPrimitiveBatch::DrawSphere(const Mth::Vector& centre, float radius, uint32_t colour)
{
	// Three great circles, one around each axis.
	constexpr float kStep = 6.28318530718f / kCircleSegments;
	for (int axis = 0; axis < 3; ++axis)
	{
		// The circle about an axis uses the other two: axis 0 varies y and z, axis 2 varies x and
		// y.
		const auto point = [&](int segment)
		{
			const float c = std::cos(kStep * segment) * radius;
			const float s = std::sin(kStep * segment) * radius;
			Mth::Vector offset;
			offset[(axis + 1) % 3] = c;
			offset[(axis + 2) % 3] = s;
			return Mth::Vector(centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, 1.0f);
		};
		for (int segment = 0; segment < kCircleSegments; ++segment)
			DrawSegment(point(segment), point(segment + 1), colour);
	}
}

void CDebugPrimitiveBatch::DrawBox(const Mth::Vector& minimum, const Mth::Vector& maximum, uint32_t colour)
{
	// Each bit picks the maximum on one axis: 6 is minimum x, maximum y, maximum z.
	const auto corner = [&](int bits)
	{
		return Mth::Vector((bits & 1) != 0 ? maximum.x : minimum.x, (bits & 2) != 0 ? maximum.y : minimum.y,
		                   (bits & 4) != 0 ? maximum.z : minimum.z, 1.0f);
	};
	// The twelve edges join corners that differ in one bit.
	for (int bits = 0; bits < 8; ++bits)
	{
		for (int axis = 1; axis < 8; axis <<= 1)
		{
			// Testing for a clear bit draws each edge once: of 24 pairs of corner and axis, 12
			// pass.
			if ((bits & axis) == 0)
				DrawSegment(corner(bits), corner(bits | axis), colour);
		}
	}
}

void CDebugPrimitiveBatch::Flush(Host::IGraphicsDevice& device, VynXenon::CBuiltinShaders& builtins)
{
	if (m_triangles.empty() && m_lines.empty())
		return;
	// SetBuiltinShader binds the declaration made from this row's format, so the vertices drawn
	// below must have that same format.
	static_assert(VynXenon::kBuiltinShaderRows[kBuiltinShader].flagWord == kVertexFormat);
	builtins.SetBuiltinShader(kBuiltinShader);
	// Triangles go first, so that outlines are drawn after the fills they border.
	if (!m_triangles.empty())
		device.DrawPrimitiveUP(Host::PrimitiveType::TriangleList, static_cast<uint32_t>(m_triangles.size() / 3),
		                       m_triangles.data(), sizeof(SVertex));
	if (!m_lines.empty())
		device.DrawPrimitiveUP(Host::PrimitiveType::LineList, static_cast<uint32_t>(m_lines.size() / 2), m_lines.data(),
		                       sizeof(SVertex));
	// Without this the next Flush would draw the same shapes again.
	m_triangles.clear();
	m_lines.clear();
}

} // namespace Vyn
