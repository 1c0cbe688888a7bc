// The light-volume pass: the visible beams of the light-volume table's draw group drawn into every viewport.
//
// Once per frame, after the table's edit group was copied over its draw group, `SubmitLightVolumes` copies each beam
// of the draw group that is in use (at most 40) into the frame's particle buffer, with the viewport camera's position,
// for every viewport the frame being built has begun (none in a frame that will not be drawn), and lists the copy as
// one translucent entry of list 0. Its draw runs over the copy, so a beam changed by the next frame's build is not
// seen by this frame's draw.
//
// A viewport whose screen effects hold an active volume fog has its beams lit in that haze: each beam's density is
// scaled by the fog's strength (held to 0..1) and its colour tinted by the fog's colour; a viewport without one draws
// the beams as they are.
//
// Per beam, at draw: the camera's distance outside the beam's far radius, e = |c - a| - end radius, where a is the
// point of the axis line nearest the camera (position + direction x (direction . (c - position))); a camera
// inside (e < 0) draws nothing of that beam, and within one unit outside the strength (the slot's shape value) is
// scaled by e. A beam of strength 0 draws nothing. A beam is drawn as a flat beam facing the camera: a quad from
// the light along its direction for its length, as wide as its start radius at the light and its end radius at the
// far end, its side being (unit vector from the camera to a) x direction; our shaders draw the haze as the beam's
// colour times its strength, faded across the beam and along it and scaled by its density, with a slow scrolling
// shimmer (the time times the four scroll speeds plus the beam's random offsets), added over the scene: beams of the
// kinds that are not volume kinds (our lamps' "cone").
//
// Volume beams: the "volume" and "normal" kinds draw the beam's own shape from the light-cone buffers instead (made
// with the device objects: a segment count of 20, the angle step 6.2831926 / 20, 22 ring points so the last two repeat
// the first two): the cone form (a start radius below 0.01, apex at the light) as its side fan and its far cap, the
// truncated form as its side strip and its two caps. Each sequence draws the inside faces first (cull CCW) and then
// the outside ones (cull CW), added over the scene with the light-cone effect of the beam's variant
// (LightConeVariantOf; light_volume.vert.glsl, light_volume.frag.glsl); a variant the library lacks draws no volume.
// A beam whose slot has flag 0x10 draws the sequence twice: first with the variant less its projector bits, a
// truncated beam's radii, length and strength scaled by its density (a cone's unscaled), then as above.
// Our GL 3.3 device traces no ray through the volume as the original pass's effects do; the
// nearest sound equivalent here is a haze shell: each face adds the colour times the strength and the density, more
// where the line of sight grazes the shell (where a ray through the beam crosses most of it) and fading towards the far
// end. Vertex constants c8 (start radius, end radius, length, strength), c9 direction, c10 position, c11 and c12 the
// two unit vectors across the beam; pixel c0 (density, 1 - density, 0, 0), c1 the colour times the strength, c2 the
// camera's position.
//
// Floor spots: a beam whose projector kind asks for one (0x50bde7e9) and whose length is above 0.01 also lights the
// floor plane (y = the services' ground height) where it meets it, also when the camera is inside the beam. The four
// corner rays of the beam (from the corners of its square around the start radius at the light to those around the
// end radius at its far end, across two sides perpendicular to its direction) are each followed to the plane, 0.01
// of the ray past the meeting point; a ray that runs along the plane (|y| of its direction below 0.01) or meets it
// behind the light draws no spot. The spot lies 0.005 above the plane, so the floor's own depth does not hide it: a
// fan of two triangles drawn with "LightVolumeFloorSpot" (light_spot.vert.glsl, light_spot.frag.glsl), a soft disc
// in the beam's colour times its strength (the projector colour for the volume kinds) and its density, added over the
// scene.
//
// Projector textures: a beam whose slot holds one (an image asset's texture) casts it. A volume beam of the projector
// kind kProjectorEffectKind is drawn with a projector-texture variant (light_volume_texture.frag.glsl), the texture on
// stage 2 taken at each shell point's place across the beam (the ring's unit disc mapped onto the texture) and
// multiplying the haze; a floor spot with
// "LightVolumeFloorSpotTextured" (light_spot_texture.frag.glsl), the texture on stage 0 laid across the spot and
// multiplying the disc. Without those effects the beam and spot are drawn plain. Both stages are emptied after the
// beams.
//
// Materials: before it draws, the pass looks up its four materials by checksum (kLightConeMaterials) through the
// material scenes and marks them; without one no beam is drawn (said once). Volume faces also set pixel c17, the
// squared radius along the beam (BeamRadiusCoefficients).
//
// The effects are "LightVolumeFlatBeam" and "LightVolumeFloorSpot" of the material library (one of its effect
// holders); without one, what it draws is not drawn. Flat beam: vertex constants c8 (start radius, end radius,
// length, strength), c9 direction, c10 position, c11 side, c12 scroll plus offsets; pixel c0 (density, 1 - density,
// 0, 0), c1 the colour times the strength. Floor spot: vertices of a position and a texture coordinate (four floats
// each); pixel c0 (density, 1 - density, 0, 0), c1 the colour. Main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/math.h"
#include "render/core/effect_library.h"
#include "render/core/engine_services.h"
#include "render/core/node_list.h"

namespace VynXenon
{
class IFXMaterialScenes;
}

namespace Vyn
{

class CEffect;
class CEffectPassState;
class CLightVolumeTable;
class CRenderCore;
class IFrameDrawSwitch;
struct sLightVolumeSlot;

// What the draw reads of one beam.
struct SLightBeam
{
	Mth::Vector position;
	Mth::Vector direction;
	float startRadius = 0.0f;
	float endRadius = 0.0f;
	float length = 0.0f;
	float strength = 0.0f;
	float density = 0.0f;
	uint32_t kind = 0;
	uint32_t projectorKind = 0;
	float colour[4] = {};
	float projectorColour[4] = {};
	float offsets[4] = {};
	// The projector texture cast through a volume beam and onto its floor spot; none: drawn plain.
	Host::TextureHandle projector{};
	// A volume beam drawn first once more from the inside (the slot's flag 0x10).
	bool insidePass = false;
};

// The projector kind of a beam that lights a floor spot.
inline constexpr uint32_t kFloorSpotProjector = 0x50bde7e9u;
// The kinds drawn as volume meshes.
inline constexpr uint32_t kVolumeBeamKind = 0x46653221u;
inline constexpr uint32_t kNormalBeamKind = 0xde7a971bu;

// The projector kind whose volume beams are drawn with the projector variants of the light-cone effects.
inline constexpr uint32_t kProjectorEffectKind = 0xfabd0aa8u;

// The light-cone effects: a table of 16 by variant number, entry i named "_Raytrace_Cone" followed by "_cone" when i
// has bit 1, "_projector" for bit 2, "_projectortexture" for bit 4 and "_volume" for bit 8, in that order.
inline constexpr uint32_t kLightConeEffectCount = 16;
enum LightConeVariant : uint32_t
{
	kConeVariantCone = 1,
	kConeVariantProjector = 2,
	kConeVariantProjectorTexture = 4,
	kConeVariantVolume = 8,
};
std::string LightConeEffectName(uint32_t variant);

// The variant a volume beam is drawn with: the cone form 1 (else 0); with the projector kind kProjectorEffectKind,
// 6 more when the beam has a projector texture, else 2; bit 8 when its strength is not 0.
uint32_t LightConeVariantOf(const SLightBeam& beam);

// The light-cone buffers: points of four floats (x, y, z, w) over 22 ring angles of the segment count 20.
inline constexpr uint32_t kLightConeSegments = 20;
inline constexpr uint32_t kLightConeBufferCount = 6;
inline constexpr uint32_t kLightConeBufferBytes[kLightConeBufferCount] = {480, 480, 832, 480, 480, 192};
// The points of buffer `index` (0-5: the cone's side fan, its cap fan, the cylinder's side strip, its near cap fan,
// its far cap fan, the four points of the flat beam); the number written, at most `out`'s size.
uint32_t LightConePoints(uint32_t index, std::span<float> out);

// Where the beam's four corner rays meet the floor plane y = `ground`, lifted 0.005 above it; false (no spot) when a
// ray runs along the plane or meets it behind the light, or the beam is no longer than 0.01.
bool FloorSpotCorners(const SLightBeam& beam, float ground, Mth::Vector (&corners)[4]);

// The beam seen from the camera at `camera`: false when the camera is inside it (nothing is drawn); otherwise its
// strength is faded by the camera's distance outside it (at most 1) and `side` is the flat beam's side vector.
bool FaceBeam(SLightBeam& beam, const Mth::Vector& camera, Mth::Vector& side);

struct SLightVolumePassServices
{
	CRenderCore& core;
	CEffectPassState& passes;
	CNodeListManager& lists;
	IEffectLibrary& effects;
	// A frame whose lists will not be drawn lists no beams; null: every frame is drawn.
	const IFrameDrawSwitch* frames = nullptr;
	// The height of the floor plane the floor spots lie on.
	float groundHeight = 0.0f;
	// Where the pass's four materials are looked up; null: none is found.
	VynXenon::IFXMaterialScenes* materials = nullptr;
};

// The pass's materials by name checksum: the volume's, the textured volume's, the flat beam's and the floor spot's.
inline constexpr uint32_t kLightConeMaterials[4] = {0xda55fdd9u, 0x25059d4eu, 0x0690182fu, 0x27d78203u};
// What the pass sets on them: these flag bits (the first, the others) and this blend mode.
inline constexpr uint32_t kLightConeFirstMaterialFlags = 0xA0u;
inline constexpr uint32_t kLightConeMaterialFlags = 0xA8u;
inline constexpr uint32_t kLightConeBlendMode = 7u;

// The squared beam radius along the beam as a quadratic in the distance from the light, the pixel constant c17:
// for the truncated form k = (end radius - start radius) / length and (k, k x k, 2 x start radius x k, start radius
// squared); for the cone form (start radius below 0.01) k = end radius / length and (k, k x k, 0, 0). A length of 0
// gives k = 0.
void BeamRadiusCoefficients(const float (&shape)[4], float (&out)[4]);

class CLightVolumePass final : public IFrameLightVolumes, public IEffectHolder
{
public:
	static constexpr uint32_t kMaxBeams = 40;
	// The scroll speeds the time is multiplied by for the shimmer.
	static constexpr float kScrollSpeeds[4] = {0.35f, 0.55f, 0.8f, 1.1f};

	explicit CLightVolumePass(const SLightVolumePassServices& services);
	~CLightVolumePass() override;
	CLightVolumePass(const CLightVolumePass&) = delete;
	CLightVolumePass& operator=(const CLightVolumePass&) = delete;

	// Around a device reset.
	void CreateDeviceObjects();
	void ReleaseDeviceObjects();

	// Looks up the pass's four materials (kLightConeMaterials) and marks them for the pass (their flag bits and
	// blend mode); false, said once, when one is missing: then no beam is drawn.
	bool InitLightConeMaterials();

	void SubmitLightVolumes(const CLightVolumeTable& table) override;
	void ResolveEffects(IEffectLibrary& effects) override;

	// The beams listed for the last viewport built (for tests).
	uint32_t LastBeamCount() const { return m_lastCount; }

	// One viewport's beams as the frame copies them.
	class CFrameBeams final : public IListMesh, public IListMaterial
	{
	public:
		CFrameBeams(CLightVolumePass& owner, const Mth::Vector& at) : camera(at), m_owner(owner) {}
		uint32_t GetFlags() const override { return 0; }
		Mth::Vector GetCentre() const override { return m_centre; }
		void Draw(IListMaterial& material, uint32_t passFlags) override;
		float GetLayer() const override { return 0.0f; }
		uint8_t GetSortPriority() const override { return 0; }
		uint8_t GetSortByte() const override { return 0; }
		bool IsTranslucent() const override { return true; }
		bool AcceptsPass(uint32_t passFlags) const override;

		SLightBeam beams[kMaxBeams];
		uint32_t count = 0;
		Mth::Vector m_centre;
		Mth::Vector camera; // the viewport camera's position when the frame was built

	private:
		CLightVolumePass& m_owner;
	};

private:
	enum class EBound
	{
		None,
		Beam,
		Spot,
		SpotTextured,
		// A light-cone effect: Volume + its variant number.
		Volume,
	};
	void DrawBeams(CFrameBeams& frame);
	// Binds the technique and states of a flat beam, a floor spot or a light-cone variant (`variant`, with
	// EBound::Volume) unless they are bound; false without the effect.
	bool Bind(EBound which, EBound& bound, uint32_t variant = 0);
	void DrawFloorSpot(const SLightBeam& beam, bool beamDrawn, EBound& bound);
	void DrawVolume(const SLightBeam& beam, const Mth::Vector& camera, EBound& bound);
	// One sequence of a volume's faces with the variant's effect, vertex c8 = `shape`.
	void DrawShell(const SLightBeam& beam, const Mth::Vector& camera, uint32_t variant, const float (&shape)[4],
	               EBound& bound);

	SLightVolumePassServices m_services;
	CEffect* m_effect = nullptr;
	CEffect* m_spotEffect = nullptr;
	CEffect* m_spotTexturedEffect = nullptr;
	// The light-cone effects by variant; null where the library has none of that name.
	CEffect* m_coneEffects[kLightConeEffectCount] = {};
	Host::VertexBufferHandle m_coneBuffers[kLightConeBufferCount]{};
	Host::DeclarationHandle m_declaration{};
	Host::DeclarationHandle m_spotDeclaration{};
	uint32_t m_lastCount = 0;
};

} // namespace Vyn
