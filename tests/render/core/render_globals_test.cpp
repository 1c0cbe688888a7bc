// The render core's operations on the build and draw copies: start values,
// camera set-ups (viewport camera, explicit camera with zoom and far depth),
// the device viewport and the vertex buffers, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/math.h"
#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "matrix_expect.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/transforms.h"
#include "render_device_fixture.h"

namespace RenderGlobalsTests
{

using Mth::Matrix;
using Mth::Vector;

using TestSupport::ExpectNear;

class NoMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

struct GlobalsFixture
{
	GlobalsFixture() : device(log, Parameters(), messages), core(Services(), Caps()) {}

	static Host::PresentParameters Parameters()
	{
		Host::PresentParameters parameters;
		parameters.backBufferWidth = 1280;
		parameters.backBufferHeight = 720;
		return parameters;
	}
	static Vyn::SDeviceCaps Caps() { return TestSupport::ScreenCaps(1280, 720); }
	Vyn::SRenderServices Services() { return {.device = device, .build = build, .draw = draw, .values = values}; }

	Host::VideoLog log;
	NoMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
};

Matrix Frustum(float l, float r, float b, float t, float n, float f)
{
	Matrix m;
	Mth::CreateFrustumMatrix(m, l, r, b, t, n, f);
	return m;
}

TEST(RenderGlobalsStart, IdentityMatricesAndTheStartValues)
{
	GlobalsFixture f;
	f.values.SetScreenSize(800.0f, 600.0f);
	// Whatever the draw copy held goes.
	f.draw.view[3] = Vector(1, 2, 3, 1);
	f.draw.texture[7] = Matrix().Zero();
	f.draw.cameraPosition = Vector(5, 5, 5, 1);
	f.core.InitRenderGlobals(10000.0f);
	for (const Matrix* m : {&f.draw.world, &f.draw.view, &f.draw.projection, &f.draw.worldViewProjection,
	                        &f.draw.inverseView, &f.draw.inverseProjection, &f.draw.cameraView, &f.draw.texture[7]})
		ExpectNear(*m, Matrix());
	EXPECT_FLOAT_EQ(f.draw.startupFar, 10000.0f);
	EXPECT_FLOAT_EQ(f.draw.screenWidth, 800.0f);
	EXPECT_FLOAT_EQ(f.draw.pixelScaleX, 2.0f / 800.0f);
	EXPECT_FLOAT_EQ(f.draw.pixelScaleY, 2.0f / 600.0f);
	// The build copy is the frame's to take over; the start leaves it alone.
	EXPECT_FLOAT_EQ(f.build.startupFar, 0.0f);

	// A screen size of 0 gives pixel scales of 0, not infinities.
	f.values.SetScreenSize(0.0f, 0.0f);
	f.core.InitRenderGlobals(1.0f);
	EXPECT_EQ(f.draw.pixelScaleX, 0.0f);
	EXPECT_EQ(f.draw.pixelScaleY, 0.0f);
}

Vyn::SViewportView Viewport(int32_t kind)
{
	Vyn::SViewportView viewport;
	viewport.camera.position = Vector(0, 0, 10, 1);
	viewport.camera.verticalFov = 90.0f;
	viewport.camera.nearClip = 1.0f;
	viewport.camera.farClip = 100.0f;
	viewport.camera.projectionKind = kind;
	viewport.aspectRatio = 1.0f;
	return viewport;
}

TEST(RenderGlobalsCamera, ViewportCameraSetsTheBuildCopy)
{
	GlobalsFixture f;
	f.build.world = Matrix().Zero();
	f.core.SetViewportCameraTransforms(Viewport(1));
	const Matrix view = Vyn::MakeViewMatrix(Matrix(), Vector(0, 0, 10, 1));
	const Matrix projection = Frustum(-1, 1, -1, 1, 1, 100);
	ExpectNear(f.build.world, Matrix());
	ExpectNear(f.build.view, view);
	ExpectNear(f.build.projection, projection);
	ExpectNear(f.build.cameraProjection, projection);
	ExpectNear(f.build.worldViewProjection, view * projection);
	ExpectNear(f.build.viewProjection, view * projection);
	ExpectNear(f.build.cameraViewProjection, view * projection);
	ExpectNear(f.build.cameraView, view);
	ExpectNear(f.build.inverseView, Vyn::InvertMatrix(view));
	EXPECT_FLOAT_EQ(f.build.nearPlane, 1.0f);
	EXPECT_FLOAT_EQ(f.build.farPlane, 100.0f);
	EXPECT_FLOAT_EQ(f.build.fieldOfView, 90.0f);
	EXPECT_FLOAT_EQ(f.build.cameraPosition.z, 10.0f);
	// The draw copy is not touched.
	ExpectNear(f.draw.projection, Matrix());

	// Kind 0 leaves the projection (and its copy) but moves the view.
	Vyn::SViewportView moved = Viewport(0);
	moved.camera.position = Vector(0, 0, 20, 1);
	f.core.SetViewportCameraTransforms(moved);
	ExpectNear(f.build.projection, projection);
	ExpectNear(f.build.cameraProjection, projection);
	ExpectNear(f.build.view, Vyn::MakeViewMatrix(Matrix(), Vector(0, 0, 20, 1)));

	// Kind 2 is orthographic over the block's screen width.
	f.build.screenWidth = 1000.0f;
	f.core.SetViewportCameraTransforms(Viewport(2));
	ExpectNear(f.build.projection, Vyn::MakeOrthographicProjection(1000.0f, 1.0f, 1.0f, 100.0f));
}

TEST(RenderGlobalsCamera, ExplicitCameraZoomFarDepthAndDefaults)
{
	GlobalsFixture f;
	Vyn::CRenderCore::SCameraSetup setup;
	setup.fieldOfView = 90.0f;
	setup.aspect = 1.0f;
	Vyn::SCameraView camera;
	camera.nearClip = 1.0f;
	camera.farClip = 100.0f;
	setup.camera = &camera;

	// Zoom exactly 1: the plain window.
	f.core.SetCameraTransforms(setup);
	ExpectNear(f.build.projection, Frustum(-1, 1, -1, 1, 1, 100));

	// Zoom 2 scales x and y; far depth then pins depth to the far end, which
	// the camera projection copy does not take.
	setup.zoom = 2.0f;
	setup.farDepth = true;
	f.core.SetCameraTransforms(setup);
	Matrix zoomed = Frustum(-1, 1, -1, 1, 1, 100);
	for (int r = 0; r < 4; ++r)
	{
		zoomed[r][0] *= 2.0f;
		zoomed[r][1] *= 2.0f;
	}
	ExpectNear(f.build.cameraProjection, zoomed);
	Matrix pinned = zoomed;
	pinned[2][2] = -0.999999f;
	pinned[3][2] = 1e-6f;
	ExpectNear(f.build.projection, pinned);
	ExpectNear(f.build.viewProjection, f.build.view * pinned);
	ExpectNear(f.build.cameraViewProjection, f.build.viewProjection);

	// Without a camera: near 0.1 and far 1540 on the build copy, 2540 on the draw copy.
	setup = {};
	f.core.SetCameraTransforms(setup);
	EXPECT_FLOAT_EQ(f.build.nearPlane, 0.1f);
	EXPECT_FLOAT_EQ(f.build.farPlane, 1540.0f);
	f.core.SetDrawCameraTransforms(setup);
	EXPECT_FLOAT_EQ(f.draw.nearPlane, 0.1f);
	EXPECT_FLOAT_EQ(f.draw.farPlane, 2540.0f);
	// Only the draw copy keeps the inverse projection's column.
	const Matrix& inverse = f.draw.inverseProjection;
	EXPECT_FLOAT_EQ(f.draw.inverseProjectionColumn.z, inverse[2][3]);
	EXPECT_FLOAT_EQ(f.draw.inverseProjectionColumn.w, inverse[3][3]);
	EXPECT_FLOAT_EQ(f.build.inverseProjectionColumn.z, 0.0f);
}

TEST(RenderGlobalsCamera, TransformsOfTheTwoCopiesStayApart)
{
	GlobalsFixture f;
	const Matrix world = Vyn::MakeViewMatrix(Matrix(), Vector(1, 2, 3, 1));
	f.core.SetBuildTransform(Vyn::kTransformWorld, world);
	ExpectNear(f.build.world, world);
	ExpectNear(f.draw.world, Matrix());
	f.core.SetTransform(Vyn::kTransformTexture0 + 2, world);
	ExpectNear(f.draw.texture[2], world);
	ExpectNear(f.build.texture[2], Matrix());
}

TEST(RenderGlobalsDevice, DrawViewportIsTruncatedStoredAndSet)
{
	GlobalsFixture f;
	struct Case
	{
		float x, y, w, h;
		uint32_t ex, ey, ew, eh;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Case cases[] = {
	    {10.9f, 20.2f, 640.99f, 360.5f, 10, 20, 640, 360},
	    // Outside the unsigned range: 0 rather than an undefined conversion.
	    {-5.5f, nan, 100.0f, 50.0f, 0, 0, 100, 50},
	};
	for (const Case& c : cases)
	{
		f.device.ClearEvents();
		f.core.SetDrawViewport(c.x, c.y, c.w, c.h, 0.25f, 0.75f);
		const Host::Viewport& stored = f.draw.viewport;
		EXPECT_EQ(stored.x, c.ex);
		EXPECT_EQ(stored.y, c.ey);
		EXPECT_EQ(stored.width, c.ew);
		EXPECT_EQ(stored.height, c.eh);
		EXPECT_FLOAT_EQ(stored.minZ, 0.25f);
		const std::vector<Host::DeviceEvent> sets = f.device.GetEvents(Host::DeviceCall::SetViewport);
		ASSERT_EQ(sets.size(), 1u);
		EXPECT_EQ(sets[0].words[0], c.ex);
		EXPECT_EQ(sets[0].words[2], c.ew);
		EXPECT_FLOAT_EQ(f.device.GetViewport().maxZ, 0.75f);
	}
}

TEST(RenderGlobalsDevice, VertexBuffersAreWriteOnlyAndManaged)
{
	GlobalsFixture f;
	const Host::VertexBufferHandle buffer = f.core.CreateVertexBuffer(256);
	ASSERT_TRUE(buffer);
	const std::vector<Host::DeviceEvent> made = f.device.GetEvents(Host::DeviceCall::CreateVertexBuffer);
	ASSERT_EQ(made.size(), 1u);
	EXPECT_EQ(made[0].words[1], 256u);
	EXPECT_EQ(made[0].words[2], Host::kUsageWriteOnly);
	EXPECT_EQ(made[0].words[3], static_cast<uint32_t>(Host::Pool::Managed));
	f.device.Release(buffer);
	// A length of 0 is refused: null.
	EXPECT_FALSE(f.core.CreateVertexBuffer(0));
}

} // namespace RenderGlobalsTests
