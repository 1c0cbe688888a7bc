// The light-volume pass: the draw group's beams copied into each viewport's lists and drawn as flat beams.
#include "render/platform/light_volume_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/camera.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/light_volume_table.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/core/transforms.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/screen_fx_list.h"
#include "render/platform/screen_fx_state.h"
#include "render/platform/texture.h"

namespace Vyn
{

using namespace Crc::literals;

namespace LightVolumePassDetail
{

// ResolveEffects looks these names up once and keeps the pointers. A name that does not resolve
// leaves a null, and Bind then refuses that effect.
constexpr const char* kEffectName = "LightVolumeFlatBeam";
constexpr const char* kSpotEffectName = "LightVolumeFloorSpot";
constexpr const char* kSpotTexturedEffectName = "LightVolumeFloorSpotTextured";
// The stages the projector texture is sampled from: the floor spot's first, the volume's third.
constexpr uint32_t kSpotTextureStage = 0;
constexpr uint32_t kVolumeTextureStage = 2;
constexpr float kConeAngleStep = 6.2831926f / float(kLightConeSegments);
// With N segments the ring runs from k = 0 to N + 1. Point N closes the circle on point 0, which
// is as far as the draws read: a fan of N triangles takes its hub and N + 1 ring points, a strip
// of 2N triangles takes N + 1 pairs.
constexpr uint32_t kRingPoints = kLightConeSegments + 2;
// A start radius below this is the cone form, its apex at the light.
constexpr float kConeForm = 0.01f;

// The two unit vectors across a direction.
void Across(const Mth::Vector& d, Mth::Vector& a, Mth::Vector& b)
{
	// The helper axis must not be near parallel to d, or the cross product shrinks towards zero. A
	// beam straight down, (0, -1, 0), takes the x axis and gives a = (0, 0, -1) and b = (1, 0, 0).
	const Mth::Vector helper =
	    std::fabs(d.y) < 0.9f ? Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f) : Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f);
	a = Mth::Vector(helper.y * d.z - helper.z * d.y, helper.z * d.x - helper.x * d.z, helper.x * d.y - helper.y * d.x,
	                0.0f);
	const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
	// A zero direction gives a zero vector instead of a division by zero. b is then zero too, and
	// FloorSpotCorners tests a's length for this case.
	a = length > 0.0f ? Mth::Vector(a.x / length, a.y / length, a.z / length, 0.0f)
	                  : Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);
	// This is d cross a. It has unit length without a second normalising as long as d itself is a
	// unit vector.
	b = Mth::Vector(d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x, 0.0f);
}
// Both beam forms upload five registers from here, 8 to 12: shape, direction and position first,
// then two that differ between the flat beam and the volume.
constexpr uint32_t kFirstVertexRegister = 8;
// The pixel register of the squared radius along the beam.
constexpr uint32_t kRadiusRegister = 17;
// A ray is followed this share of itself past the plane; the spot lies this high above the plane.
constexpr float kRayBeyond = 0.01f;
constexpr float kSpotLift = 0.005f;
// This is compared with the height the whole ray covers from start ring to end ring, not with a
// normalised slope, so it is a distance in world units.
constexpr float kFlatRay = 0.01f;

// A floor spot's vertex: position and texture coordinate.
struct SSpotVertex
{
	float position[4];
	float uv[4];
};
static_assert(sizeof(SSpotVertex) == 32);
// The offsets 0 and 16 are those of SSpotVertex's two members. A change to that struct must be
// made here as well.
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
		// An entry can carry the type and still hold another class. The cast then gives null and
		// the search goes on. The first active fog found wins.
		const auto* fog = dynamic_cast<const Gfx::CVolumeFogFXPropsState*>(entry.current);
		if (fog != nullptr && fog->IsActive())
			return fog;
	}
	return nullptr;
}

void SayNotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, reason);
}

} // namespace LightVolumePassDetail

std::string LightConeEffectName(uint32_t variant)
{
	// The suffixes are added in a fixed order, so each combination of bits has one spelling. With
	// all four bits the name is "_Raytrace_Cone_cone_projector_projectortexture_volume".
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
	// The result is both the index into m_coneEffects and the set of bits DrawShell tests. The
	// texture bit is added only together with the projector bit, so a beam of another projector
	// kind gets neither, even if it has a texture.
	uint32_t variant = beam.startRadius < LightVolumePassDetail::kConeForm ? kConeVariantCone : 0u;
	if (beam.projectorKind == kProjectorEffectKind)
		variant += beam.projector ? kConeVariantProjector + kConeVariantProjectorTexture : kConeVariantProjector;
	// DrawBeams draws a volume only while its faded strength is above zero, so the volumes it
	// draws have this bit set.
	if (beam.strength != 0.0f)
		variant |= kConeVariantVolume;
	return variant;
}

uint32_t LightConePoints(uint32_t index, std::span<float> out)
{
	using namespace LightVolumePassDetail;
	// Counts whole points of four floats. The return value is the number written, which is less
	// than the full shape if the span is too short, and 0 for an index without a shape.
	uint32_t written = 0;
	const auto add = [&](float x, float y, float z, float w)
	{
		// A point that does not fit entirely is dropped: a span of 10 floats takes two points and
		// leaves the last two floats alone.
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
		// The hub of the fan. For the cone's side it sits at depth 0 while the ring is at depth 1,
		// which makes the slope; for a cap, hub and ring share one depth.
		add(0.0f, 0.0f, index == 0 || index == 3 ? 0.0f : 1.0f, 1.0f);
		for (uint32_t k = 0; k < kRingPoints; ++k)
		{
			ring(k, c, s);
			add(c, s, index == 3 ? 0.0f : 1.0f, 1.0f);
		}
		break;
	case 2: // the cylinder's side wall
		// Each step adds the near point and then the far one, so consecutive pairs form the wall
		// as a triangle strip.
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

// Follows the four corner rays of a square beam down to the plane at the given height. One ray
// that fails refuses the whole spot, and corners found before it are already written, so the array
// has meaning only when the result is true.
bool FloorSpotCorners(const SLightBeam& beam, float ground, Mth::Vector (&corners)[4])
{
	using namespace LightVolumePassDetail;
	// Written as a negated comparison so that a NaN length is refused too. The tests on a's length
	// and on t below work the same way.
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
	// The signs go round the square, as a triangle fan needs. DrawFloorSpot pairs its texture
	// coordinates with this order, so the two tables must change together.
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
		// The corners lie at plus or minus the radius along both a and b, so the square encloses
		// the beam's circle and its corners are about 1.41 radii from the axis.
		const Mth::Vector end = point(beam.length, beam.endRadius);
		const Mth::Vector ray(end.x - start.x, end.y - start.y, end.z - start.z, 0.0f);
		if (std::fabs(ray.y) < kFlatRay)
			return false;
		// The share of the ray at which it meets the plane. From height 3 straight down with
		// length 4, start radius 0, end radius 1 and ground 0, ray.y is -4 and t is 0.75. Reach is
		// then 0.76, and the corner lies 0.76 out along a and b at height 0.005.
		const float t = (ground - start.y) / ray.y;
		// A negative t means the plane lies behind the light. There is no upper limit, so a beam
		// that ends above the plane still gets a spot where its rays would arrive.
		if (!(t >= 0.0f))
			return false;
		const float reach = t + kRayBeyond;
		corners[k] = Mth::Vector(start.x + ray.x * reach, ground + kSpotLift, start.z + ray.z * reach, 1.0f);
	}
	return true;
}

// Besides finding the side vector this fades the beam in place, and what follows in DrawBeams, the
// shape constants, the colours and the floor spot, reads the faded strength. Direction has to be a
// unit vector for the projection onto the axis to hold.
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
	// Measured against the end radius wherever the camera is along the axis. A camera nearer than
	// that counts as inside: the result is false and the strength stays as it was.
	const float outside = distance - beam.endRadius;
	if (!(outside >= 0.0f))
		return false;
	// Fades the beam over the last unit before its radius. With an end radius of 2, a camera 2.5
	// from the axis gets half the strength, and from 3 on the full strength. At exactly 2 the
	// strength becomes 0, which DrawBeams tests for separately.
	beam.strength *= std::min(outside, 1.0f);
	// The camera on the axis line itself leaves no side to face: the beam is seen end on.
	if (distance <= 0.0f)
		return false;
	const Mth::Vector u(toAxis.x / distance, toAxis.y / distance, toAxis.z / distance, 0.0f);
	// The cross product of the view towards the axis and the beam's direction. The two are
	// perpendicular unit vectors, so the side has unit length and the flat beam is widened across
	// the line of sight.
	side = Mth::Vector(u.y * beam.direction.z - u.z * beam.direction.y, u.z * beam.direction.x - u.x * beam.direction.z,
	                   u.x * beam.direction.y - u.y * beam.direction.x, 0.0f);
	return true;
}

// The radius at distance z is start + k * z, and its square is out[1] * z * z + out[2] * z +
// out[3]. For start 1, end 3 and length 4, k is 0.5 and the terms are 0.25, 1 and 1; at z = 4 they
// add up to 9, the square of 3.
void BeamRadiusCoefficients(const float (&shape)[4], float (&out)[4])
{
	const float start = shape[0];
	const float end = shape[1];
	const float length = shape[2];
	const bool cone = start < LightVolumePassDetail::kConeForm;
	// A length of 0 would divide by zero, so the radius is taken as constant. In the cone form a
	// small start radius counts as exactly 0, which also clears the last two terms.
	const float k = length != 0.0f ? (cone ? end : end - start) / length : 0.0f;
	out[0] = k;
	out[1] = k * k;
	out[2] = cone ? 0.0f : 2.0f * start * k;
	out[3] = cone ? 0.0f : start * start;
}

bool CLightVolumePass::InitLightConeMaterials()
{
	// DrawBeams runs this on every call. That is harmless to repeat, since the flags are only
	// added and the blend mode is set to the same value. A missing library counts as a missing
	// material.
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
	}
	return true;
}

CLightVolumePass::CLightVolumePass(const SLightVolumePassServices& services) : m_services(services)
{
	// Only the effects are resolved here. Until CreateDeviceObjects has run there is no vertex
	// declaration, and Bind refuses every effect.
	ResolveEffects(services.effects);
}

// The release goes through the core's device, so the core must outlive this pass.
CLightVolumePass::~CLightVolumePass() { ReleaseDeviceObjects(); }

void CLightVolumePass::CreateDeviceObjects()
{
	// Each object is made only if its handle is empty, so a repeated call fills gaps and does not
	// leak what is already there.
	if (!m_declaration)
		m_declaration = m_services.core.GetDevice().CreateVertexDeclaration(LightVolumePassDetail::kElements);
	if (!m_spotDeclaration)
		m_spotDeclaration = m_services.core.GetDevice().CreateVertexDeclaration(LightVolumePassDetail::kSpotElements);
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	for (uint32_t i = 0; i < kLightConeBufferCount; ++i)
	{
		if (m_coneBuffers[i])
			continue;
		const uint32_t bytes = kLightConeBufferBytes[i];
		m_coneBuffers[i] = device.CreateVertexBuffer(bytes, Host::kUsageWriteOnly, Host::Pool::Managed);
		uint8_t* memory = m_coneBuffers[i] ? device.Lock(m_coneBuffers[i], 0, bytes, 0) : nullptr;
		if (memory == nullptr)
			continue;
		// The scratch array takes its size from buffer 2, the side wall, which has two points for
		// each ring step. No other entry of the size table may be larger, since the span below is
		// given the current buffer's size over this same array.
		float points[kLightConeBufferBytes[2] / sizeof(float)] = {};
		const uint32_t count = LightConePoints(i, std::span<float>(points, bytes / sizeof(float)));
		std::memcpy(memory, points, size_t{count} * 4 * sizeof(float));
		device.Unlock(m_coneBuffers[i]);
	}
}

// Each handle is emptied after its release, so a second call does nothing and CreateDeviceObjects
// can make the objects again.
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
	// Both a null and the library's invalid effect are stored as null, so Bind has a single test
	// for an effect that cannot be drawn.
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
	// Cleared before the early returns, so a skipped or empty frame reports 0. Later it is set to
	// the number of beams in the group, not multiplied by the viewports.
	m_lastCount = 0;
	if (m_services.frames != nullptr && m_services.frames->IsDrawSkipped())
		return;
	SLightBeam beams[kMaxBeams];
	uint32_t count = 0;
	// Slots are numbered from 1. The array is filled without a bound check of its own, so
	// kMaxBeams must not be less than kGroupSlots.
	for (int n = 1; n <= CLightVolumeTable::kGroupSlots; ++n)
	{
		const sLightVolumeSlot* slot = table.GetDrawSlot(n);
		if (slot == nullptr || !slot->InUse())
			continue;
		// The values are copied out of the slot, so the draw works from the copy and does not
		// return to the table.
		SLightBeam& beam = beams[count++];
		beam.position = slot->position;
		beam.direction = slot->direction;
		beam.startRadius = slot->startRadius;
		beam.endRadius = slot->endRadius;
		beam.length = slot->length;
		// The slot's innerRatio is what this pass uses as strength: it scales the colour, and
		// FaceBeam fades it.
		beam.strength = slot->innerRatio;
		beam.density = slot->density;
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
	CNodeListManager& lists = m_services.lists;
	// Kept so that the build that was current before the loop can be put back after it, also when
	// the loop ends early.
	const SViewportFrame* before = lists.GetCurrentBuild();
	for (const SViewportFrame* frame = lists.GetBuildList(); frame != nullptr; frame = frame->next)
	{
		if (frame->viewport == nullptr || frame->camera == nullptr)
			continue;
		void* memory = lists.AllocParticle(sizeof(CFrameBeams), alignof(CFrameBeams));
		// When the list memory is used up, the viewports already handled keep their beams and the
		// remaining ones get none.
		if (memory == nullptr)
			break;
		lists.SetCurrentBuild(frame);
		// Built in the lists' memory and never deleted here. It holds a reference to this pass,
		// which must therefore live until the lists have been drawn.
		auto* copy = new (memory) CFrameBeams(*this, frame->camera->GetPos());
		std::copy(beams, beams + count, copy->beams);
		if (const Gfx::CVolumeFogFXPropsState* fog = FindVolumeFog(frame->effects))
		{
			const Gfx::SFogFxParams& haze = fog->fog;
			for (uint32_t i = 0; i < count; ++i)
			{
				SLightBeam& beam = copy->beams[i];
				// The haze changes only this viewport's copy, so one viewport's fog does not tint
				// another's beams. A density of 0.8 with a haze strength of 1.5 gives 1.2 and is
				// held at 1, which keeps the shaders' 1 - density from going negative.
				beam.density = std::clamp(beam.density * haze.strength, 0.0f, 1.0f);
				for (int c = 0; c < 3; ++c)
					beam.colour[c] *= std::clamp(haze.colour[c], 0.0f, 1.0f);
			}
		}
		copy->count = count;
		// One mesh carries the whole group, so the first beam's position stands for all of them.
		copy->m_centre = beams[0].position;
		lists.AddMesh(*copy, *copy);
		m_lastCount = count;
	}
	lists.SetCurrentBuild(before);
}

bool CLightVolumePass::CFrameBeams::AcceptsPass(uint32_t passFlags) const
{
	// Beams draw in the world passes only: not in shadow, depth-only or screen-space passes.
	return (passFlags & (kPassShadow | kPassDepthOnly | kPassOverlay)) == 0;
}

void CLightVolumePass::CFrameBeams::Draw(IListMaterial&, uint32_t passFlags)
{
	if (AcceptsPass(passFlags))
		m_owner.DrawBeams(*this);
}

// Makes an effect current unless it already is. A false result comes before any state is touched
// and leaves bound as it was, so the caller can try another effect, as DrawFloorSpot does.
bool CLightVolumePass::Bind(EBound which, EBound& bound, uint32_t variant)
{
	const bool volume = which == EBound::Volume;
	if (volume && variant >= kLightConeEffectCount)
		return false;
	// Each volume variant gets its own key, counted up from Volume: variant 5 is Volume + 5.
	// Volume must stay the last value of EBound, or a variant would share a key with another
	// effect.
	const EBound key = volume ? static_cast<EBound>(static_cast<uint32_t>(which) + variant) : which;
	if (bound == key)
		return true;
	// Indexed by EBound, so the order here must match None, Beam, Spot and SpotTextured.
	CEffect* const effects[] = {nullptr, m_effect, m_spotEffect, m_spotTexturedEffect};
	CEffect* effect = volume ? m_coneEffects[variant] : effects[static_cast<int>(which)];
	// The flat beam's and the volume's points are both four floats of position.
	const bool spot = which == EBound::Spot || which == EBound::SpotTextured;
	const Host::DeclarationHandle declaration = spot ? m_spotDeclaration : m_declaration;
	const sTechnique* technique = effect != nullptr ? effect->GetTechnique(0) : nullptr;
	if (technique == nullptr || !declaration)
		return false;
	CRenderCore& core = m_services.core;
	// The constants and corners are in world space already, so the world transform is set to
	// identity, once, at the first effect bound in a draw.
	if (bound == EBound::None)
		core.SetTransform(kTransformWorld, Mth::Matrix());
	// The technique is bound directly and not through a material, so the record of the last bound
	// material no longer holds.
	m_services.passes.SetLastBoundMaterial(nullptr);
	m_services.passes.BindTechnique(*technique, 0);
	// These come after BindTechnique so that they override states the technique may have set.
	// Source and destination are both taken in full and added, so overlapping beams brighten each
	// other and their order does not change the sum; depth is not written.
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

void CLightVolumePass::DrawFloorSpot(const SLightBeam& beam, bool beamDrawn, EBound& bound)
{
	using namespace LightVolumePassDetail;
	Mth::Vector corners[4];
	if (!FloorSpotCorners(beam, m_services.groundHeight, corners))
		return;
	// A projector texture is laid over the spot; without its effect the spot is drawn plain.
	const bool textured = beam.projector && Bind(EBound::SpotTextured, bound);
	if (!textured && !Bind(EBound::Spot, bound))
		return;
	// Set for every textured spot, not only when the effect changes, because two beams in a row
	// can share the effect and have different textures.
	if (textured)
		m_services.core.SetTexture(kSpotTextureStage, beam.projector);
	constexpr float kUv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
	SSpotVertex fan[4];
	for (int k = 0; k < 4; ++k)
		fan[k] = {{corners[k].x, corners[k].y, corners[k].z, 1.0f}, {kUv[k][0], kUv[k][1], 0.0f, 0.0f}};
	// A beam drawn this frame lights its spot in its own colour and strength; otherwise the projector's colour.
	float colour[4];
	// The fourth component is scaled along with the colour. The strength used is the faded one, so
	// the spot dims together with its beam as the camera comes close.
	for (int c = 0; c < 4; ++c)
		colour[c] = beamDrawn ? beam.colour[c] * beam.strength : beam.projectorColour[c];
	const float pixel[2][4] = {{beam.density, 1.0f - beam.density, 0.0f, 0.0f},
	                           {colour[0], colour[1], colour[2], colour[3]}};
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	device.SetPixelShaderConstantF(0, {&pixel[0][0], 8});
	device.DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, fan, sizeof(SSpotVertex));
}

void CLightVolumePass::DrawVolume(const SLightBeam& beam, const Mth::Vector& camera, EBound& bound)
{
	using namespace LightVolumePassDetail;
	const uint32_t variant = LightConeVariantOf(beam);
	const float shape[4] = {beam.startRadius, beam.endRadius, beam.length, beam.strength};
	// The extra inside pass first: the variant without its projector bits, a truncated beam's radii, length and
	// strength scaled by its density (a cone's as they are).
	if (beam.insidePass)
	{
		// For a truncated beam with radii 1 and 3, length 4, strength 0.8 and density 0.5, the
		// inner shell gets 0.5, 1.5, 2 and 0.4.
		const float d = beam.startRadius < kConeForm ? 1.0f : beam.density;
		const float inside[4] = {shape[0] * d, shape[1] * d, shape[2] * d, shape[3] * d};
		// Without the projector bits the inner shell binds a different effect from the outer one
		// when the beam has a projector, and DrawShell sets no projector texture for it.
		DrawShell(beam, camera, variant & ~uint32_t(kConeVariantProjector | kConeVariantProjectorTexture), inside,
		          bound);
	}
	DrawShell(beam, camera, variant, shape, bound);
}

void CLightVolumePass::DrawShell(const SLightBeam& beam, const Mth::Vector& camera, uint32_t variant,
                                 const float (&shape)[4], EBound& bound)
{
	using namespace LightVolumePassDetail;
	// The variant's effect; a projector texture is cast through the volume by the projector-texture variants.
	if (!Bind(EBound::Volume, bound, variant))
		return;
	CRenderCore& core = m_services.core;
	if ((variant & kConeVariantProjectorTexture) != 0)
		core.SetTexture(kVolumeTextureStage, beam.projector);
	Host::IGraphicsDevice& device = core.GetDevice();
	Mth::Vector a;
	Mth::Vector b;
	Across(beam.direction, a, b);
	// The shader gets the light's position and a frame of direction, a and b, with which the unit
	// shapes in the buffers can be placed. One set of buffers thus serves every beam.
	const float vertex[5][4] = {
	    {shape[0], shape[1], shape[2], shape[3]},
	    {beam.direction.x, beam.direction.y, beam.direction.z, 0.0f},
	    {beam.position.x, beam.position.y, beam.position.z, 1.0f},
	    {a.x, a.y, a.z, 0.0f},
	    {b.x, b.y, b.z, 0.0f},
	};
	// The colour uses the beam's own strength and not the one in shape, so the inside pass and the
	// main pass get the same pixel colours.
	const float pixel[3][4] = {
	    {beam.density, 1.0f - beam.density, 0.0f, 0.0f},
	    {beam.colour[0] * beam.strength, beam.colour[1] * beam.strength, beam.colour[2] * beam.strength,
	     beam.colour[3] * beam.strength},
	    {camera.x, camera.y, camera.z, 1.0f},
	};
	float radius[4];
	// Derived from shape and not from the beam, so that the squared radius fits the scaled inner
	// shell.
	BeamRadiusCoefficients(shape, radius);
	device.SetVertexShaderConstantF(kFirstVertexRegister, {&vertex[0][0], 20});
	device.SetPixelShaderConstantF(0, {&pixel[0][0], 12});
	device.SetPixelShaderConstantF(kRadiusRegister, {radius, 4});
	constexpr uint32_t kStride = 4 * sizeof(float);
	const auto draw = [&](uint32_t buffer, Host::PrimitiveType type, uint32_t primitives, uint32_t cull)
	{
		// A buffer that was not created leaves out its part of the shell; the other parts are
		// still drawn.
		if (!m_coneBuffers[buffer])
			return;
		core.SetRenderState(Host::kRsCullMode, cull);
		device.SetStreamSource(0, m_coneBuffers[buffer], 0, kStride);
		device.DrawPrimitive(type, 0, primitives);
	};
	// Inside faces first, then the outside ones.
	for (const uint32_t cull : {uint32_t(Host::kCullCcw), uint32_t(Host::kCullCw)})
	{
		if (beam.startRadius < kConeForm)
		{
			// The cone form needs its side and the far cap only, since its near end is a point.
			// The truncated form below adds a near cap.
			draw(0, Host::PrimitiveType::TriangleFan, kLightConeSegments, cull);
			draw(1, Host::PrimitiveType::TriangleFan, kLightConeSegments, cull);
		}
		else
		{
			draw(2, Host::PrimitiveType::TriangleStrip, 2 * kLightConeSegments, cull);
			draw(3, Host::PrimitiveType::TriangleFan, kLightConeSegments, cull);
			draw(4, Host::PrimitiveType::TriangleFan, kLightConeSegments, cull);
		}
	}
	device.SetStreamSource(0, {}, 0, 0);
	// Bind returns early while the same effect stays bound, so it would not reset the cull mode
	// this draw has changed.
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
	float time[4];
	m_services.passes.GetTimeConstants(time);
	// Starts at None on every call, because other draws may have changed the device state since
	// the last one. The first beam therefore binds in full.
	EBound bound = EBound::None;
	for (uint32_t i = 0; i < frame.count; ++i)
	{
		SLightBeam& beam = frame.beams[i];
		Mth::Vector side;
		// FaceBeam has to run first, as it lowers the strength that is tested after it. A camera
		// exactly at the beam's radius is faced but has strength 0, and draws nothing.
		const bool faced = FaceBeam(beam, frame.camera, side) && beam.strength > 0.0f;
		// Tells DrawFloorSpot which colour to take. With the camera inside the beam this stays
		// false, and the spot is lit by the projector's colour.
		bool drawn = false;
		if (faced && (beam.kind == kVolumeBeamKind || beam.kind == kNormalBeamKind))
		{
			DrawVolume(beam, frame.camera, bound);
			drawn = true;
		}
		else if (faced && Bind(EBound::Beam, bound))
		{
			// The last register scrolls four values with time from the slot's own random offsets,
			// so beams side by side do not move in step. A speed of 0.02 at time 10 with an offset
			// of 0.3 would give 0.5.
			const float vertex[5][4] = {
			    {beam.startRadius, beam.endRadius, beam.length, beam.strength},
			    {beam.direction.x, beam.direction.y, beam.direction.z, 0.0f},
			    {beam.position.x, beam.position.y, beam.position.z, 1.0f},
			    {side.x, side.y, side.z, 0.0f},
			    {time[0] * kScrollSpeeds[0] + beam.offsets[0], time[0] * kScrollSpeeds[1] + beam.offsets[1],
			     time[0] * kScrollSpeeds[2] + beam.offsets[2], time[0] * kScrollSpeeds[3] + beam.offsets[3]},
			};
			const float pixel[2][4] = {
			    {beam.density, 1.0f - beam.density, 0.0f, 0.0f},
			    {beam.colour[0] * beam.strength, beam.colour[1] * beam.strength, beam.colour[2] * beam.strength,
			     beam.colour[3] * beam.strength},
			};
			device.SetVertexShaderConstantF(kFirstVertexRegister, {&vertex[0][0], 20});
			device.SetPixelShaderConstantF(0, {&pixel[0][0], 8});
			// The corners are the same for every beam; only the constants set above place, widen
			// and light them.
			device.DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, kCorners, sizeof(kCorners[0]));
			drawn = true;
		}
		// The floor spot draws whether or not the camera is inside the beam.
		if (beam.projectorKind == kFloorSpotProjector)
			DrawFloorSpot(beam, drawn, bound);
	}
	// While bound is None no effect was bound and no state changed, so there is nothing to put
	// back.
	if (bound != EBound::None)
	{
		// The projector textures are not left on their stages for whatever draws next.
		core.SetTexture(kSpotTextureStage, {});
		core.SetTexture(kVolumeTextureStage, {});
		core.SetRenderState(Host::kRsZWriteEnable, 1u);
		core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
	}
}

} // namespace Vyn
