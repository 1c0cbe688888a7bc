// BVS debug drawing: what each debug flag draws of a view's quads (by state, volumes, slot colours, count labels),
// the frame hidden counts it resets, node volumes, and the batch's draw calls on the recording device.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "host/video_recording.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_debug.h"
#include "render/platform/bvs_occlusion.h"
#include "render/platform/vertex_format.h"
#include "render_rig.h"

namespace BvsDebugTests
{

using namespace Vyn;

// Stands in for both drawing interfaces, so the tests pass one object twice to CBvsDebugDraw. It
// stores only what they compare, in call order. Spheres and boxes share the colours list, so an
// index into it counts both kinds together, while segments and triangles keep their colours in
// lists of their own.
struct Recorder final : IDebugPrimitives, IDebugText
{
	void DrawSegment(const Mth::Vector& a, const Mth::Vector&, uint32_t colour) override
	{
		segments.push_back(colour);
		segmentStarts.push_back(a);
	}
	void DrawTriangle(const Mth::Vector&, const Mth::Vector&, const Mth::Vector&, uint32_t colour) override
	{
		triangles.push_back(colour);
	}
	void DrawSphere(const Mth::Vector& centre, float radius, uint32_t colour) override
	{
		// The radius travels in w, so one vector comparison covers centre and size.
		spheres.push_back(Mth::Vector(centre.x, centre.y, centre.z, radius));
		colours.push_back(colour);
	}
	void DrawBox(const Mth::Vector& minimum, const Mth::Vector& maximum, uint32_t colour) override
	{
		// Only the extent is kept, not the position. The w components cancel when both corners
		// carry the same w, which is why an expected box ends in 0.
		boxes.push_back(maximum - minimum);
		colours.push_back(colour);
	}
	// A fixed height lets the label test work out the expected y by hand.
	float GetLineHeight() const override { return 10.0f; }
	void QueueString(float x, float y, const char* text, uint32_t colour) override
	{
		labels.push_back(text);
		// Position and colour are those of the last label only, so a test that checks them should
		// expect a single label.
		labelX = x;
		labelY = y;
		labelColour = colour;
	}

	std::vector<uint32_t> segments;
	std::vector<Mth::Vector> segmentStarts;
	std::vector<uint32_t> triangles;
	std::vector<Mth::Vector> spheres;
	std::vector<Mth::Vector> boxes;
	std::vector<uint32_t> colours;
	std::vector<std::string> labels;
	float labelX = 0.0f;
	float labelY = 0.0f;
	uint32_t labelColour = 0;
};

// Builds a 2 x 2 square centred on the z axis at the given depth, with its corners in fixed point
// as the BVS stores them. The slot is an index into the occluder array handed to the draw call.
// Both hidden counts are set, so a count label has something to print: 3 for the frame and 12 in
// total.
sBvsQuadNode Quad(uint8_t state, uint8_t slot, float z)
{
	sBvsQuadNode quad;
	quad.flags = kBvsPoolQuad;
	quad.type = kBvsOccluderQuad;
	quad.state = state;
	quad.occluderSlot = slot;
	const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
	for (int i = 0; i < 4; ++i)
	{
		quad.points[i][0] = BvsToFixed(corners[i][0]);
		quad.points[i][1] = BvsToFixed(corners[i][1]);
		quad.points[i][2] = BvsToFixed(z);
	}
	quad.hiddenCount = 12;
	quad.frameHiddenCount = 3;
	return quad;
}

constexpr uint32_t kMagenta = DebugColour(255, 0, 255, 255);
constexpr uint32_t kRed = DebugColour(255, 0, 0, 255);
constexpr uint32_t kGreen = DebugColour(0, 255, 0, 255);

TEST(BvsDebug, FlagsChooseWhatIsDrawn)
{
	struct Case
	{
		uint32_t flags;
		size_t triangles; // 2 per drawn quad, 12 more per volume
		size_t segments;  // 4 per drawn quad, 1 per line toward an occluder, 12 per volume
		size_t labels;
		uint32_t occluderColour; // of the occluder's first triangle, 0 when it is not drawn as a quad
	};
	// With 0x01 all three quads are drawn: 3 x 2 = 6 triangles and 3 x 4 = 12 edges, plus one line
	// from the quad inside the occluder, which makes 13 segments. The other rows add up in the
	// same way from the per-quad and per-volume numbers above.
	const Case cases[] = {
	    {0x00, 0, 0, 0, 0},                 // nothing asked
	    {0x40, 0, 0, 0, 0},                 // no bit of 0x37
	    {0x01, 6, 13, 0, kGreen},           // refused quads plus the occluder in green
	    {0x04, 2, 4, 0, kGreen},            // only the occluder, in green
	    {0x11, 6, 13, 3, kGreen},           // and their counts
	    {0x20, 2, 4, 0, GetDebugColour(1)}, // the occluder in its slot's colour
	    {0x02, 12, 12, 0, 0},               // the occluder's volume
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.flags);
		sBvsQuadNode occluder = Quad(kBvsQuadOccluder, 1, 10.0f);
		sBvsQuadNode candidate = Quad(kBvsQuadCandidate, 0, 20.0f);
		sBvsQuadNode inside = Quad(kBvsQuadInsideOccluder, 1, 30.0f);
		sOccluder occluders[2];
		// Index 1 matches the slot given to the occluder and to the quad inside it; the line
		// toward the occluder is found through this entry.
		occluders[1].node = &occluder;
		// The null entry must be passed over; the expected counts allow for three quads only.
		std::vector<sBvsQuadNode*> list = {&candidate, &occluder, &inside, nullptr};
		sBvsQuery query;
		Recorder recorder;
		CBvsDebugDraw draw(recorder, recorder);
		draw.DrawOccluderDebug(list, query, occluders, test.flags, SBvsDebugScreen{});

		EXPECT_EQ(recorder.triangles.size(), test.triangles);
		EXPECT_EQ(recorder.segments.size(), test.segments);
		EXPECT_EQ(recorder.labels.size(), test.labels);
		if (test.flags & kBvsDebugQuads)
		{
			// Quads are drawn in list order, so the candidate's magenta comes first and the red of
			// the quad inside the occluder comes last.
			EXPECT_EQ(recorder.triangles.front(), kMagenta);
			EXPECT_EQ(recorder.triangles.back(), kRed);
		}
		if (test.occluderColour != 0)
		{
			// When refused quads are drawn too, the candidate's two triangles stand ahead of the
			// occluder's, which then start at index 2.
			const size_t first = (test.flags & kBvsDebugQuads) ? 2 : 0;
			EXPECT_EQ(recorder.triangles[first], test.occluderColour);
		}
		// Flags without a bit of 0x37 leave the frame counts at the 3 set by Quad. Any other value
		// resets them, even when no label was asked for.
		const uint32_t reset = (test.flags & 0x37) != 0 ? kBvsNoFrameHidden : 3u;
		EXPECT_EQ(candidate.frameHiddenCount, reset);
		EXPECT_EQ(occluder.frameHiddenCount, reset);
	}
}

TEST(BvsDebug, LabelsAndTheirPlace)
{
	Recorder recorder;
	CBvsDebugDraw draw(recorder, recorder);
	SBvsDebugScreen screen;
	screen.width = 640.0f;
	screen.height = 360.0f; // the label is laid out in 1280 x 720 whatever the screen
	sBvsQuadNode shown = Quad(kBvsQuadTooSmall, 0, 10.0f);
	sBvsQuadNode reset = Quad(kBvsQuadTooSmall, 0, 10.0f);
	reset.frameHiddenCount = kBvsNoFrameHidden;
	// A fresh quad is needed for the second half: the first draw resets the frame count of the
	// quads it visits, and a reset quad gets no label anyway, which would hide what is being
	// tested.
	sBvsQuadNode behind = Quad(kBvsQuadTooSmall, 0, 10.0f);
	std::vector<sBvsQuadNode*> list = {&shown, &reset};
	draw.DrawOccluderDebug(list, sBvsQuery{}, {}, kBvsDebugQuads | kBvsDebugCounts, screen);
	// The frame count comes first, then the total. The second quad differs only in its reset frame
	// count and adds no label.
	ASSERT_EQ(recorder.labels, std::vector<std::string>{"3 - 12"});
	// The identity matrix puts corner (-1, -1) at the bottom left of the screen.
	EXPECT_FLOAT_EQ(recorder.labelX, 0.0f);
	// The bottom edge is y = 720 in the layout space, and the text is lifted by one line height of
	// 10. Laid out in the real screen height it would be 350.
	EXPECT_FLOAT_EQ(recorder.labelY, 720.0f - 10.0f);
	EXPECT_EQ(recorder.labelColour, kBvsDebugTextColour);

	// A corner behind the viewer gets no label.
	screen.worldToClip[3] = Mth::Vector(0.0f, 0.0f, 0.0f, -1.0f);
	recorder.labels.clear();
	std::vector<sBvsQuadNode*> behindList = {&behind};
	// With that last row the clip w of every corner is -1, whatever its x, y and z.
	draw.DrawOccluderDebug(behindList, sBvsQuery{}, {}, kBvsDebugQuads | kBvsDebugCounts, screen);
	EXPECT_TRUE(recorder.labels.empty());
}

TEST(BvsDebug, AStaleSlotDrawsNoLineTowardAnOccluder)
{
	Recorder recorder;
	CBvsDebugDraw draw(recorder, recorder);
	sBvsQuadNode near = Quad(kBvsQuadNearOccluder, 7, 10.0f); // slot 7 of a view with one occluder
	sOccluder occluders[1];
	std::vector<sBvsQuadNode*> list = {&near};
	draw.DrawOccluderDebug(list, sBvsQuery{}, occluders, kBvsDebugQuads, SBvsDebugScreen{});
	// Just the four edges of the quad. A fifth segment would mean that slot 7 had been looked up
	// in an array of one.
	EXPECT_EQ(recorder.segments.size(), 4u);
}

TEST(BvsDebug, OccluderVolumePushLength)
{
	Recorder recorder;
	CBvsDebugDraw draw(recorder, recorder);
	EXPECT_FLOAT_EQ(draw.GetPushLength(), kBvsDebugInitialPush);
	const Mth::Vector corners[4] = {{0, 0, 100, 1}, {1, 0, 100, 1}, {1, 1, 100, 1}, {0, 1, 100, 1}};
	draw.DrawOccluderVolume(Mth::Vector(0, 0, 0, 1), corners, kGreen, kRed);
	// The push length is state kept in CBvsDebugDraw: drawing a volume replaces the initial value,
	// here with 300 for a quad whose plane lies 100 in front of the viewpoint.
	EXPECT_FLOAT_EQ(draw.GetPushLength(), 300.0f);
	EXPECT_EQ(recorder.triangles.size(), 12u);
}

TEST(BvsDebug, QuadProjectionOnTheFarPlane)
{
	Recorder recorder;
	CBvsDebugDraw draw(recorder, recorder);
	sBvsQuery query;
	query.eye = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	// A plane holds the points whose dot product with its normal equals w: -z = -1000 gives z =
	// 1000. Entry 1 is the far plane used by the projection.
	query.viewPlanes[1] = Mth::Vector(0.0f, 0.0f, -1.0f, -1000.0f); // z = 1000, facing the eye
	draw.DrawQuadProjection(Quad(kBvsQuadOccluder, 0, 10.0f), query);
	ASSERT_EQ(recorder.segmentStarts.size(), 4u);
	// The ray from the eye through corner (-1, -1, 10) is stretched by 1000 / 10 = 100 and ends at
	// (-100, -100, 1000).
	EXPECT_NEAR(recorder.segmentStarts[0].x, -100.0f, 1e-2f);
	EXPECT_NEAR(recorder.segmentStarts[0].y, -100.0f, 1e-2f);
	EXPECT_NEAR(recorder.segmentStarts[0].z, 1000.0f, 1e-2f);

	// A quad behind the eye never reaches the far plane.
	recorder.segmentStarts.clear();
	draw.DrawQuadProjection(Quad(kBvsQuadOccluder, 0, -10.0f), query);
	EXPECT_TRUE(recorder.segmentStarts.empty());
}

TEST(BvsDebug, NodeVolumes)
{
	Recorder recorder;
	CBvsDebugDraw draw(recorder, recorder);
	sBvsSphereNode sphere;
	sphere.flags = kBvsPoolSphere;
	sphere.type = kBvsParticleSystem;
	CBvs::SetNodeSphere(&sphere, 1.0f, 2.0f, 3.0f, 4.0f);
	sBvsBoxNode box;
	box.flags = kBvsPoolBox;
	box.type = kBvsSceneGeom;
	box.sizeX = BvsToFixedSize(2.0f);
	box.sizeY = BvsToFixedSize(3.0f);
	box.sizeZ = BvsToFixedSize(4.0f);
	sBvsQuadNode quad = Quad(kBvsQuadOccluder, 0, 1.0f);

	// The last argument picks the entry of the colour table, which the checks on colours 2 and 3
	// rely on.
	draw.DrawNodeDebug(sphere, 0, 2);
	draw.DrawNodeDebug(box, 0, 3);
	draw.DrawNodeDebug(quad, 0, 3);
	draw.DrawNodeVolume(sphere, kGreen, 0.5f, 0);
	// One sphere comes from DrawNodeDebug and one from DrawNodeVolume; the quad node adds neither
	// a sphere nor a box.
	ASSERT_EQ(recorder.spheres.size(), 2u);
	EXPECT_EQ(recorder.spheres[0], Mth::Vector(1.0f, 2.0f, 3.0f, 4.0f));
	// The volume is drawn at the scale passed in: radius 4 x 0.5 = 2.
	EXPECT_FLOAT_EQ(recorder.spheres[1].w, 2.0f);
	ASSERT_EQ(recorder.boxes.size(), 1u);
	EXPECT_EQ(recorder.boxes[0], Mth::Vector(2.0f, 3.0f, 4.0f, 0.0f));
	EXPECT_EQ(recorder.colours[0], GetDebugColour(2));
	EXPECT_EQ(recorder.colours[1], GetDebugColour(3));

	// With flag 0x10 a particle system draws its sphere in white; instances wait for their meshes.
	draw.DrawNodeDebug(sphere, 0x10, 2);
	// The white replaces the table colour that argument 2 would have picked.
	EXPECT_EQ(recorder.colours.back(), DebugColour(255, 255, 255, 32));
	sphere.type = kBvsRenderInstance;
	draw.DrawNodeDebug(sphere, 0x10, 2);
	// Still three: the same node, now typed as a render instance, adds no sphere.
	EXPECT_EQ(recorder.spheres.size(), 3u);
}

TEST(BvsDebug, ColourTable)
{
	EXPECT_EQ(GetDebugColour(1), DebugColour(0, 255, 0, 255));
	EXPECT_EQ(GetDebugColour(12), DebugColour(255, 127, 0, 255));
	EXPECT_EQ(GetDebugColour(19), DebugColour(127, 127, 127, 255));
	// Numbers outside 1 to 19 fall back to red instead of reading past the table.
	EXPECT_EQ(GetDebugColour(0), kRed);
	EXPECT_EQ(GetDebugColour(20), kRed);
}

// The render core over the recording device with the built-in shaders over our material library.
struct ShaderRig : RenderTestSupport::RecordingBuiltinRig
{
	ShaderRig()
	{
		core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		TestSupport::ReadLibrary(file);
		std::string error;
		// A fatal ASSERT returns from its function and cannot be used in a constructor, hence
		// EXPECT. The library has to be loaded before InitBuiltinShaders, which resolves its rows
		// against it.
		EXPECT_TRUE(library.LoadImage(file, error)) << error;
		formats.InitVertexFormats();
		builtins.InitBuiltinShaders();
	}
};

TEST(BvsDebug, TheBatchDrawsThroughTheDevice)
{
	ShaderRig rig;
	Host::RecordingGraphicsDevice& device = rig.made.device;
	CDebugPrimitiveBatch batch;
	const Mth::Vector a(0, 0, 0, 1);
	const Mth::Vector b(1, 0, 0, 1);
	const Mth::Vector c(0, 1, 0, 1);
	batch.DrawTriangle(a, b, c, DebugColour(0x11, 0x22, 0x33, 0x44));
	batch.DrawSegment(a, b, kGreen);
	batch.DrawBox(a, Mth::Vector(1, 1, 1, 1), kGreen);
	batch.DrawSphere(a, 2.0f, kGreen);
	// Device colours are 0xAARRGGBB.
	EXPECT_EQ(batch.GetTriangleVertices()[0].colour, 0x44112233u);
	EXPECT_EQ(batch.GetLineVertices()[0].colour, 0xFF00FF00u);

	device.BeginScene();
	device.ClearEvents();
	batch.Flush(device, rig.builtins);
	std::vector<std::string> draws;
	for (const Host::DeviceEvent& event : device.GetEvents(Host::DeviceCall::DrawUP))
		draws.push_back(Host::DescribeEvent(event));
	// One segment, the box's 12 edges, and three circles for the sphere.
	const uint32_t lines = 1 + 12 + 3 * CDebugPrimitiveBatch::kCircleSegments;
	// The numbers are primitive type, primitive count and vertex stride. Everything queued goes
	// out in two draws, triangles first and then lines, however many shapes were added.
	EXPECT_EQ(draws, (std::vector<std::string>{"DrawUP 4 1 16", "DrawUP 2 " + std::to_string(lines) + " 16"}));
	EXPECT_EQ(device.GetVertexDeclaration(), rig.formats.GetVertexDeclaration(CDebugPrimitiveBatch::kVertexFormat));
	// Flush empties the batch, so the second call below has nothing left and must not touch the
	// device at all, not even to select a shader.
	EXPECT_TRUE(batch.GetLineVertices().empty());

	// An empty batch draws nothing.
	device.ClearEvents();
	batch.Flush(device, rig.builtins);
	EXPECT_TRUE(device.GetEvents().empty());
	device.EndScene();
}

} // namespace BvsDebugTests
