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
// scaled by e. A beam of strength 0 draws nothing.
//
// Every beam has its light view V (ComputeBeamProjection): the look-at from the light along its direction, its up
// the y axis turned as the z axis is turned onto the direction, so the beam runs along -z of light space; and its
// projection B, the view and projection a projector at its origin casts through the beam: for the cone form (a start
// radius below 0.01) V with a perspective of the cone's angle (aspect 1, near 0.01, far the length) from the light;
// for radii within 0.1 of each other V with an orthographic projection of the start radius (near 0.1, far the
// length) from the light; otherwise the same perspective from the cone's apex, behind the light where the sides
// meet. Once per viewport's beams, pixel c0-c3 hold the inverse of the drawn view x projection.
//
// Flat beams, the kinds that are not volume kinds (our lamps' "cone"): a quad facing the camera from the light along
// its direction for its length, as wide as its start radius at the light and its end radius at the far end, its side
// being (unit vector from the camera to a) x direction; our shaders draw the haze as the beam's colour times its
// strength, faded across the beam and along it and scaled by its density, with a slow scrolling shimmer, added over
// the scene (light_beam.vert.glsl, light_beam.frag.glsl). Vertex c0 (start radius, end radius, length, strength), c1
// direction, c2 position, c3 side, c4 scroll plus the beam's offsets, c5 (0.2, 0.2, 0.2, 0.2); pixel c0 (density,
// 1 - density, 0, 0), c1 the colour times the strength.
//
// Volume beams: the "volume" and "normal" kinds draw the beam's own shape from the light-cone buffers instead (made
// with the device objects: a segment count of 20, the angle step 6.2831926 / 20, 22 ring points so the last two repeat
// the first two), in light space with the inverse of V as the world transform: the cone form as its side fan and its
// far cap, the truncated form as its side strip, its far cap and its near cap, each piece culled so that one face
// of the shell covers each pixel once (pieces wound inwards with counter-clockwise culling, outwards with
// clockwise). The light-cone effect of the beam's variant (LightConeVariantOf; light_volume.vert.glsl,
// light_volume.frag.glsl) traces the line of sight through the beam: the stretch of it inside the beam's radius
// (pixel c17, BeamRadiusCoefficients) and length gives the haze added over the scene; a variant the library lacks
// draws no volume. Constants on both shaders: c0 the camera in light space, c1 (start radius, end radius, length,
// strength), c2 the volume colour, c3-c6 the inverse of the camera's view x projection, c7-c10 B, c11 the projector
// colour, c12 (density, 1 - density, 0, 0), c13 the position, c14 the projection's origin; vertex c15 the scroll
// plus the beam's offsets and c16 (0.2, 0.2, 0.2, 0.2). A beam whose slot has flag 0x10 draws the sequence twice:
// first with the variant less its projector bits and its start radius, end radius, length and strength each scaled
// by its density unless the parameter block keeps that value (the scaled values go into c17 and, for the truncated
// form, into c1 too, which is set back afterwards), then as above.
//
// Floor spots: a beam whose projector kind asks for one (0x50bde7e9) and whose length is above 0.01 also lights the
// floor plane (y = the parameter block's ground height) where it meets it, also when the camera is inside the beam.
// The four corner rays of the beam (from the corners of its square around the start radius at the light to those
// around the end radius at its far end, across two sides perpendicular to its direction) are each followed to the
// plane, 0.01 of the ray past the meeting point; a ray that runs along the plane (|y| of its direction below 0.01)
// or meets it behind the light draws no spot. Each corner coordinate the parameter block fixes takes its fixed value.
// The spot lies 0.005 above the plane, so the floor's own depth does not hide it: a fan of two triangles drawn with
// "LightVolumeFloorSpot" (light_spot.vert.glsl, light_spot.frag.glsl), a soft disc in pixel c11's colour (the beam's
// colour times its strength when the flat beam was drawn this frame, else the projector colour) and c12's density
// (density, 1 - density, 0, 0), added over the scene.
//
// Projector textures: a beam whose slot holds one (an image asset's texture) casts it. A volume beam of the projector
// kind kProjectorEffectKind is drawn with a projector-texture variant (light_volume_texture.frag.glsl), the texture on
// stage 2 taken through B along the traced line of sight and multiplying the haze; a floor spot with
// "LightVolumeFloorSpotTextured" (light_spot_texture.frag.glsl), the texture on stage 0 laid across the spot and
// multiplying the disc. Without those effects the beam and spot are drawn plain. Both stages are emptied after the
// beams.
//
// Materials: before it draws, the pass looks up its four materials by checksum (kLightConeMaterials) through the
// material scenes and marks them; without one no beam is drawn (said once).
//
// The parameter block (SLightConeParams): the scroll speeds, the ground height, the inside pass's switches and the
// fixed floor-spot coordinates. The pass's device set-up resets it to its defaults (ResetLightConeParams); every
// frame, before its beams are listed, the block is made again from the defaults and the game's script globals that
// give these values (ReadLightConeParams), so a venue's scripts set them. Main thread.
#pragma once

#include <cstdint>
#include <memory>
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
class CTexture;
class IFrameDrawSwitch;
class IScriptGlobals;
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
	// The full angle of the beam's cone (the slot's outer angle) and the distance from its far end back to the
	// cone's apex.
	float coneAngle = 0.0f;
	float apexDistance = 0.0f;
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

// The light-cone parameter block: what every beam is drawn with beside its own slot.
struct SLightConeParams
{
	// The values of SLightBeam's shape the inside pass scales by the density, in this order.
	enum EShapeValue : uint32_t
	{
		kStartRadius,
		kEndRadius,
		kLength,
		kStrength,
		kShapeValues
	};
	// The time (seconds) is multiplied by these for the scroll of each beam's noise.
	float scrollSpeeds[4] = {};
	// The height of the floor plane the floor spots lie on.
	float groundHeight = 0.0f;
	// A value whose switch is set keeps its own size in the inside pass.
	bool keepUnscaled[kShapeValues] = {};
	// A floor spot's corner coordinates (four corners, then x, y and z) taken from fixedSpot where fixSpot is set.
	bool fixSpot[4][3] = {};
	float fixedSpot[4][3] = {};
};

// The shape (start radius, end radius, length, strength) the inside pass draws a beam of `density` at: each value
// scaled by the density unless the block keeps it.
void InsideShape(const float (&shape)[4], float density, const SLightConeParams& params, float (&out)[4]);

// The defaults: scroll speeds (0.35, 0.55, 0.8, 1.1), the floor at height 0, the inside pass scaling every value,
// no fixed spot coordinate.
void ResetLightConeParams(SLightConeParams& params);

// The script globals (arrays of numbers) that set the block, each only when the game's scripts hold it:
// LightCone_ScrollSpeeds (four speeds), LightCone_GroundHeight (one height), LightCone_InsideKeeps (four switches in
// the order of EShapeValue, not 0: kept) and LightCone_FixedSpot (up to four corners of six numbers: for x, y and z
// a switch, not 0: fixed, and the value). A global with fewer numbers sets those it has.
inline constexpr const char* kLightConeScrollSpeedsGlobal = "LightCone_ScrollSpeeds";
inline constexpr const char* kLightConeGroundHeightGlobal = "LightCone_GroundHeight";
inline constexpr const char* kLightConeInsideKeepsGlobal = "LightCone_InsideKeeps";
inline constexpr const char* kLightConeFixedSpotGlobal = "LightCone_FixedSpot";
void ReadLightConeParams(IScriptGlobals& globals, SLightConeParams& params);

// The floor spot's corners on the block's floor plane, each coordinate the block fixes replaced by its fixed value.
bool FloorSpotCorners(const SLightBeam& beam, const SLightConeParams& params, Mth::Vector (&corners)[4]);

// The beam's light view, the projection it casts through (B = view x projection) and that projection's origin; the
// camera's position in light space.
struct SBeamProjection
{
	Mth::Matrix view;
	Mth::Matrix projection;
	Mth::Vector origin;
	Mth::Vector camera;
};
void ComputeBeamProjection(const SLightBeam& beam, const Mth::Vector& camera, SBeamProjection& out);

// The inverse of a matrix (the identity for one without an inverse).
Mth::Matrix InverseMatrix(const Mth::Matrix& m);

struct SLightVolumePassServices
{
	CRenderCore& core;
	CEffectPassState& passes;
	CNodeListManager& lists;
	IEffectLibrary& effects;
	// A frame whose lists will not be drawn lists no beams; null: every frame is drawn.
	const IFrameDrawSwitch* frames = nullptr;
	// Where the pass's four materials are looked up; null: none is found.
	VynXenon::IFXMaterialScenes* materials = nullptr;
	// The script globals the parameter block is read from every frame; null: the defaults.
	IScriptGlobals* globals = nullptr;
};

// The pass's materials by name checksum: the volume's, the textured volume's, the flat beam's and the floor spot's.
inline constexpr uint32_t kLightConeMaterials[4] = {0xda55fdd9u, 0x25059d4eu, 0x0690182fu, 0x27d78203u};
// What the pass sets on them: these flag bits (the first, the others) and this blend mode.
inline constexpr uint32_t kLightConeFirstMaterialFlags = 0xA0u;
inline constexpr uint32_t kLightConeMaterialFlags = 0xA8u;
inline constexpr uint32_t kLightConeBlendMode = 7u;

// The dust texture the pass makes with its device objects and gives to its first two materials as their pixel
// slot 0: a square of kDustTextureSize pixels (A8R8G8B8) of soft grey specks on black, the same every run (a fixed
// hash of the pixel's place, no random source), whose alpha is its brightness. Writes size x size pixels into
// `out` when it holds that many; false (nothing written) otherwise.
inline constexpr uint32_t kDustTextureSize = 64;
bool DustPixels(std::span<uint32_t> out, uint32_t size = kDustTextureSize);

// The squared beam radius along the beam as a quadratic in the distance from the light, the pixel constant c17:
// for the truncated form k = (end radius - start radius) / length and (k, k x k, 2 x start radius x k, start radius
// squared); for the cone form (start radius below 0.01) k = end radius / length and (k, k x k, 0, 0). A length of 0
// gives k = 0.
void BeamRadiusCoefficients(const float (&shape)[4], float (&out)[4]);

class CLightVolumePass final : public IFrameLightVolumes, public IEffectHolder
{
public:
	static constexpr uint32_t kMaxBeams = 40;
	// A volume's constants c0-c16.
	static constexpr uint32_t kVolumeConstants = 17;

	explicit CLightVolumePass(const SLightVolumePassServices& services);
	~CLightVolumePass() override;
	CLightVolumePass(const CLightVolumePass&) = delete;
	CLightVolumePass& operator=(const CLightVolumePass&) = delete;

	// Around a device reset.
	void CreateDeviceObjects();
	void ReleaseDeviceObjects();

	// Looks up the pass's four materials (kLightConeMaterials) and marks them for the pass (their flag bits and
	// blend mode); false, said once, when one is missing: then no beam is drawn. The first two take the dust
	// texture as their pixel slot 0 when the pass has one (made with the device objects).
	bool InitLightConeMaterials();

	// The dust texture; null before the device objects are made or when the device refused it.
	CTexture* DustTexture() const { return m_dust.get(); }

	void SubmitLightVolumes(const CLightVolumeTable& table) override;
	void ResolveEffects(IEffectLibrary& effects) override;

	const SLightConeParams& Params() const { return m_params; }

	// The beams listed for the last viewport built (for tests).
	uint32_t LastBeamCount() const { return m_lastCount; }

	// One viewport's beams as the frame copies them.
	class CFrameBeams final : public CWorldPassEntry
	{
	public:
		CFrameBeams(CLightVolumePass& owner, const Mth::Vector& at) : camera(at), m_owner(owner) {}

		SLightBeam beams[kMaxBeams];
		uint32_t count = 0;
		// The parameter block as the frame was built.
		SLightConeParams params;
		Mth::Vector camera; // the viewport camera's position when the frame was built

	private:
		void DrawEntry() override;

		CLightVolumePass& m_owner;
	};

private:
	enum class EBound
	{
		None,
		// Bound before, but what was bound must be bound again (a volume took its registers).
		Stale,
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
	void DrawFloorSpot(const SLightBeam& beam, const SLightConeParams& params, bool beamDrawn, EBound& bound);
	void DrawVolume(const SLightBeam& beam, const Mth::Vector& camera, const SLightConeParams& params,
	                const float (&scroll)[4], EBound& bound);
	// One sequence of a volume's pieces with the variant's effect, its constants c0-c16 and pixel c17 from `shape`.
	void DrawShell(const SLightBeam& beam, uint32_t variant, const float (&constants)[kVolumeConstants][4],
	               const float (&shape)[4], EBound& bound);

	SLightVolumePassServices m_services;
	SLightConeParams m_params;
	CEffect* m_effect = nullptr;
	CEffect* m_spotEffect = nullptr;
	CEffect* m_spotTexturedEffect = nullptr;
	// The light-cone effects by variant; null where the library has none of that name.
	CEffect* m_coneEffects[kLightConeEffectCount] = {};
	Host::VertexBufferHandle m_coneBuffers[kLightConeBufferCount]{};
	// Kept for the pass's life once made, since the materials hold it.
	std::unique_ptr<CTexture> m_dust;
	Host::DeclarationHandle m_declaration{};
	Host::DeclarationHandle m_spotDeclaration{};
	uint32_t m_lastCount = 0;
};

} // namespace Vyn
