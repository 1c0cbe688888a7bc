// Drawing the flexible particle systems: the frame's particle vertex buffer, the per-viewport snapshots and their
// draw through the node lists.
//
// `Vyn::CParticleRenderer` is the world build's particle step (IFrameParticles, engine_services.h): for every viewport
// the frame being built has begun, except the shadow maps' (viewport flag 0x40, whose passes no particle takes part
// in), the child viewports and the prepasses (which look for no particle), each active system of the manager with live
// particles (at most 150 a viewport; the rest are not drawn that frame) gets a snapshot in the node lists' per-frame
// particle buffer, its vertex space in the dynamic vertex buffer and the viewport camera's axes (none in a frame that
// will not be drawn); one job "FlexibleParticleUpdateMesh" builds all of a viewport's meshes; each snapshot with quads
// is listed as a particle entry (kEntryParticleSystem) in the lists its pass queries choose (ParticlePassBits: a
// soft-edge effect's in list 4, drawn after list 0 and the rain; an effect flagged for the late pass in list 10, drawn
// into the viewport's secondary targets with the current bindings; a description with its own blend states in list 11,
// which no pass of the lists draws; any other in list 0), translucent ones back to front. It draws with its quick
// material (particle_quick_material.h: the effect its description's features choose, textured when the description
// names a diffuse texture the assets hold, the soft-edge and burn values, and for a lit system the light set gathered
// at its bounding sphere), the blend and alpha test of its description and no depth writes. A burning description draws
// with source one over inverse source alpha. Without a material library (no quick material) a system draws with the
// world's coloured 3D technique.
//
// A system that names a material the loaded scenes hold draws with that scene material instead: each frame's
// snapshot takes its own copy of it (constants included) from the frame's particle buffer, so nothing the snapshot
// changes reaches the scene's material: the copy writes no depth, draws with blend code 9 (one over inverse source
// alpha) when its effect is a burning one, and is bound through the material binder like a mesh's. Such a system
// writes lit vertices and gathers lights. A name the scenes do not hold leaves the system on its quick material; a
// copy the frame's buffer cannot hold leaves the system undrawn that frame.
//
// Which passes draw a system (ParticlePassesRenderFlags): every forced pass; no shadow, depth-only or overlay pass;
// a pass of the materials that set their own blend states (kPassOwnBlendStates) only systems whose description says
// so; the pass of list 4 only effects of the soft-edge pass; a kPassLateEffects pass only effects flagged for it. In a
// pass with kPassCurrent (the secondary-target pass) a system binds no material of its own: it draws with the
// pass's, under the pass's states (a quick material sets none of its blend, alpha-test, depth-write, cull and stencil
// states there, and puts none back after its draw).
//
// In a pass with kPassParticleTexture (the secondary-target pass) a system that looked up the image its description's
// normal map names (every spline system; a flexible one with a scene material) puts that image's texture on sampler
// 0.
//
// The render states a quick material adds to its binding: a blooming system marks its pixels in the stencil buffer
// (reference 1, replace, always), which the bloom reads; any other turns the stencil test off unless its description
// sets its own blend states. A description that sets its own blend states, drawn in the kPassOwnBlendStates pass,
// culls clockwise unless two-sided, alpha-tests by its reference, blends by its blend name (none for kNoBlendName),
// keeps the stencil test on and hands its colour multiplier / 255 to pixel constant 3; in any other pass a "BLEND"
// description blends its alpha separately (one plus one), a burning one with source one.
//
// The vertex buffer (2 MB, dynamic and write-only) is made after the device is made or reset and released before a
// reset. The first reservation of a frame locks it whole with discard; later ones take the space at the cursor, or
// start again at the beginning when the rest does not hold them; the first particle draw unlocks it. Main thread.
//
// Spline systems (particle_spline_manager.h): for every viewport, at most kMaxSplineSnapshots shown systems with
// particles get a snapshot and their vertex space; the mesh is built at once from the viewport camera's axes and a
// snapshot with quads is listed (as kEntryParticleObject) and drawn like a flexible system's (its colour multiplier is
// in its vertex colours).
// The rain (weather_rain.h) lists one translucent entry a viewport that rains (not a shadow, prepass or child
// viewport): the constants its build took, whose draw runs the weather renderer's streaks (weather_renderer.h). It is
// also the viewport copy's weather: in a viewport flagged for the weather (kViewportWeather) the node lists run the
// renderer's update pass before the viewport's draw, so the drops move only there, and the rain advances its counts
// only in a frame built with such a viewport (every such frame, drawn or not, asks it to).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/graphics_device.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_services.h"
#include "render/core/node_list.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_mesh.h"
#include "render/particles/particle_spline_manager.h"
#include "render/weather/weather_renderer.h"

namespace VynXenon
{
class CBuiltinShaders;
class IFXMaterialScenes;
class IMeshLightSets;
struct sMaterial;
} // namespace VynXenon

namespace Vyn
{

class CEffect;
class CEffectPassState;
class CFlexibleParticleManager;
class CMaterialBinder;
class CNewParticle;
class CWeatherRain;
class CWeatherRenderer;
class CRippleMap;
class CParticleQuickMaterials;
class IFrameDrawSwitch;
class CParticle;
class CRenderCore;

inline constexpr uint32_t kParticleVertexBufferBytes = 0x200000;
inline constexpr uint32_t kMaxParticleSnapshots = 150;
// The blend name of a description that does not blend.
inline constexpr uint32_t kNoBlendName = 0x515e298e;
// An effect flag: drawn in the kPassLateEffects pass.
inline constexpr uint32_t kEffectFlagLatePass = 0x800;
// The blend code (the material binder's mode) a burning scene material draws with: one over inverse source alpha.
inline constexpr uint32_t kBurnBlendCode = 9;
// The stencil reference a blooming system writes.
inline constexpr uint32_t kBloomStencilRef = 1;

// A blend name's blend states: ParticleBlend (render/core/effect_pass_state.h).

// Whether a system of that description, drawn with that effect (null: none), takes part in a pass.
bool ParticlePassesRenderFlags(uint32_t passFlags, const sParticleMaterialDesc& description, const CEffect* effect);

class CParticleVertexBuffer
{
public:
	explicit CParticleVertexBuffer(Host::IGraphicsDevice& device) : m_device(device) {}
	~CParticleVertexBuffer() { Release(); }
	CParticleVertexBuffer(const CParticleVertexBuffer&) = delete;
	CParticleVertexBuffer& operator=(const CParticleVertexBuffer&) = delete;

	void Create();
	void Release();
	// Room for `bytes` (null without a buffer or for more than the buffer holds); `offset` is its stream offset.
	uint8_t* Reserve(uint32_t bytes, uint32_t& offset);
	void Unlock();
	Host::VertexBufferHandle Handle() const { return m_buffer; }
	bool IsLocked() const { return m_locked != nullptr; }

private:
	Host::IGraphicsDevice& m_device;
	Host::VertexBufferHandle m_buffer{};
	uint8_t* m_locked = nullptr;
	uint32_t m_cursor = 0;
};

struct SParticleRenderServices
{
	CRenderCore& core;
	CNodeListManager& lists;
	VynXenon::CBuiltinShaders& builtins;
	CFlexibleParticleManager& manager;
	IEngineAssets& assets; // the diffuse, specular and normal-map textures
	CEffectPassState& passes;
	const CParticleQuickMaterials& quickMaterials;
	VynXenon::IMeshLightSets& lightSets; // the lit systems' lights
	// The frames' drawing switch: a frame whose lists will not be drawn gets no snapshots or meshes (the systems'
	// simulation, which the game sees, runs all the same). Null: every frame is drawn.
	const IFrameDrawSwitch* frames = nullptr;
	// The scene materials systems may name, and the binder they are drawn through. Either null: every system draws
	// with its quick material.
	VynXenon::IFXMaterialScenes* sceneMaterials = nullptr;
	CMaterialBinder* binder = nullptr;
	// The spline systems' owner; null: no spline system is drawn.
	CNewParticleManager* splines = nullptr;
	// The rain, whose passes each viewport lists, and the renderer that draws them (the device set-up's); either
	// null: no rain is drawn.
	CWeatherRain* rain = nullptr;
	CWeatherRenderer* weatherRenderer = nullptr;
	// The ripple map, which a viewport flagged for ripples hands its camera in every frame built, drawn or not; null:
	// none.
	CRippleMap* ripples = nullptr;
};

class CParticleRenderer final : public IFrameParticles
{
public:
	explicit CParticleRenderer(const SParticleRenderServices& services);
	~CParticleRenderer() override;
	CParticleRenderer(const CParticleRenderer&) = delete;
	CParticleRenderer& operator=(const CParticleRenderer&) = delete;

	// Around a device reset.
	void CreateDeviceObjects();
	void ReleaseDeviceObjects();

	void SubmitParticles() override;

	CParticleVertexBuffer& VertexBuffer() { return m_vertices; }
	// The snapshots listed for the last viewport built (for tests and the benchmark).
	uint32_t LastSnapshotCount() const { return m_lastCount; }

	// What the renderer's list entries share: each is its own mesh and material, with no mesh or material flags, no
	// layer and no sort keys, listed at its centre and drawn by the renderer.
	class CListEntry : public IListMesh, public IListMaterial
	{
	public:
		explicit CListEntry(CParticleRenderer& owner) : m_owner(owner) {}

		uint32_t GetFlags() const override { return 0; }
		Mth::Vector GetCentre() const override { return m_centre; }
		float GetLayer() const override { return 0.0f; }
		uint8_t GetSortPriority() const override { return 0; }
		uint8_t GetSortByte() const override { return 0; }

		Mth::Vector m_centre;

	protected:
		CParticleRenderer& m_owner;
	};

	// One system's per-frame draw: what the mesh job wrote and how to draw it. It is listed as a particle entry
	// (IListParticle) at its centre: its key takes the layer and priority of the scene material it draws with (0 for a
	// quick material) and the sort byte of its effect's technique (0 without an effect), and it is translucent when
	// it blends. It answers the lists' pass queries as its draw does (ParticlePassesRenderFlags), but a system without
	// an effect (no material library) answers none, so it is listed in list 0 and drawn there.
	class CSnapshot final : public IListParticle
	{
	public:
		CSnapshot(CParticleRenderer& owner, CParticle& system) : m_owner(owner) { mesh.system = &system; }
		// A spline system's snapshot: its mesh is built before it is listed, its quads counted in mesh.quads.
		explicit CSnapshot(CParticleRenderer& owner) : m_owner(owner) {}

		uint32_t GetFlags() const override { return 0; }
		Mth::Vector GetCentre() const override { return m_centre; }
		float GetLayer() const override;
		uint8_t GetSortPriority() const override;
		uint8_t GetSortByte() const override;
		void Draw(IListMaterial& material, uint32_t passFlags) override;
		bool IsTranslucent() const override { return m_blend.code != 0; }
		bool AcceptsPass(uint32_t passFlags) const override;
		bool AnswersPassQuery(uint32_t query) const override;

		Mth::Vector m_centre;
		SFlexMeshSnapshot mesh;
		uint32_t mainOffset = 0;
		uint32_t trailOffset = 0;
		uint32_t stride = kParticleVertexBytes;
		Host::TextureHandle texture{};
		// The description's specular map and normal map (lit quick materials read them on samplers 1 and 2).
		Host::TextureHandle specularTexture{};
		Host::TextureHandle normalTexture{};
		// The texture of the image asset the description's normal map names, which a pass with
		// kPassParticleTexture puts on sampler 0 (its override while one is applied). A spline system always looks
		// the image up, a flexible one only when it draws with a scene material; none: no such image, and the pass's
		// sampler 0 is left as it is.
		std::optional<Host::TextureHandle> recordTexture;
		SParticleBlend m_blend{};
		Mth::Vector colourMultiplier;
		uint32_t alphaReference = 0; // the description's, 0..255; 0: no alpha test
		CEffect* effect = nullptr;   // the quick material's; null: the world's coloured technique
		bool lit = false;
		float softEdge = 0.0f; // the soft-edge value, 0 without a soft edge
		float burn = 0.0f;     // the burn value, 0 without burning
		float radius = 0.0f;   // of the bounding sphere around m_centre, where a lit system's lights are gathered
		// The frame's copy of the scene material the system names; null: the quick material.
		VynXenon::sMaterial* material = nullptr;
		sParticleMaterialDesc description;

	private:
		CParticleRenderer& m_owner;
	};

	// One viewport's rain as the frame's build took it, the viewport copy's weather (IListWeather): in a viewport
	// flagged for the weather the draw half uploads the height map when the build made it again (TestOcclusion, with
	// the occlusion flag too) and runs the renderer's update pass (Advance) before the viewport's draw; its draw in
	// list 0 runs the renderer's streaks.
	class CRainEntry final : public CListEntry, public IListWeather
	{
	public:
		using CListEntry::CListEntry;
		void Draw(IListMaterial& material, uint32_t passFlags) override;
		bool IsTranslucent() const override { return true; }
		bool AcceptsPass(uint32_t passFlags) const override;
		void TestOcclusion() override;
		void Advance() override;

		SRainView view;
	};

private:
	void SubmitViewport(const SViewportFrame& frame);
	// The spline systems' meshes for the viewport, built at once (the job runs on this thread), and their listing.
	void SubmitSplines(const Mth::Matrix& view);
	// The rain's passes for the viewport's camera (camera: its matrix), which move the drops only in a viewport
	// flagged for the weather.
	void SubmitRain(const SViewportFrame& frame, const Mth::Matrix& camera);
	// The quick-material part of a snapshot, from a system's material name and description.
	void ChooseMaterial(CSnapshot& snapshot, uint32_t material, const sParticleMaterialDesc& description);
	void BindMaterial(const CSnapshot& snapshot);
	// The description's specular map and normal map, for a lit quick material (none for a scene material).
	void FindLitMaps(CSnapshot& snapshot, const sParticleMaterialDesc& description);
	// The device texture of the image asset named `name` (see CSnapshot::recordTexture).
	std::optional<Host::TextureHandle> FindRecordTexture(uint32_t name);
	void BindSceneMaterial(const CSnapshot& snapshot, uint32_t passFlags);
	void GatherLights(const CSnapshot& snapshot);
	void SetupRenderStates(const CSnapshot& snapshot, uint32_t passFlags);
	// The frame's copy of a scene material, null when the frame's particle buffer cannot hold it.
	VynXenon::sMaterial* CloneMaterial(const VynXenon::sMaterial& source);

	SParticleRenderServices m_services;
	CParticleVertexBuffer m_vertices;
	Host::DeclarationHandle m_declaration{};
	Host::DeclarationHandle m_litDeclaration{};
	uint32_t m_lastCount = 0;
	uint32_t m_lastSplineCount = 0;
	CSnapshot* m_listed[kMaxParticleSnapshots] = {};
	CSnapshot* m_listedSplines[kMaxSplineSnapshots] = {};

public:
	// The snapshots of the last viewport built, until the next build (for tests).
	std::span<CSnapshot* const> LastSnapshots() const { return {m_listed, m_lastCount}; }
	// The spline systems whose meshes the last viewport built (for tests).
	uint32_t LastSplineCount() const { return m_lastSplineCount; }
	// Their snapshots, until the next build (for tests).
	std::span<CSnapshot* const> LastSplineSnapshots() const { return {m_listedSplines, m_lastSplineCount}; }
};

} // namespace Vyn
