// Debug drawing of the BVS: the occluder selection of a view (every candidate quad coloured by its state, the
// occluders, optionally their volumes and hidden counts as text) and the volumes of registered nodes.
//
// Vyn::CBvsDebugDraw emits segments, triangles, spheres and boxes into an IDebugPrimitives and the count labels into
// an IDebugText. CDebugPrimitiveBatch is the device's IDebugPrimitives: it keeps the lines and triangles of a frame
// (spheres as three circles, boxes as their twelve edges) and Flush, in the draw half, draws them in two calls
// through the graphics device with position-and-colour vertices under the 3D colour built-in shader (row 17,
// vertex format 0x10). The text goes to the fonts, which this version lacks: CNullDebugText says so once.
//
// Colours are engine colours (0xAABBGGRR); the batch converts them to the device's 0xAARRGGBB.
//
// Drawing resets each listed quad's frame hidden count to kBvsNoFrameHidden (the selection sets it to 0 when the
// quad becomes an occluder again). A quad whose slot names no occluder of this view draws no line toward one.
// The mesh spheres of scene geometries and render instances (mode 1 of DrawNodeVolume) need the scenes' meshes,
// which this version lacks: said once, nothing drawn for them.
//
// Thread: main thread. The batch allocates only when a frame draws more than it ever drew before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_occlusion.h"
#include "render/platform/bvs_query.h"

namespace VynXenon
{
class CBuiltinShaders;
} // namespace VynXenon

namespace Vyn
{

// Bits of the BVS debug-draw flags (a script integer the per-frame queries read).
inline constexpr uint32_t kBvsDebugQuads = 0x01;       // quads that were not made occluders, by state
inline constexpr uint32_t kBvsDebugVolumes = 0x02;     // the occluders' volumes
inline constexpr uint32_t kBvsDebugCounts = 0x10;      // each drawn quad's counts as text
inline constexpr uint32_t kBvsDebugSlotColours = 0x20; // occluders coloured by their slot
inline constexpr uint32_t kBvsDebugAny = 0x37;         // nothing is drawn without one of these
inline constexpr uint32_t kBvsDebugMaxVolumes = 200;   // occluder volumes per call
inline constexpr uint32_t kBvsDebugTextColour = 0xFF008080;
inline constexpr float kBvsDebugInitialPush = 2250.0f; // how far a volume's corners are first pushed from the eye

// An engine colour from its components.
constexpr uint32_t DebugColour(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
	return (alpha & 0xFF) << 24 | (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF);
}

// The debug colour table: indices 1..19 (bvs_debug.cpp), anything else red.
uint32_t GetDebugColour(int index);

class IDebugPrimitives
{
public:
	virtual ~IDebugPrimitives() = default;
	virtual void DrawSegment(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour) = 0;
	virtual void DrawTriangle(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, uint32_t colour) = 0;
	virtual void DrawSphere(const Mth::Vector& centre, float radius, uint32_t colour) = 0;
	virtual void DrawBox(const Mth::Vector& minimum, const Mth::Vector& maximum, uint32_t colour) = 0;
};

// The default font's text queue, in a 1280 x 720 layout.
class IDebugText
{
public:
	virtual ~IDebugText() = default;
	// The font's height times its text scale.
	virtual float GetLineHeight() const = 0;
	virtual void QueueString(float x, float y, const char* text, uint32_t colour) = 0;
};

class CNullDebugText final : public IDebugText
{
public:
	float GetLineHeight() const override { return 0.0f; }
	void QueueString(float x, float y, const char* text, uint32_t colour) override;
};

// Where the text labels go on screen: viewport 0's world-to-clip matrix (row vectors) and the screen size.
struct SBvsDebugScreen
{
	Mth::Matrix worldToClip;
	float width = 1280.0f;
	float height = 720.0f;
};

class CBvsDebugDraw
{
public:
	CBvsDebugDraw(IDebugPrimitives& primitives, IDebugText& text);

	// Draws the quads of the list (the view's candidates) by their states with the query's eye and occluders, as
	// the flags ask; then every listed quad's frame hidden count becomes kBvsNoFrameHidden.
	void DrawOccluderDebug(std::span<sBvsQuadNode* const> quads, const sBvsQuery& query,
	                       std::span<const sOccluder> occluders, uint32_t flags, const SBvsDebugScreen& screen);
	// Two triangles and the four edges; with the counts flag and a frame hidden count that is set, the label
	// "<frame hidden> - <hidden>" at the first corner.
	void DrawQuadDebug(const Mth::Vector (&corners)[4], uint32_t colour, uint32_t hiddenCount,
	                   uint32_t frameHiddenCount);
	// The quad, the quad pushed away from the eye and the four sides between them.
	void DrawOccluderVolume(const Mth::Vector& eye, const Mth::Vector (&corners)[4], uint32_t frontColour,
	                        uint32_t sideColour);
	// The quad's outline projected from the eye onto the view's far plane.
	void DrawQuadProjection(const sBvsQuadNode& quad, const sBvsQuery& query);
	// Mode 0: scene geometries their box, quads and unknown types nothing, others their sphere; mode 1: mesh
	// spheres (not built) and particle systems' spheres raised by the text offset.
	void DrawNodeVolume(const sBvsNode& node, uint32_t colour, float radiusScale, int mode);
	void DrawNodeDebug(const sBvsNode& node, uint32_t flagsWord, int colourIndex);

	// The per-frame text offset, cleared by the frame's queries.
	void ClearTextOffset() { m_textOffset = 0.0f; }
	float GetPushLength() const { return m_pushLength; }

private:
	void DrawQuad(const Mth::Vector (&corners)[4], uint32_t colour);

	IDebugPrimitives& m_primitives;
	IDebugText& m_text;
	const SBvsDebugScreen* m_screen = nullptr; // during DrawOccluderDebug
	uint32_t m_flags = 0;
	float m_pushLength = kBvsDebugInitialPush;
	float m_textOffset = 0.0f;
};

// The device's debug primitives.
class CDebugPrimitiveBatch final : public IDebugPrimitives
{
public:
	struct SVertex
	{
		float x, y, z;
		uint32_t colour; // 0xAARRGGBB
	};
	static constexpr uint32_t kVertexFormat = 0x10;
	static constexpr uint32_t kBuiltinShader = 17; // "_3D_Col", whose vertices are kVertexFormat
	static constexpr int kCircleSegments = 16;

	void DrawSegment(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour) override;
	void DrawTriangle(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, uint32_t colour) override;
	void DrawSphere(const Mth::Vector& centre, float radius, uint32_t colour) override;
	void DrawBox(const Mth::Vector& minimum, const Mth::Vector& maximum, uint32_t colour) override;

	// Selects the built-in shader, draws the triangles, then the lines, each in one call, and empties the batch.
	// An empty batch selects and draws nothing.
	void Flush(Host::IGraphicsDevice& device, VynXenon::CBuiltinShaders& builtins);
	std::span<const SVertex> GetLineVertices() const { return m_lines; }
	std::span<const SVertex> GetTriangleVertices() const { return m_triangles; }

private:
	std::vector<SVertex> m_lines;
	std::vector<SVertex> m_triangles;
};

} // namespace Vyn
