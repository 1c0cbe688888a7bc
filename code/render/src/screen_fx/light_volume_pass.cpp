// The light-volume pass: the draw group's beams copied into each viewport's lists and drawn as flat beams.
#include "render/screen_fx/light_volume_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/camera.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/frame_services.h"
#include "render/core/light_volume_table.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/core/transforms.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "render/screen_fx/screen_fx_list.h"
#include "render/screen_fx/screen_fx_state.h"

namespace Vyn
{

using namespace Crc::literals;

namespace LightVolumePassDetail
{

constexpr const char* kEffectName = "LightVolumeFlatBeam";
constexpr const char* kSpotEffectName = "LightVolumeFloorSpot";
constexpr const char* kSpotTexturedEffectName = "LightVolumeFloorSpotTextured";
// The stages the projector texture is sampled from: the floor spot's first, the volume's third.
constexpr uint32_t kSpotTextureStage = 0;
constexpr uint32_t kVolumeTextureStage = 2;
// The stage the volume's shader takes the dust from for its drifting noise.
constexpr uint32_t kDustTextureStage = 1;
constexpr float kConeAngleStep = 6.2831926f / float(kLightConeSegments);
constexpr uint32_t kRingPoints = kLightConeSegments + 2;
// A start radius below this is the cone form, its apex at the light.
constexpr float kConeForm = 0.01f;

// The two unit vectors across a direction.
void Across(const Mth::Vector& d, Mth::Vector& a, Mth::Vector& b)
{
	const Mth::Vector helper =
	    std::fabs(d.y) < 0.9f ? Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f) : Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f);
	a = Mth::Vector(helper.y * d.z - helper.z * d.y, helper.z * d.x - helper.x * d.z, helper.x * d.y - helper.y * d.x,
	                0.0f);
	const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
	a = length > 0.0f ? Mth::Vector(a.x / length, a.y / length, a.z / length, 0.0f)
	                  : Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);
	b = Mth::Vector(d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x, 0.0f);
}
// The registers of the volume's constants (both shaders, the last two the vertex shader's only), of the squared
// radius along the beam (pixel) and of the world, view and projection matrix and the world matrix our light
// effects take (vertex).
constexpr uint32_t kVolumeRegisters = CLightVolumePass::kVolumeConstants;
constexpr uint32_t kVolumePixelRegisters = 15;
constexpr uint32_t kRadiusRegister = 17;
constexpr uint32_t kWorldViewProjectionRegister = 20;
constexpr uint32_t kWorldRegister = 24;
// The flat beam's vertex constants and the floor spot's pixel constants.
constexpr uint32_t kFlatBeamRegisters = 6;
constexpr uint32_t kSpotColourRegister = 11;
// The noise's fixed scale, the last constant of the volume and of the flat beam.
constexpr float kNoiseScale = 0.2f;
// The beam projection's clip distances: the perspective's near, the orthographic one's near.
constexpr float kPerspectiveNear = 0.01f;
constexpr float kOrthographicNear = 0.1f;
// Radii closer than this are projected in parallel.
constexpr float kParallelRadii = 0.1f;

void MatrixRows(const Mth::Matrix& m, float (*rows)[4])
{
	for (int r = 0; r < 4; ++r)
	{
		rows[r][0] = m[r].x;
		rows[r][1] = m[r].y;
		rows[r][2] = m[r].z;
		rows[r][3] = m[r].w;
	}
}

void SetRow(float (&row)[4], float x, float y, float z, float w)
{
	row[0] = x;
	row[1] = y;
	row[2] = z;
	row[3] = w;
}

// A script number that sets a value of the block: finite ones only.
bool Usable(float value) { return std::isfinite(value); }
// A ray is followed this share of itself past the plane; the spot lies this high above the plane.
constexpr float kRayBeyond = 0.01f;
constexpr float kSpotLift = 0.005f;
constexpr float kFlatRay = 0.01f;

// A floor spot's vertex: position and texture coordinate.
struct SSpotVertex
{
	float position[4];
	float uv[4];
};
static_assert(sizeof(SSpotVertex) == 32);
constexpr Host::VertexElement kSpotElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclFloat4, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};

// The flat beam's corners: (side -1 or 1, along 0 or 1), a fan of two triangles.
constexpr float kCorners[4][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
constexpr Host::VertexElement kElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    Host::kDeclEnd,
};

float Dot3(const Mth::Vector& a, const Mth::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length3(const Mth::Vector& v) { return std::sqrt(Dot3(v, v)); }

constexpr uint32_t kVolumeFogType = 0x56d3a917u;

// The viewport's active volume fog, the haze its beams light; null when it has none.
const Gfx::CVolumeFogFXPropsState* FindVolumeFog(const SScreenFXRenderCopy* effects)
{
	for (uint32_t i = 0; i < GetRenderCount(effects); ++i)
	{
		const SScreenFXRenderEntry& entry = effects->entries[i];
		if (entry.type != kVolumeFogType || entry.current == nullptr)
			continue;
		const auto* fog = dynamic_cast<const Gfx::CVolumeFogFXPropsState*>(entry.current);
		if (fog != nullptr && fog->IsActive())
			return fog;
	}
	return nullptr;
}

} // namespace LightVolumePassDetail

std::string LightConeEffectName(uint32_t variant)
{
	std::string name = "_Raytrace_Cone";
	if ((variant & kConeVariantCone) != 0)
		name += "_cone";
	if ((variant & kConeVariantProjector) != 0)
		name += "_projector";
	if ((variant & kConeVariantProjectorTexture) != 0)
		name += "_projectortexture";
	if ((variant & kConeVariantVolume) != 0)
		name += "_volume";
	return name;
}

uint32_t LightConeVariantOf(const SLightBeam& beam)
{
	uint32_t variant = beam.startRadius < LightVolumePassDetail::kConeForm ? kConeVariantCone : 0u;
	if (beam.projectorKind == kProjectorEffectKind)
		variant += beam.projector ? kConeVariantProjector + kConeVariantProjectorTexture : kConeVariantProjector;
	if (beam.strength != 0.0f)
		variant |= kConeVariantVolume;
	return variant;
}

uint32_t LightConePoints(uint32_t index, std::span<float> out)
{
	using namespace LightVolumePassDetail;
	uint32_t written = 0;
	const auto add = [&](float x, float y, float z, float w)
	{
		if ((written + 1) * 4 > out.size())
			return;
		float* point = out.data() + size_t{written} * 4;
		point[0] = x;
		point[1] = y;
		point[2] = z;
		point[3] = w;
		++written;
	};
	const auto ring = [&](uint32_t k, float& c, float& s)
	{
		const float angle = float(k) * kConeAngleStep;
		c = std::cos(angle);
		s = std::sin(angle);
	};
	float c = 0.0f, s = 0.0f;
	switch (index)
	{
	case 0: // the cone's side: a fan from the apex to the ring at depth 1
	case 1: // a cap at depth 1
	case 3: // a cap at depth 0
	case 4: // a cap at depth 1
		add(0.0f, 0.0f, index == 0 || index == 3 ? 0.0f : 1.0f, 1.0f);
		for (uint32_t k = 0; k < kRingPoints; ++k)
		{
			ring(k, c, s);
			add(c, s, index == 3 ? 0.0f : 1.0f, 1.0f);
		}
		break;
	case 2: // the cylinder's side wall
		for (uint32_t k = 0; k < kRingPoints; ++k)
		{
			ring(k, c, s);
			add(c, s, 0.0f, 1.0f);
			add(c, s, 1.0f, 1.0f);
		}
		break;
	case 5: // the flat beam's four points
		add(1.0f, 0.0f, 0.0f, 1.0f);
		add(-1.0f, 0.0f, 0.0f, 1.0f);
		add(0.0f, -1.0f, 1.0f, 0.0f);
		add(0.0f, 1.0f, 1.0f, 0.0f);
		break;
	default:
		break;
	}
	return written;
}

bool FloorSpotCorners(const SLightBeam& beam, float ground, Mth::Vector (&corners)[4])
{
	using namespace LightVolumePassDetail;
	if (!(beam.length > 0.01f))
		return false;
	// Two unit vectors across the beam: any vector not along the direction, crossed with it, then the direction
	// crossed with that.
	const Mth::Vector& d = beam.direction;
	Mth::Vector a;
	Mth::Vector b;
	Across(d, a, b);
	if (!(Length3(a) > 0.0f))
		return false;
	constexpr float kSigns[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
	for (int k = 0; k < 4; ++k)
	{
		const float sa = kSigns[k][0], sb = kSigns[k][1];
		const auto point = [&](float along, float radius)
		{
			return Mth::Vector(beam.position.x + d.x * along + (a.x * sa + b.x * sb) * radius,
			                   beam.position.y + d.y * along + (a.y * sa + b.y * sb) * radius,
			                   beam.position.z + d.z * along + (a.z * sa + b.z * sb) * radius, 1.0f);
		};
		const Mth::Vector start = point(0.0f, beam.startRadius);
		const Mth::Vector end = point(beam.length, beam.endRadius);
		const Mth::Vector ray(end.x - start.x, end.y - start.y, end.z - start.z, 0.0f);
		if (std::fabs(ray.y) < kFlatRay)
			return false;
		const float t = (ground - start.y) / ray.y;
		if (!(t >= 0.0f))
			return false;
		const float reach = t + kRayBeyond;
		corners[k] = Mth::Vector(start.x + ray.x * reach, ground + kSpotLift, start.z + ray.z * reach, 1.0f);
	}
	return true;
}

bool FaceBeam(SLightBeam& beam, const Mth::Vector& camera, Mth::Vector& side)
{
	using namespace LightVolumePassDetail;
	// The axis point at the camera's distance along the beam, on the side of the light the camera is on: a camera
	// below a lamp that shines down is measured against the part of the axis beside it, not its mirror image above
	// the lamp.
	const Mth::Vector fromLight(camera.x - beam.position.x, camera.y - beam.position.y, camera.z - beam.position.z,
	                            0.0f);
	const float along = Dot3(beam.direction, fromLight);
	const Mth::Vector nearest(beam.position.x + beam.direction.x * along, beam.position.y + beam.direction.y * along,
	                          beam.position.z + beam.direction.z * along, 1.0f);
	const Mth::Vector toAxis(nearest.x - camera.x, nearest.y - camera.y, nearest.z - camera.z, 0.0f);
	const float distance = Length3(toAxis);
	const float outside = distance - beam.endRadius;
	if (!(outside >= 0.0f))
		return false;
	beam.strength *= std::min(outside, 1.0f);
	// The camera on the axis line itself leaves no side to face: the beam is seen end on.
	if (distance <= 0.0f)
		return false;
	const Mth::Vector u(toAxis.x / distance, toAxis.y / distance, toAxis.z / distance, 0.0f);
	side = Mth::Vector(u.y * beam.direction.z - u.z * beam.direction.y, u.z * beam.direction.x - u.x * beam.direction.z,
	                   u.x * beam.direction.y - u.y * beam.direction.x, 0.0f);
	return true;
}

void BeamRadiusCoefficients(const float (&shape)[4], float (&out)[4])
{
	const float start = shape[0];
	const float end = shape[1];
	const float length = shape[2];
	const bool cone = start < LightVolumePassDetail::kConeForm;
	const float k = length != 0.0f ? (cone ? end : end - start) / length : 0.0f;
	out[0] = k;
	out[1] = k * k;
	out[2] = cone ? 0.0f : 2.0f * start * k;
	out[3] = cone ? 0.0f : start * start;
}

void InsideShape(const float (&shape)[4], float density, const SLightConeParams& params, float (&out)[4])
{
	for (uint32_t i = 0; i < SLightConeParams::kShapeValues; ++i)
		out[i] = params.keepUnscaled[i] ? shape[i] : shape[i] * density;
}

void ResetLightConeParams(SLightConeParams& params) { params = {.scrollSpeeds = {0.35f, 0.55f, 0.8f, 1.1f}}; }

void ReadLightConeParams(IScriptGlobals& globals, SLightConeParams& params)
{
	using LightVolumePassDetail::Usable;
	float values[24];
	uint32_t count = globals.GetFloats(Crc::NameChecksum(kLightConeScrollSpeedsGlobal), std::span<float>(values, 4));
	for (uint32_t i = 0; i < count; ++i)
		if (Usable(values[i]))
			params.scrollSpeeds[i] = values[i];
	count = globals.GetFloats(Crc::NameChecksum(kLightConeGroundHeightGlobal), std::span<float>(values, 1));
	if (count == 1 && Usable(values[0]))
		params.groundHeight = values[0];
	count = globals.GetFloats(Crc::NameChecksum(kLightConeInsideKeepsGlobal),
	                          std::span<float>(values, SLightConeParams::kShapeValues));
	for (uint32_t i = 0; i < count; ++i)
		params.keepUnscaled[i] = values[i] != 0.0f;
	// Per corner, for x, y and z in turn: the switch, then the value.
	count = globals.GetFloats(Crc::NameChecksum(kLightConeFixedSpotGlobal), values);
	for (uint32_t i = 0; i < count; ++i)
	{
		const uint32_t corner = i / 6;
		const uint32_t axis = (i % 6) / 2;
		if (i % 2 == 0)
			params.fixSpot[corner][axis] = values[i] != 0.0f;
		else if (Usable(values[i]))
			params.fixedSpot[corner][axis] = values[i];
	}
}

bool FloorSpotCorners(const SLightBeam& beam, const SLightConeParams& params, Mth::Vector (&corners)[4])
{
	if (!FloorSpotCorners(beam, params.groundHeight, corners))
		return false;
	for (int corner = 0; corner < 4; ++corner)
		for (int axis = 0; axis < 3; ++axis)
			if (params.fixSpot[corner][axis])
				corners[corner][axis] = params.fixedSpot[corner][axis];
	return true;
}

Mth::Matrix InverseMatrix(const Mth::Matrix& m)
{
	const float determinant = m.Determinant();
	if (!std::isfinite(determinant) || determinant == 0.0f)
		return Mth::Matrix();
	Mth::Matrix out;
	out.Adjoint(m);
	const float scale = 1.0f / determinant;
	for (int r = 0; r < 4; ++r)
		out[r] = out[r] * scale;
	return out;
}

void ComputeBeamProjection(const SLightBeam& beam, const Mth::Vector& camera, SBeamProjection& out)
{
	using namespace LightVolumePassDetail;
	const Mth::Vector& d = beam.direction;
	// The turn of the z axis onto the direction turns the y axis onto the beam's up.
	Mth::Matrix turn;
	Mth::CreateRotationBetween(turn, Mth::Vector(0.0f, 0.0f, 1.0f, 0.0f), d);
	const Mth::Vector up = turn[1];
	const Mth::Vector& light = beam.position;
	Mth::CreateLookAtMatrix(out.view, light, Mth::Vector(light.x + d.x, light.y + d.y, light.z + d.z, 1.0f), up);
	out.camera = out.view.Transform(Mth::Vector(camera.x, camera.y, camera.z, 1.0f));

	// The far distance stays beyond the near one for the shortest beam.
	const float far = std::max(beam.length, 2.0f * kOrthographicNear);
	const bool cone = beam.startRadius < kConeForm;
	// A narrowing beam's apex lies ahead of it (its angle is 0): no perspective from there covers the beam.
	const bool angled = beam.coneAngle > 1e-4f && beam.coneAngle < 3.14f;
	Mth::Matrix projection;
	if ((cone || std::fabs(beam.startRadius - beam.endRadius) >= kParallelRadii) && angled)
	{
		const float half = kPerspectiveNear * std::tan(beam.coneAngle * 0.5f);
		Mth::CreateFrustumMatrix(projection, -half, half, -half, half, kPerspectiveNear, far);
		if (cone)
		{
			out.origin = Mth::Vector(light.x, light.y, light.z, 1.0f);
			out.projection = out.view * projection;
			return;
		}
		// The apex, where the cone's sides meet: its distance back from the far end, behind the light for a beam
		// that widens.
		const float back = beam.length - beam.apexDistance;
		out.origin = Mth::Vector(light.x + d.x * back, light.y + d.y * back, light.z + d.z * back, 1.0f);
		Mth::Matrix apexView;
		Mth::CreateLookAtMatrix(apexView, out.origin,
		                        Mth::Vector(out.origin.x + d.x, out.origin.y + d.y, out.origin.z + d.z, 1.0f), up);
		out.projection = apexView * projection;
		return;
	}
	const float r = std::max(std::max(beam.startRadius, beam.endRadius), kConeForm);
	const float across = angled ? std::max(beam.startRadius, kConeForm) : r;
	Mth::CreateOrthoMatrix(projection, -across, across, -across, across, kOrthographicNear, far);
	out.origin = Mth::Vector(light.x, light.y, light.z, 1.0f);
	out.projection = out.view * projection;
}

bool DustPixels(std::span<uint32_t> out, uint32_t size)
{
	if (size == 0 || out.size() / size < size)
		return false;
	for (uint32_t y = 0; y < size; ++y)
	{
		for (uint32_t x = 0; x < size; ++x)
		{
			// A fixed integer hash of the place (no random source, so every run and every picture is the same).
			uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ 0x9e3779b9u;
			h ^= h >> 15;
			h *= 0x2c1b3c6du;
			h ^= h >> 12;
			h *= 0x297a2d39u;
			h ^= h >> 15;
			// About one pixel in twelve is a speck; the rest a faint haze.
			const uint32_t v = (h & 0xffu) < 21u ? 128u + ((h >> 8) & 127u) : (h >> 16) & 31u;
			out[size_t{y} * size + x] = v << 24 | v << 16 | v << 8 | v;
		}
	}
	return true;
}

bool CLightVolumePass::InitLightConeMaterials()
{
	for (uint32_t i = 0; i < std::size(kLightConeMaterials); ++i)
	{
		VynXenon::sMaterial* material =
		    m_services.materials != nullptr ? m_services.materials->FindMaterial(kLightConeMaterials[i]) : nullptr;
		if (material == nullptr)
		{
			Core::LogOnce(Core::LogChannel::Zub, "light-volume materials", Core::LogLevel::Warning,
			              "light volumes: material 0x%08x is missing, no beam is drawn", kLightConeMaterials[i]);
			return false;
		}
		material->flags |= i == 0 ? kLightConeFirstMaterialFlags : kLightConeMaterialFlags;
		material->blendMode = kLightConeBlendMode;
		if (i < 2 && m_dust != nullptr)
			material->SetTexture(m_dust.get(), 0, false);
	}
	return true;
}

CLightVolumePass::CLightVolumePass(const SLightVolumePassServices& services) : m_services(services)
{
	ResetLightConeParams(m_params);
	ResolveEffects(services.effects);
}

CLightVolumePass::~CLightVolumePass() { ReleaseDeviceObjects(); }

void CLightVolumePass::CreateDeviceObjects()
{
	ResetLightConeParams(m_params);
	if (!m_declaration)
		m_declaration = m_services.core.GetDevice().CreateVertexDeclaration(LightVolumePassDetail::kElements);
	if (!m_spotDeclaration)
		m_spotDeclaration = m_services.core.GetDevice().CreateVertexDeclaration(LightVolumePassDetail::kSpotElements);
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	if (m_dust == nullptr)
	{
		// Made once: the materials keep pointing at it across device resets (a managed texture survives them).
		auto dust = std::make_unique<CXboxTexture>(device, nullptr);
		std::vector<uint32_t> pixels(size_t{kDustTextureSize} * kDustTextureSize);
		if (dust->Create(kDustTextureSize, kDustTextureSize, Host::kFormatA8R8G8B8) && DustPixels(pixels) &&
		    VynXenon::WriteTopLevelPixels(device, dust->GetDeviceTexture(), pixels))
			m_dust = std::move(dust);
		else
			Core::LogOnce(Core::LogChannel::Zub, "light-volume dust", Core::LogLevel::Warning,
			              "light volumes: the device refused the dust texture, the beams have no dust");
	}
	for (uint32_t i = 0; i < kLightConeBufferCount; ++i)
	{
		if (m_coneBuffers[i])
			continue;
		const uint32_t bytes = kLightConeBufferBytes[i];
		m_coneBuffers[i] = device.CreateVertexBuffer(bytes, Host::kUsageWriteOnly, Host::Pool::Managed);
		uint8_t* memory = m_coneBuffers[i] ? device.Lock(m_coneBuffers[i], 0, bytes, 0) : nullptr;
		if (memory == nullptr)
			continue;
		float points[kLightConeBufferBytes[2] / sizeof(float)] = {};
		const uint32_t count = LightConePoints(i, std::span<float>(points, bytes / sizeof(float)));
		std::memcpy(memory, points, size_t{count} * 4 * sizeof(float));
		device.Unlock(m_coneBuffers[i]);
	}
}

void CLightVolumePass::ReleaseDeviceObjects()
{
	if (m_declaration)
		m_services.core.GetDevice().Release(m_declaration);
	m_declaration = {};
	if (m_spotDeclaration)
		m_services.core.GetDevice().Release(m_spotDeclaration);
	m_spotDeclaration = {};
	for (Host::VertexBufferHandle& buffer : m_coneBuffers)
	{
		if (buffer)
			m_services.core.GetDevice().Release(buffer);
		buffer = {};
	}
}

void CLightVolumePass::ResolveEffects(IEffectLibrary& effects)
{
	CEffect* invalid = effects.FindEffect(kInvalidEffectName);
	CEffect* effect = effects.FindEffect(LightVolumePassDetail::kEffectName);
	m_effect = effect != nullptr && effect != invalid ? effect : nullptr;
	CEffect* spot = effects.FindEffect(LightVolumePassDetail::kSpotEffectName);
	m_spotEffect = spot != nullptr && spot != invalid ? spot : nullptr;
	CEffect* spotTextured = effects.FindEffect(LightVolumePassDetail::kSpotTexturedEffectName);
	m_spotTexturedEffect = spotTextured != nullptr && spotTextured != invalid ? spotTextured : nullptr;
	// A variant the library lacks would be the magenta "Invalid" effect: its volumes are not drawn instead.
	for (uint32_t variant = 0; variant < kLightConeEffectCount; ++variant)
	{
		CEffect* cone = effects.FindEffect(LightConeEffectName(variant).c_str());
		m_coneEffects[variant] = cone != nullptr && cone != invalid ? cone : nullptr;
	}
}

void CLightVolumePass::SubmitLightVolumes(const CLightVolumeTable& table)
{
	using namespace LightVolumePassDetail;
	m_lastCount = 0;
	if (m_services.frames != nullptr && m_services.frames->IsDrawSkipped())
		return;
	// The block as the game's scripts give it this frame, over the defaults.
	ResetLightConeParams(m_params);
	if (m_services.globals != nullptr)
		ReadLightConeParams(*m_services.globals, m_params);
	SLightBeam beams[kMaxBeams];
	uint32_t count = 0;
	for (int n = 1; n <= CLightVolumeTable::kGroupSlots; ++n)
	{
		const sLightVolumeSlot* slot = table.GetDrawSlot(n);
		if (slot == nullptr || !slot->InUse())
			continue;
		SLightBeam& beam = beams[count++];
		beam.position = slot->position;
		beam.direction = slot->direction;
		beam.startRadius = slot->startRadius;
		beam.endRadius = slot->endRadius;
		beam.length = slot->length;
		beam.strength = slot->innerRatio;
		beam.density = slot->density;
		beam.coneAngle = slot->outerAngle;
		beam.apexDistance = slot->apexDistance;
		beam.kind = slot->typeChecksum;
		beam.projectorKind = slot->projectorType;
		std::copy(slot->volumeColour.begin(), slot->volumeColour.end(), beam.colour);
		std::copy(slot->projectorColour.begin(), slot->projectorColour.end(), beam.projectorColour);
		std::copy(slot->random.begin(), slot->random.end(), beam.offsets);
		beam.insidePass = (slot->flags & sLightVolumeSlot::kComponentFlag) != 0;
		// The slot's resource is the texture of an image asset (the light-volume component takes no other kind).
		if ((slot->flags & sLightVolumeSlot::kProjectorTexture) != 0 && slot->resource != nullptr)
			beam.projector = static_cast<const CTexture*>(slot->resource)->GetDeviceTexture();
	}
	if (count == 0)
		return;
	const auto copyFor = [&](void* memory, const SViewportFrame& frame)
	{
		auto* copy = new (memory) CFrameBeams(*this, frame.camera->GetPos());
		std::copy(beams, beams + count, copy->beams);
		if (const Gfx::CVolumeFogFXPropsState* fog = FindVolumeFog(frame.effects))
		{
			const Gfx::SFogFxParams& haze = fog->fog;
			for (uint32_t i = 0; i < count; ++i)
			{
				SLightBeam& beam = copy->beams[i];
				beam.density = std::clamp(beam.density * haze.strength, 0.0f, 1.0f);
				for (int c = 0; c < 3; ++c)
					beam.colour[c] *= std::clamp(haze.colour[c], 0.0f, 1.0f);
			}
		}
		copy->count = count;
		copy->params = m_params;
		copy->centre = beams[0].position;
		return copy;
	};
	const uint32_t listed = ListWorldPassEntries<CFrameBeams>(m_services.lists, copyFor);
	if (listed > 0)
		m_lastCount = count;
}

void CLightVolumePass::CFrameBeams::DrawEntry() { m_owner.DrawBeams(*this); }

bool CLightVolumePass::Bind(EBound which, EBound& bound, uint32_t variant)
{
	const bool volume = which == EBound::Volume;
	if (volume && variant >= kLightConeEffectCount)
		return false;
	const EBound key = volume ? static_cast<EBound>(static_cast<uint32_t>(which) + variant) : which;
	if (bound == key)
		return true;
	CEffect* const effects[] = {nullptr, nullptr, m_effect, m_spotEffect, m_spotTexturedEffect};
	CEffect* effect = volume ? m_coneEffects[variant] : effects[static_cast<int>(which)];
	// The flat beam's and the volume's points are both four floats of position.
	const bool spot = which == EBound::Spot || which == EBound::SpotTextured;
	const Host::DeclarationHandle declaration = spot ? m_spotDeclaration : m_declaration;
	const sTechnique* technique = effect != nullptr ? effect->GetTechnique(0) : nullptr;
	if (technique == nullptr || !declaration)
		return false;
	CRenderCore& core = m_services.core;
	// Flat beams and spots are drawn in world space; a volume's light space is set as its world before it binds.
	if ((bound == EBound::None || bound == EBound::Stale) && !volume)
		core.SetTransform(kTransformWorld, Mth::Matrix());
	m_services.passes.SetLastBoundMaterial(nullptr);
	m_services.passes.BindTechnique(*technique, 0);
	core.SetRenderState(Host::kRsStencilEnable, 0u);
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	core.SetRenderState(Host::kRsZWriteEnable, 0u);
	core.SetRenderState(Host::kRsAlphaTestEnable, 0u);
	core.SetRenderState(Host::kRsAlphaBlendEnable, 1u);
	core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsSrcBlend, Host::kBlendOne);
	core.SetRenderState(Host::kRsBlendOp, Host::kBlendOpAdd);
	core.SetRenderState(Host::kRsDestBlend, Host::kBlendOne);
	core.SetVertexDeclaration(declaration);
	bound = key;
	return true;
}

void CLightVolumePass::DrawFloorSpot(const SLightBeam& beam, const SLightConeParams& params, bool beamDrawn,
                                     EBound& bound)
{
	using namespace LightVolumePassDetail;
	Mth::Vector corners[4];
	if (!FloorSpotCorners(beam, params, corners))
		return;
	// A projector texture is laid over the spot; without its effect the spot is drawn plain.
	const bool textured = beam.projector && Bind(EBound::SpotTextured, bound);
	if (!textured && !Bind(EBound::Spot, bound))
		return;
	if (textured)
		m_services.core.SetTexture(kSpotTextureStage, beam.projector);
	constexpr float kUv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
	SSpotVertex fan[4];
	for (int k = 0; k < 4; ++k)
		fan[k] = {{corners[k].x, corners[k].y, corners[k].z, 1.0f}, {kUv[k][0], kUv[k][1], 0.0f, 0.0f}};
	// A flat beam drawn this frame lights its spot in its own colour and strength; otherwise the projector's colour.
	float colour[4];
	for (int c = 0; c < 4; ++c)
		colour[c] = beamDrawn ? beam.colour[c] * beam.strength : beam.projectorColour[c];
	const float pixel[2][4] = {{colour[0], colour[1], colour[2], colour[3]},
	                           {beam.density, 1.0f - beam.density, 0.0f, 0.0f}};
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	device.SetPixelShaderConstantF(kSpotColourRegister, {&pixel[0][0], 8});
	device.DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, fan, sizeof(SSpotVertex));
}

void CLightVolumePass::DrawVolume(const SLightBeam& beam, const Mth::Vector& camera, const SLightConeParams& params,
                                  const float (&scroll)[4], EBound& bound)
{
	using namespace LightVolumePassDetail;
	CRenderCore& core = m_services.core;
	SBeamProjection projection;
	ComputeBeamProjection(beam, camera, projection);
	// The shell is drawn in light space.
	core.SetTransform(kTransformWorld, InverseMatrix(projection.view));
	const Mth::Matrix inverseCamera = InverseMatrix(core.Draw().cameraViewProjection);
	float constants[kVolumeRegisters][4];
	SetRow(constants[0], projection.camera.x, projection.camera.y, projection.camera.z, projection.camera.w);
	SetRow(constants[1], beam.startRadius, beam.endRadius, beam.length, beam.strength);
	SetRow(constants[2], beam.colour[0], beam.colour[1], beam.colour[2], beam.colour[3]);
	MatrixRows(inverseCamera, constants + 3);
	MatrixRows(projection.projection, constants + 7);
	SetRow(constants[11], beam.projectorColour[0], beam.projectorColour[1], beam.projectorColour[2],
	       beam.projectorColour[3]);
	SetRow(constants[12], beam.density, 1.0f - beam.density, 0.0f, 0.0f);
	SetRow(constants[13], beam.position.x, beam.position.y, beam.position.z, 1.0f);
	SetRow(constants[14], projection.origin.x, projection.origin.y, projection.origin.z, 1.0f);
	SetRow(constants[15], scroll[0] + beam.offsets[0], scroll[1] + beam.offsets[1], scroll[2] + beam.offsets[2],
	       scroll[3] + beam.offsets[3]);
	SetRow(constants[16], kNoiseScale, kNoiseScale, kNoiseScale, kNoiseScale);
	const uint32_t variant = LightConeVariantOf(beam);
	const float shape[4] = {constants[1][0], constants[1][1], constants[1][2], constants[1][3]};
	// The extra inside pass first: the variant without its projector bits, each value of the shape scaled by the
	// density unless the block keeps it. A truncated beam is drawn at the scaled shape; a cone keeps its own and
	// traces the scaled one.
	if (beam.insidePass)
	{
		float inside[4];
		InsideShape(shape, beam.density, params, inside);
		if (beam.startRadius >= kConeForm)
			SetRow(constants[1], inside[0], inside[1], inside[2], inside[3]);
		DrawShell(beam, variant & ~uint32_t(kConeVariantProjector | kConeVariantProjectorTexture), constants, inside,
		          bound);
		SetRow(constants[1], shape[0], shape[1], shape[2], shape[3]);
	}
	DrawShell(beam, variant, constants, shape, bound);
	// What draws next (flat beams, spots) is drawn in world space and binds its effect again: the volume's constants
	// took the registers it set.
	core.SetTransform(kTransformWorld, Mth::Matrix());
	bound = EBound::Stale;
}

void CLightVolumePass::DrawShell(const SLightBeam& beam, uint32_t variant,
                                 const float (&constants)[kVolumeConstants][4], const float (&shape)[4], EBound& bound)
{
	using namespace LightVolumePassDetail;
	// The variant's effect; a projector texture is cast through the volume by the projector-texture variants.
	if (!Bind(EBound::Volume, bound, variant))
		return;
	CRenderCore& core = m_services.core;
	if ((variant & kConeVariantProjectorTexture) != 0)
		core.SetTexture(kVolumeTextureStage, beam.projector);
	// The dust the haze drifts through, scrolled by c15 and scaled by c16; without it the shader reads black and
	// the haze is drawn at three quarters of its strength.
	core.SetTexture(kDustTextureStage, m_dust != nullptr ? m_dust->GetDeviceTexture() : Host::TextureHandle{});
	Host::IGraphicsDevice& device = core.GetDevice();
	float radius[4];
	BeamRadiusCoefficients(shape, radius);
	float matrices[8][4];
	MatrixRows(core.Draw().worldViewProjection, matrices);
	MatrixRows(core.Draw().world, matrices + 4);
	device.SetVertexShaderConstantF(0, {&constants[0][0], 4 * kVolumeRegisters});
	device.SetVertexShaderConstantF(kWorldViewProjectionRegister, {&matrices[0][0], 32});
	device.SetPixelShaderConstantF(0, {&constants[0][0], 4 * kVolumePixelRegisters});
	device.SetPixelShaderConstantF(kRadiusRegister, {radius, 4});
	constexpr uint32_t kStride = 4 * sizeof(float);
	const auto draw = [&](uint32_t buffer, Host::PrimitiveType type, uint32_t primitives, uint32_t cull)
	{
		if (!m_coneBuffers[buffer])
			return;
		core.SetRenderState(Host::kRsCullMode, cull);
		device.SetStreamSource(0, m_coneBuffers[buffer], 0, kStride);
		device.DrawPrimitive(type, 0, primitives);
	};
	// The pieces wound inwards (the sides, the near cap) and those wound outwards (the far caps) are culled
	// oppositely, so the shell shows one face over each pixel, which the effect traces the beam from.
	if (beam.startRadius < kConeForm)
	{
		draw(0, Host::PrimitiveType::TriangleFan, kLightConeSegments, Host::kCullCcw);
		draw(1, Host::PrimitiveType::TriangleFan, kLightConeSegments, Host::kCullCw);
	}
	else
	{
		draw(2, Host::PrimitiveType::TriangleStrip, 2 * kLightConeSegments, Host::kCullCcw);
		draw(4, Host::PrimitiveType::TriangleFan, kLightConeSegments, Host::kCullCw);
		draw(3, Host::PrimitiveType::TriangleFan, kLightConeSegments, Host::kCullCcw);
	}
	device.SetStreamSource(0, {}, 0, 0);
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
}

void CLightVolumePass::DrawBeams(CFrameBeams& frame)
{
	using namespace LightVolumePassDetail;
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	// Without the pass's materials no beam is drawn.
	if (!InitLightConeMaterials())
		return;
	const SLightConeParams& params = frame.params;
	m_services.passes.SetShaderPassType(0);
	float inverse[4][4];
	MatrixRows(InverseMatrix(core.Draw().viewProjection), inverse);
	device.SetPixelShaderConstantF(0, {&inverse[0][0], 16});
	float time[4];
	m_services.passes.GetTimeConstants(time);
	float scroll[4];
	for (int i = 0; i < 4; ++i)
		scroll[i] = time[0] * params.scrollSpeeds[i];
	EBound bound = EBound::None;
	for (uint32_t i = 0; i < frame.count; ++i)
	{
		SLightBeam& beam = frame.beams[i];
		Mth::Vector side;
		const bool faced = FaceBeam(beam, frame.camera, side) && beam.strength > 0.0f;
		bool flat = false;
		if (faced && (beam.kind == kVolumeBeamKind || beam.kind == kNormalBeamKind))
			DrawVolume(beam, frame.camera, params, scroll, bound);
		else if (faced && Bind(EBound::Beam, bound))
		{
			const float vertex[kFlatBeamRegisters][4] = {
			    {beam.startRadius, beam.endRadius, beam.length, beam.strength},
			    {beam.direction.x, beam.direction.y, beam.direction.z, 0.0f},
			    {beam.position.x, beam.position.y, beam.position.z, 1.0f},
			    {side.x, side.y, side.z, 0.0f},
			    {scroll[0] + beam.offsets[0], scroll[1] + beam.offsets[1], scroll[2] + beam.offsets[2],
			     scroll[3] + beam.offsets[3]},
			    {kNoiseScale, kNoiseScale, kNoiseScale, kNoiseScale},
			};
			const float pixel[2][4] = {
			    {beam.density, 1.0f - beam.density, 0.0f, 0.0f},
			    {beam.colour[0] * beam.strength, beam.colour[1] * beam.strength, beam.colour[2] * beam.strength,
			     beam.colour[3] * beam.strength},
			};
			device.SetVertexShaderConstantF(0, {&vertex[0][0], 4 * kFlatBeamRegisters});
			device.SetPixelShaderConstantF(0, {&pixel[0][0], 8});
			device.DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, kCorners, sizeof(kCorners[0]));
			flat = true;
		}
		// The floor spot draws whether or not the camera is inside the beam.
		if (beam.projectorKind == kFloorSpotProjector)
			DrawFloorSpot(beam, params, flat, bound);
	}
	if (bound != EBound::None)
	{
		// The projector textures are not left on their stages for whatever draws next.
		core.SetTexture(kSpotTextureStage, {});
		core.SetTexture(kVolumeTextureStage, {});
		core.SetTexture(kDustTextureStage, {});
		core.SetRenderState(Host::kRsZWriteEnable, 1u);
		core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
	}
}

} // namespace Vyn
