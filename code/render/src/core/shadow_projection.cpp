/*
 * Works out the light's view and projection for one shadow map at a time and hands them to the
 * renderer. SetupShadowMapTransforms runs ComputeShadowFit, which cuts the map's depth slice out
 * of the camera frustum and picks a fixed perspective, a warped or an orthographic fit. It then
 * updates the shared CShadowSettings and packs the result into an SShadowInstall, which
 * UploadShadowMapConstants sends to the shaders and the draw transforms, so the setup has to come
 * first. Matrices act on row vectors: products read left to right and row 3 holds the translation.
 * View-space depths are negative in front of the camera.
 */
#include "render/core/shadow_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/core/effect_pass_state.h"

namespace Vyn
{

namespace ShadowProjectionDetail
{
namespace
{

// Through a matrix with the divide by w.
Mth::Vector Project(const Mth::Matrix& m, const Mth::Vector& v)
{
	Mth::Vector out = m.Transform(v);
	// A w of 0 has no finite point behind it, so such a vector is returned undivided.
	if (out.w != 0.0f)
	{
		const float inverse = 1.0f / out.w;
		out = {out.x * inverse, out.y * inverse, out.z * inverse, 1.0f};
	}
	return out;
}

// Leaves w alone, because the warp stores a w in its up axis before normalising it. A zero vector
// stays as it is and gives 0.
float NormaliseXyz(Mth::Vector& v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	if (length > 0.0f)
	{
		v.x /= length;
		v.y /= length;
		v.z /= length;
	}
	return length;
}

// A depth (negative, view space) through the camera projection to normalised depth.
float NormalisedDepth(const Mth::Matrix& projection, float z)
{
	// The third and fourth output columns for the point (0, 0, z, 1), with the divide by w in the
	// same step.
	return (z * projection[2][2] + projection[3][2]) / (z * projection[2][3] + projection[3][3]);
}

// The end depth of map k, pulled towards its aligned value as the view turns along the light.
float EndDepth(const SShadowMapParams& params, uint32_t map, float alignment)
{
	const float end = params.cascadeEnd[map];
	if (!params.autoAdjust)
		return end;
	// Depths are negative, so max picks the nearer end and the slice can only get shorter. With
	// end -100, aligned end -60 and alignment 0.5 the result is 40 * 0.5 - 100 = -80; an aligned
	// end of -150 changes nothing.
	return (std::max(params.alignedEnd[map], end) - end) * alignment + end;
}

// The eight corners of a slice (x, y = +-1 at the two normalised depths), near face first.
void SliceCorners(Mth::Vector (&corners)[8], float zStart, float zEnd)
{
	constexpr float kXs[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
	constexpr float kYs[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
	for (int i = 0; i < 4; ++i)
	{
		// The split at index 4 matters: OrthographicFit averages each face by it, and the warp
		// reads its near depth from corner 0.
		corners[i] = {kXs[i], kYs[i], zStart, 1.0f};
		corners[i + 4] = {kXs[i], kYs[i], zEnd, 1.0f};
	}
}

// The warp's axes: its depth axis becomes the map's vertical axis, the light direction the map's depth.
const Mth::Matrix kWarpAxes(Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(0.0f, 0.0f, -0.5f, 0.0f),
                            Mth::Vector(0.0f, 2.0f, 0.0f, 0.0f), Mth::Vector(0.0f, -1.0f, 0.5f, 1.0f));

// With follow set, the box is fitted around the slice's corners and its centre is reported back;
// otherwise it is a square of params.radius around params.target.
void OrthographicFit(const SShadowMapParams& params, const Mth::Vector& d, const Mth::Matrix& inverseProjection,
                     const Mth::Matrix& world, const Mth::Vector& forward, float zStart, float zEnd, uint32_t map,
                     SShadowFit& fit)
{
	Mth::Vector points[8];
	Mth::Vector centre = params.target;
	if (params.follow)
	{
		SliceCorners(points, zStart, zEnd);
		Mth::Vector nearCentre;
		Mth::Vector farCentre;
		for (int i = 0; i < 8; ++i)
		{
			Mth::Vector view = Project(inverseProjection, points[i]);
			// Added in view space, before the world transform, so the slice slides along the line
			// of sight whichever way the camera faces.
			view.z += params.depthOffset[map];
			points[i] = Project(world, view);
			Mth::Vector& face = i < 4 ? nearCentre : farCentre;
			face = face + points[i] * 0.25f;
		}
		centre = (nearCentre + farCentre) * 0.5f;
		// Scaling and adding the points also changed w, so it is set back to 1 for use as a
		// position.
		centre.w = 1.0f;
		fit.hasCentre = true;
		fit.centre = centre;
	}
	const Mth::Vector eye = centre - d * params.lightDistance;
	// Solves up.d = 0 for y while keeping the view's horizontal heading. With d = (0.6, -0.8, 0)
	// and forward = (1, 0, 0) it gives -0.6 / -0.8 = 0.75, and 0.6 - 0.8 * 0.75 = 0. A level light
	// has no such division and takes 1.
	const float upY = d.y == 0.0f ? 1.0f : (-d.z * forward.z - forward.x * d.x) / d.y;
	Mth::Vector up(forward.x, upY, forward.z, 0.0f);
	// A camera looking straight up or down has no horizontal heading, which can leave the vector
	// at zero; world up then stands in.
	if (up.LengthSqr() == 0.0f)
		up = {0.0f, 1.0f, 0.0f, 0.0f};
	Mth::CreateLookAtMatrix(fit.lightView, eye, centre, up);

	SShadowMapRecord& record = fit.record;
	if (params.follow)
	{
		// The bounds start inverted, so the first corner sets all four.
		record.left = record.bottom = std::numeric_limits<float>::max();
		record.right = record.top = -std::numeric_limits<float>::max();
		for (const Mth::Vector& point : points)
		{
			// Only x and y are fitted to the slice. Depth stays with lightNear and lightFar, so
			// casters between the light and the slice are not cut off by the slice's own depth.
			const Mth::Vector light = Project(fit.lightView, point);
			record.left = std::min(record.left, light.x);
			record.right = std::max(record.right, light.x);
			record.bottom = std::min(record.bottom, light.y);
			record.top = std::max(record.top, light.y);
		}
	}
	else
	{
		record.left = record.bottom = -params.radius;
		record.right = record.top = params.radius;
	}
	record.lightNear = params.lightNear;
	record.lightFar = params.lightFar;
	Mth::CreateOrthoMatrix(fit.lightProjection, record.left, record.right, record.bottom, record.top, params.lightNear,
	                       params.lightFar);
	fit.recordWritten = true;
}

} // namespace
} // namespace ShadowProjectionDetail

void ComputeFixedShadowProjection(Mth::Matrix& lightView, Mth::Matrix& lightProjection, const Mth::Vector& direction,
                                  float halfAngle, const SShadowMapParams& params)
{
	Mth::CreateLookAtMatrix(lightView, params.position, params.position + direction,
	                        Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f));
	// Half the window's size on the near plane, with the angle in radians: 45 degrees and a near
	// distance of 10 give h = 10.
	const float h = std::tan(halfAngle) * params.lightNear;
	Mth::CreateFrustumMatrix(lightProjection, -h, h, -h, h, params.lightNear, params.lightFar);
}

// Looks across the light, along the view, with a perspective whose eye lies n units before the
// slice, so that the parts near the camera get more of the map. The larger n is, the closer the
// result comes to an orthographic one.
void ComputeWarpedShadowProjection(const Mth::Matrix& inverseProjection, const Mth::Matrix& cameraWorld,
                                   Mth::Matrix& lightView, Mth::Matrix& lightProjection, const Mth::Vector& direction,
                                   float zStart, float zEnd, uint32_t map, const SShadowMapParams& params)
{
	using namespace ShadowProjectionDetail;
	// The light basis: L against the light, U the view direction made perpendicular to it, S across both.
	Mth::Vector light(-direction.x, -direction.y, -direction.z, 0.0f);
	NormaliseXyz(light);
	light.w = -direction.w;
	const Mth::Vector viewAxis(cameraWorld[2].x, cameraWorld[2].y, cameraWorld[2].z, 0.0f);
	const float viewDotLight = Mth::DotProduct(viewAxis, light);
	Mth::Vector up = viewAxis - light * viewDotLight;
	up.w = -viewDotLight * light.w;
	// View and light are almost parallel here, so the difference has no steady direction. The
	// camera's vertical axis replaces it; being perpendicular to viewAxis, it brings the sine
	// below to about 0, which for a positive exponent selects the orthographic branch.
	if (up.LengthSqr() <= 0.0001f)
		up = {-cameraWorld[1].x, -cameraWorld[1].y, -cameraWorld[1].z, -cameraWorld[1].w};
	else
		NormaliseXyz(up);
	const Mth::Vector side = Mth::CrossProduct(light, up);
	Mth::Matrix basis;
	basis.Ident();
	basis[0] = {side.x, side.y, side.z, 0.0f};
	basis[1] = light;
	basis[2] = up;
	// The rows of basis lead from light space to the world, so the inverse leads into light space:
	// x across, y towards the light, z back towards the viewer.
	const Mth::Matrix toLight = InvertMatrix(basis);

	Mth::Vector corners[8];
	SliceCorners(corners, zStart, zEnd);
	for (Mth::Vector& corner : corners)
		corner = Project(inverseProjection, corner);
	// Must be read now, while the corners are in view space; the follow loop overwrites them with
	// light-space positions.
	const float nearDepth = -corners[0].z;

	Mth::Vector lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
	               std::numeric_limits<float>::max(), 0.0f);
	Mth::Vector hi(-lo.x, -lo.y, -lo.z, 0.0f);
	if (params.follow)
		for (Mth::Vector& corner : corners)
		{
			corner = toLight.Transform(Project(cameraWorld, corner));
			for (int axis = 0; axis < 3; ++axis)
			{
				lo[axis] = std::min(lo[axis], corner[axis]);
				hi[axis] = std::max(hi[axis], corner[axis]);
			}
		}

	// The sine of the angle between view and light, raised to the exponent. At 30 degrees it is
	// 0.5 with exponent 1 and 0.25 with exponent 2.
	const float sine = std::pow(std::max(0.0f, std::fabs(Mth::DotProduct(up, viewAxis))), params.warpExponent);
	const Mth::Vector target = toLight.Transform(params.target);
	Mth::Vector t;
	Mth::Matrix projection;
	// Heights along the light, with y growing towards it: lightDistance 100, lightNear 10 and
	// lightFar 300 give -200 to 90.
	const float bottom = params.lightDistance - params.lightFar;
	const float top = params.lightDistance - params.lightNear;
	if (sine <= 0.01f)
	{
		// Looking along the light: no warp helps, the fit is orthographic.
		float left = -params.radius;
		float right = params.radius;
		float depth = 2.0f * params.radius;
		if (params.follow)
		{
			// Centres the slice in x and y and puts its side nearest the viewer at z = 0, where
			// the depth range starts.
			t = {-(lo.x + hi.x) * 0.5f, -(lo.y + hi.y) * 0.5f, -hi.z, 1.0f};
			left = lo.x + t.x;
			right = hi.x + t.x;
			depth = hi.z - lo.z;
		}
		else
			t = {-target.x, -target.y, -params.radius - target.z, 1.0f};
		Mth::CreateOrthoMatrix(projection, left, right, bottom, top, 0.0f, depth);
	}
	else
	{
		// Offset 2, near depth 1 and sine 0.5 give n = 6; a sine of 0.25 gives 12 and so a weaker
		// warp. The max stops a negative offset from turning n negative.
		const float n = std::max(0.0f, (params.warpOffset[map] + nearDepth) / sine);
		float left = -params.radius;
		float right = params.radius;
		float depth = 2.0f * params.radius;
		if (params.follow)
		{
			t = {-(lo.x + hi.x) * 0.5f, -(lo.y + hi.y) * 0.5f, -(n + hi.z), 1.0f};
			left = std::numeric_limits<float>::max();
			right = -left;
			for (const Mth::Vector& corner : corners)
			{
				const float x = corner.x + t.x;
				const float z = corner.z + t.z;
				// The frustum's sides are given on the near plane, so x shrinks by n over the
				// distance: n = 6, x = 4, z = -12 gives 2.
				const float windowX = -n * x / z;
				left = std::min(left, windowX);
				right = std::max(right, windowX);
			}
			depth = hi.z - lo.z;
		}
		else
			t = {-target.x, -target.y, -(n + params.radius) - target.z, 1.0f};
		Mth::CreateFrustumMatrix(projection, left, right, bottom, top, n, n + depth);
	}
	lightView = toLight;
	lightView[3] = t;
	// The axis swap gives y' = 2z - w and z' = (w - y) / 2. Depth 0 to 1 becomes -1 to 1 down the
	// map, and y from 1 to -1 becomes depth 0 to 1, so what is nearest the light gets the smallest
	// depth.
	lightProjection = projection * kWarpAxes;
}

// Indexes the cascade arrays with map as given; ComputeShadowFit clamps it beforehand.
SShadowSlice ComputeShadowSlice(const SShadowMapParams& params, const Mth::Vector& direction,
                                const Mth::Matrix& cameraView, const Mth::Matrix& cameraProjection, uint32_t map)
{
	using namespace ShadowProjectionDetail;
	const Mth::Matrix world = InvertMatrix(cameraView);
	const Mth::Vector forward(-world[2].x, -world[2].y, -world[2].z, 0.0f);
	const float alignment = std::fabs(Mth::DotProduct(forward, direction));
	SShadowSlice slice;
	slice.endDepth = EndDepth(params, map, alignment);
	slice.zEnd = NormalisedDepth(cameraProjection, slice.endDepth);
	// Map 1 starts exactly where map 0 ends, auto-adjustment included, so the slices neither gap
	// nor overlap.
	if (map == 1)
	{
		slice.startDepth = EndDepth(params, 0, alignment);
		slice.zStart = NormalisedDepth(cameraProjection, slice.startDepth);
	}
	return slice;
}

SShadowFit ComputeShadowFit(const SShadowMapParams& params, const Mth::Vector& shadowDirection,
                            const Mth::Matrix& cameraView, const Mth::Matrix& cameraProjection, uint32_t map)
{
	using namespace ShadowProjectionDetail;
	// The fit takes the shadow direction as a direction: a fourth component (the settings start with 1) would make
	// the warp's light basis a projective map, and the map would no longer hold the casters along the light.
	const Mth::Vector direction(shadowDirection.x, shadowDirection.y, shadowDirection.z, 0.0f);
	map = std::min<uint32_t>(map, kShadowMapCount - 1);
	const Mth::Matrix world = InvertMatrix(cameraView);
	const Mth::Matrix inverseProjection = InvertMatrix(cameraProjection);
	const Mth::Vector forward(-world[2].x, -world[2].y, -world[2].z, 0.0f);
	const SShadowSlice slice = ComputeShadowSlice(params, direction, cameraView, cameraProjection, map);

	SShadowFit fit;
	// Tested before warp, so perspective wins when both switches are on. It needs no slice and
	// sets neither record nor centre.
	if (params.perspective)
	{
		ComputeFixedShadowProjection(fit.lightView, fit.lightProjection, direction, params.halfAngle[map], params);
		return fit;
	}
	if (params.warp)
	{
		ComputeWarpedShadowProjection(inverseProjection, world, fit.lightView, fit.lightProjection, direction,
		                              slice.zStart, slice.zEnd, map, params);
		// The warp's bounds are already inside its projection, so the record gets a fixed unit box
		// rather than measured sides.
		fit.record = {-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f};
		fit.recordWritten = true;
		return fit;
	}
	OrthographicFit(params, direction, inverseProjection, world, forward, slice.zStart, slice.zEnd, map, fit);
	return fit;
}

SShadowInstall SetupShadowMapTransforms(CShadowSettings& settings, const Mth::Matrix& cameraView,
                                        const Mth::Matrix& cameraProjection, bool drawHalf, uint32_t map,
                                        uint32_t viewportSlot)
{
	map = std::min<uint32_t>(map, kShadowMapCount - 1);
	const Mth::Vector& d = settings.GetShadowDirection();
	const SShadowMapParams& params = settings.GetShadowMapParams();
	const SShadowFit fit = ComputeShadowFit(params, d, cameraView, cameraProjection, map);

	SShadowMapRecord& record = settings.Record(viewportSlot, map);
	// Without a written record the slot keeps what an earlier fit left there, and that is what
	// install.record passes on.
	if (fit.recordWritten)
		record = fit.record;
	// Only map 0 with drawHalf off moves the target, so map 1's centre cannot replace it. A later
	// fit without follow starts from this point.
	if (fit.hasCentre && !drawHalf && map == 0)
		settings.SetShadowMapVector(EShadowVector::Target, fit.centre);

	SShadowInstall install;
	install.lightView = fit.lightView;
	install.lightProjection = fit.lightProjection;
	// Leads from camera view space through the world to the light's clip space, so its input is a
	// view-space position.
	install.shadowMatrix = InvertMatrix(cameraView) * fit.lightView * fit.lightProjection;
	install.lightVector = {-d.x, -d.y, -d.z, -d.w};
	const float mapEnd = -params.cascadeEnd[1];
	// The last two values are where the far fade starts and ends: a second cascade end of -100
	// with farBlend 10 gives 90 and 100.
	install.fadeConstant = {params.nearBlend[0], params.nearBlend[1], mapEnd - params.farBlend, mapEnd};
	install.record = record;
	return install;
}

void InstallShadowMapTransforms(EngineGlobals& block, const SShadowInstall& install, BlockCopy copy)
{
	Mth::Matrix identity;
	identity.Ident();
	SetBlockTransform(block, kTransformWorld, identity, copy);
	SetBlockTransform(block, kTransformView, install.lightView, copy);
	SetBlockTransform(block, kTransformProjection, install.lightProjection, copy);
}

void UploadShadowMapConstants(CEffectPassState& passes, const SShadowInstall& install, uint32_t map)
{
	// Returns before the transforms as well, so an unknown map changes nothing at all.
	if (map > 1)
		return;
	// Vertex registers of the shadow constants.
	constexpr uint32_t kLightVector = 140;
	constexpr uint32_t kFade = 141;
	constexpr uint32_t kPixelFade = 139;
	constexpr uint32_t kMatrixMap0 = 144;
	constexpr uint32_t kMatrixMap1 = 148;
	float matrix[16];
	// Flattened row by row. Sixteen floats fill four registers: 144 to 147 for map 0 and 148 to
	// 151 for map 1.
	for (int row = 0; row < 4; ++row)
		for (int column = 0; column < 4; ++column)
			matrix[row * 4 + column] = install.shadowMatrix[row][column];
	CRenderCore& core = passes.GetCore();
	Host::IGraphicsDevice& device = core.GetDevice();
	// The light vector and the fade serve both maps but are sent with map 0 only, so uploading map
	// 1 alone leaves the earlier values in place.
	if (map == 0)
	{
		const float light[4] = {install.lightVector.x, install.lightVector.y, install.lightVector.z,
		                        install.lightVector.w};
		const float fade[4] = {install.fadeConstant.x, install.fadeConstant.y, install.fadeConstant.z,
		                       install.fadeConstant.w};
		device.SetVertexShaderConstantF(kLightVector, light);
		device.SetVertexShaderConstantF(kFade, fade);
		device.SetPixelShaderConstantF(kPixelFade, fade);
		device.SetVertexShaderConstantF(kMatrixMap0, matrix);
		passes.SetPixelShaderConstants(kConstShadowSetup, light, 1);
		passes.SetPixelShaderConstants(kConstShadowMatrix, matrix, 4);
	}
	else
	{
		device.SetVertexShaderConstantF(kMatrixMap1, matrix);
	}
	InstallShadowMapTransforms(core.Draw(), install, BlockCopy::Draw);
}

} // namespace Vyn
