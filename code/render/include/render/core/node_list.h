// The node-list manager, `Vyn::CNodeListManager`: everything a frame draws
// passes through its lists. While a frame is built, each viewport begun gets
// a frame copy with twelve lists; each thing to draw becomes a render entry
// with a 32-bit sort key and a node in one or more of those lists (chosen by
// its pass bits). The lists are sorted by jobs (in batches of 256 during the
// build, the rest at the submit), and Submit hands the frame's viewport
// copies to the draw half, which draws them viewport by viewport and list by
// list in ascending key order: opaque entries front to back, translucent
// ones back to front.
//
// All per-frame memory comes from linear buffers flipped at every submit, so
// nothing in a frame is freed on its own and a submitted frame stays intact
// while the next one is built. Every pool is of fixed size: an entry, a node
// or a viewport copy that does not fit is refused (the item is not listed
// this frame) and counted in the statistics; nothing is written past a
// pool's end.
//
// The draw side tells the next build what it learnt through feedback
// records (a value, events, the queries it issued), read at the next submit.
//
// Meshes, materials and viewports are reached through the small interfaces
// below, which their owners fill. Every call comes from the main thread; the
// submit lock guards the hand-over of the submitted frame and the insert
// lock the insertions by pass bits.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/linear_buffer.h"
#include "core/math.h"
#include "host/graphics_device.h"
#include "render/core/effect_library.h"
#include "render/core/engine_services.h"
#include "render/core/frame_services.h"
#include "render/core/node_list_sort.h"
#include "render/core/pass_flags.h"

namespace Gfx
{
class Camera;
}

namespace Sys
{
class CFrameTimer;
}

namespace Vyn
{

// The frame memory the node lists keep beside each entry for the listed copy of its mesh, made by the scene floor's
// lists (CSceneLists::CListedMesh, CInstanceLists::CListedMesh, each checked at compile time to fit, rounded up to 16
// bytes): the lists size their main buffer with these, so the copies never reach the heap.
inline constexpr uint32_t kListedSceneMeshRoom = 256;
inline constexpr uint32_t kListedInstanceMeshRoom = 720;

class CEffect;
class CEffectLibrary;
class CEffectPassState;
class CRenderCore;
class IOcclusionObject;
class IRippleMapPasses;
class __CPrim;

// The per-frame sizes, from the engine parameters (1 each when absent, the
// extra kilobytes 0).
struct SNodeListSizes
{
	uint32_t instanceEntries = 1; // instance-mesh entries and instance matrices
	uint32_t meshEntries = 1;     // scene-mesh entries
	uint32_t generalNodes = 1;    // nodes of lists 2-11
	uint32_t extraKilobytes = 0;  // further main-buffer space
};

inline constexpr uint32_t kInstanceEntriesKey = 0x49836821u;
inline constexpr uint32_t kMeshEntriesKey = 0xf23e8081u;
inline constexpr uint32_t kGeneralNodesKey = 0x37d88c82u;
inline constexpr uint32_t kExtraKilobytesKey = 0x009ec87au;

inline constexpr int kNodeListCount = 12;
// A list's pending nodes are handed to a sort job once there are more.
inline constexpr uint32_t kSortBatch = 256;

// Entry kinds.
inline constexpr uint16_t kEntrySceneMesh = 1;
// A flexible particle system's frame snapshot, and a spline particle system's.
inline constexpr uint16_t kEntryParticleSystem = 96;
inline constexpr uint16_t kEntryParticleObject = 160;
inline constexpr uint16_t kEntryPrim = 0x100;
// A prim entry's depth flags: depth writes on, depth test less-or-equal
// (without it the test always passes). Prims are listed with both.
inline constexpr uint8_t kPrimDepthWrite = 0x1;
inline constexpr uint8_t kPrimDepthTest = 0x2;

// Viewport flags the lists read.
inline constexpr uint32_t kViewportDepthPassMark = 0x80;
inline constexpr uint32_t kViewportNoSceneLists = 0x800; // lists 0 and 2 drawn as overlays instead
// Vertex and pixel constant c135 holds the depth range of list 3's camera:
// (near, far, 1 / (far - near), -near / (far - near)).
inline constexpr uint32_t kDepthRangeConstant = 135;

// A mesh without a toon outline; slots 0-3 are the outline colours.
inline constexpr uint8_t kNoOutline = 0xFF;
// The list the outlined meshes go into (pass bit 0x40), and the outline steps drawn around its two draws: the
// visible parts mark their stencil bit, then the outline draws where the bit is not set, then the states go back.
inline constexpr int kOutlineList = 6;
inline constexpr uint32_t kOutlinePassBit = 0x40;
inline constexpr uint32_t kOutlineModeMark = 3;
inline constexpr uint32_t kOutlineModeDraw = 4;
inline constexpr uint32_t kOutlineModeRestore = 2;
inline constexpr uint32_t kOutlinePassFlags = kPassCurrent | kPassNoLights;

// A material as the lists read it: the bytes its sort key is built from,
// whether it is translucent, its flags (0x200: drawn in list 4 instead of
// list 0) and whether it takes part in a pass.
class IListMaterial
{
public:
	virtual ~IListMaterial() = default;
	virtual float GetLayer() const = 0;
	// Only the two low bits count (the key's bits 30-31).
	virtual uint8_t GetSortPriority() const = 0;
	// The material's sort byte (from its effect's technique).
	virtual uint8_t GetSortByte() const = 0;
	virtual uint32_t GetFlags() const = 0;
	virtual bool IsTranslucent() const = 0;
	virtual bool AcceptsPass(uint32_t passFlags) const = 0;
};

// A mesh of a scene as the lists read it: its flags, the point its depth is
// measured to, and its draw with a material in a pass.
class IListMesh
{
public:
	virtual ~IListMesh() = default;
	virtual uint32_t GetFlags() const = 0;
	virtual Mth::Vector GetCentre() const = 0;
	virtual void Draw(IListMaterial& material, uint32_t passFlags) = 0;
	// The outline colour slot (0-3) of a mesh drawn with a toon outline; kNoOutline for one without.
	virtual uint8_t GetOutlineColour() const { return kNoOutline; }
};

// A particle system's frame snapshot as the lists read it: its own mesh and material (its key is measured to its
// centre and built from its material's layer, priority and sort byte), which also answers the pass queries that choose
// its lists (ParticlePassBits): whether it takes part in the pass of the materials with their own blend states
// (kPassOwnBlendStates), the late pass (kPassLateEffects) or the pass of list 4 (kPassOwnMaterialList). The lists hand
// its Draw every pass of its lists whose flags have neither kPassDepthOnly nor kPassOverlay, and a pass with
// kPassCurrent only when it is forced; the draw decides the rest.
class IListParticle : public IListMesh, public IListMaterial
{
public:
	virtual bool AnswersPassQuery(uint32_t query) const = 0;
};

// The lists a particle entry goes into, as pass bits: 0x800 (list 11) when it answers kPassOwnBlendStates, else 0x400
// (list 10, drawn into the secondary targets) when it answers kPassLateEffects, else 0x10 (list 4, after list 0 and
// the weather) when it answers kPassOwnMaterialList, else 0x1 (list 0).
uint32_t ParticlePassBits(const IListParticle& particle);

// A translucent entry that is its own mesh and material, at layer 0 with no sort keys and no flags, which draws in
// the world passes only (not in shadow, depth-only or screen-space passes): the frame copies of the effects that
// list one entry a viewport (electric arcs, light beams). `centre` is the point its depth is measured to.
class CWorldPassEntry : public IListMesh, public IListMaterial
{
public:
	uint32_t GetFlags() const override { return 0; }
	Mth::Vector GetCentre() const override { return centre; }
	void Draw(IListMaterial&, uint32_t passFlags) override
	{
		if (AcceptsPass(passFlags))
			DrawEntry();
	}
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	bool IsTranslucent() const override { return true; }
	bool AcceptsPass(uint32_t passFlags) const override
	{
		return (passFlags & (kPassShadow | kPassDepthOnly | kPassOverlay)) == 0;
	}

	Mth::Vector centre;

protected:
	// The entry's draw in a pass it accepts.
	virtual void DrawEntry() = 0;
};

// The outline steps the lists run around their draws of list 6 (the outlined meshes): the stencil, depth and blend
// states and the shader of one step (SetOutlineMode), and per drawn mesh its colour slot (SetOutlineColourIndex).
// The platform's outline pass fills it.
class IOutlineSteps
{
public:
	virtual ~IOutlineSteps() = default;
	virtual void SetOutlineMode(uint32_t mode) = 0;
	virtual void SetOutlineColourIndex(uint32_t index) = 0;
};

// What a viewport shows over its passes (a movie's picture, a 2D item of
// the 2D list): drawn into the viewport after its lists.
class IListDrawItem
{
public:
	virtual ~IListDrawItem() = default;
	// Draws the item into the viewport as the viewport's begin set it up;
	// an item with nothing to draw there does nothing.
	virtual void DrawInViewport() = 0;
};

// A viewport as the lists read it: its camera (which gets the frame's depth
// scale; a viewport without one is not listed), its flags, whether a scene
// is drawn into it, and the begin and end of its draw (targets, projection
// through the frame's copy of its camera, rectangle and clear). The base
// viewport (viewport.h) fills it and the platform viewport draws. A viewport
// stays valid while a frame lists it, or its owner tells the lists to forget
// it (ForgetViewport) before it goes.
class CNodeListManager;
struct SScreenFXRenderCopy;

class IListViewport
{
public:
	virtual ~IListViewport() = default;
	virtual Gfx::Camera* GetCamera() const = 0;
	virtual uint32_t GetFlags() const = 0;
	virtual bool HasScene() const = 0;
	virtual void BeginDraw(Gfx::Camera& frameCamera) = 0;
	virtual void EndDraw() = 0;
	// Before the first draw of list 3 (whose materials read the frame drawn
	// so far): the colour and depth targets are resolved into their
	// textures and the colour target cleared to black.
	virtual void BeginDepthPass() = 0;
	// After each draw of list 3: the viewport's targets are bound again.
	virtual void RebindTargets() = 0;
	// The draw item the viewport shows (a movie's): after the viewport's
	// passes, before its end, it draws into the viewport as its begin set
	// it. Null: none.
	virtual IListDrawItem* GetDrawItem() const { return nullptr; }
	// The build half's copy of the viewport's screen effects for this frame, in the frame's memory (null: none),
	// and the draw half's step after the viewport's end that draws them.
	virtual const SScreenFXRenderCopy* CopyFrameEffects(CNodeListManager&) { return nullptr; }
	virtual void DrawFrameEffects(const SScreenFXRenderCopy*) {}
	// The occlusion object of the viewport's targets (render_target.h); null: none.
	virtual IOcclusionObject* GetOcclusionObject() const { return nullptr; }
	// The point the viewport's occlusion query tests (x, y, z, 1).
	virtual Mth::Vector GetQueryPoint() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
	// The rectangle (x, y, width, height) the viewport draws into.
	virtual void GetListRect(float rect[4]) const
	{
		rect[0] = rect[1] = 0.0f;
		rect[2] = rect[3] = 1.0f;
	}
	// The refraction copy: the colour target drawn so far copied into a texture the passes after it sample; null:
	// none made.
	virtual Host::TextureHandle CopyRefraction() { return {}; }
	// Binds the two secondary colour targets and their depth-stencil surface; false: the viewport has none.
	virtual bool BindSecondaryTargets() { return false; }
};

// The weather of one viewport's frame copy, as the build listed it (the rain's passes for that viewport): the draw
// half reaches it before the viewport's draw begins when the copy has the weather flag (0x200000, kViewportWeather).
// The owner's frame memory holds it for as long as the copy.
class IListWeather
{
public:
	virtual ~IListWeather() = default;
	// The weather's occlusion brought up to date for the viewport (the picture of what covers the ground from the
	// sky, which stops the drops); only for a copy that also has the occlusion flag (0x400000, kViewportOcclusion).
	virtual void TestOcclusion() = 0;
	// The weather advanced in the viewport (the drops move by the frame's movement).
	virtual void Advance() = 0;
};

// The effect the secondary-target pass draws list 10 with: Bind makes it current; false when there is none, and the
// pass is not drawn.
class ISecondaryTargetEffect
{
public:
	virtual ~ISecondaryTargetEffect() = default;
	virtual bool BindSecondaryTargetEffect() = 0;
};

// The material library's effect of the secondary-target pass, by its name checksum, and the flag it gets when the
// pass first takes it.
inline constexpr uint32_t kSecondaryTargetEffect = 0x2fb701a2u;
inline constexpr uint32_t kEffectSecondaryTarget = 0x20;

// The secondary-target pass's effect taken from the loaded material library. The first bind after a load finds the
// effect of checksum kSecondaryTargetEffect (the library's fallback effect does not stand in for it), sets its flag
// kEffectSecondaryTarget and binds pass 0 of its technique 0 without a material, so the meshes of list 10 draw with
// it (their pass flags draw with the current bindings); later binds reuse it. A library without that effect, or whose
// effect has no pass to draw, binds nothing and says so once; it is looked for again only after the next load. An
// effect holder of the library: a load or an unload makes it forget the effect, so it never keeps one of a freed
// library. Main thread only, in the draw half.
class CSecondaryTargetEffect final : public ISecondaryTargetEffect, public IEffectHolder
{
public:
	CSecondaryTargetEffect(CEffectLibrary& effects, CEffectPassState& passes) : m_effects(effects), m_passes(passes) {}
	bool BindSecondaryTargetEffect() override;
	void ResolveEffects(IEffectLibrary& effects) override;
	// The effect taken since the last load; null before the first bind or when the library lacks it.
	const CEffect* GetEffect() const { return m_effect; }

private:
	CEffectLibrary& m_effects;
	CEffectPassState& m_passes;
	CEffect* m_effect = nullptr;
	bool m_looked = false;
};

// Lists drawn by the viewport's special steps, and their pass flags.
inline constexpr int kSecondaryTargetList = 10;
inline constexpr uint32_t kSecondaryTargetPassFlags = 0x80020800u;
// The refraction copy goes to this stage for the passes after it.
inline constexpr uint32_t kRefractionStage = 1;
// The occlusion query's point and its area: vertex and pixel constants c0 (origin) and c1 (size).
inline constexpr uint32_t kOcclusionOriginConstant = 0;
inline constexpr uint32_t kOcclusionSizeConstant = 1;
// The query objects the draw half takes from in a frame.
inline constexpr uint32_t kFrameQueryCount = 64;

// An instance's ripple record: its value (0: none) and the render frame number it was stamped with. The disturber
// pass (list 8) stamps it when it draws the instance's mesh: the value becomes the occlusion query the draw was
// counted by, the frame number the one being drawn. The ripple map's query step then reports the instance meshes
// whose record is set and stamped this frame.
struct SRippleRecord
{
	uint32_t value = 0;
	uint32_t frameNumber = 0;
};

// What an instance mesh's entry keeps for the ripple query: its instance's record (null: none), the mesh's ripple
// argument, the instance's position from its matrix, and its value: how strongly it stirs the water (the speed of the
// model it draws for), which the disturber pass turns into its strength.
struct SEntryRipple
{
	SRippleRecord* record = nullptr;
	uint32_t argument = 0;
	float position[3] = {};
	float value = 0.0f;
};

// The disturber passes (lists 8 and 9) put a strength into vertex constant c1 (four copies) before each draw: an
// instance mesh of list 8 its value x the factor, held to the maximum, or the sway while the sway strength is not 0
// (a strength of 0 is not drawn); a scene mesh of list 9 the sway of list 9's amplitude, and one of list 8 the sway of
// the sway strength while that is not 0. The sway: (sin(2 pi x seconds x frequency) + 1) / 2 x amplitude on the real
// clock. The values are EngineConfiguration's (SEngineConfiguration): the factor "waterflowforce", the maximum
// 0xba138b25, the sway strength the length of "waterflow" (so water that flows sways its disturbers), the frequency
// 0x718b6529 (per second) and list 9's amplitude 0x26f5cba5.
inline constexpr uint32_t kDisturberStrengthConstant = 1;
struct SDisturberValues
{
	float factor = 0.0f;
	float maximum = 0.0f;
	float swayStrength = 0.0f;
	float swayFrequency = 0.0f;
	float swayAmplitude = 0.0f; // list 9's
};
SDisturberValues DisturberValues(const SEngineConfiguration& configuration);
// The strength of an instance mesh of list 8 with that value at `seconds` of the real clock.
float DisturberStrength(const SDisturberValues& values, float instanceValue, double seconds);
// The sway of that amplitude at `seconds`.
float SwayValue(const SDisturberValues& values, float amplitude, double seconds);

// A render entry: what a node draws.
struct SRenderEntry
{
	uint16_t kind = 0;
	int16_t source = 0; // 0 mesh, 2 particle or 2D, 3 prim
	uint32_t key = 0;
	uint32_t passBits = 0;
	IListMesh* mesh = nullptr;
	IListMaterial* material = nullptr;
	uint8_t depthFlags = 0;             // prims: kPrimDepthWrite, kPrimDepthTest
	uint8_t outlineColour = kNoOutline; // meshes in list 6: their outline colour slot
	// Particle entries of list 10: their number in the frame's order of listing, from 1.
	uint32_t sequence = 0;
	__CPrim* prim = nullptr;
	bool instanceMesh = false; // a render instance's mesh (AddMesh)
	SEntryRipple ripple{};     // instance meshes only
};

// A viewport's copy for one frame, with its twelve lists.
struct SViewportFrame
{
	IListViewport* viewport = nullptr; // null once forgotten: not drawn
	Gfx::Camera* camera = nullptr;
	uint32_t flags = 0;
	bool scene = false;
	CNodeList* lists = nullptr;
	const SScreenFXRenderCopy* effects = nullptr;
	IListWeather* weather = nullptr; // the weather the build listed for the viewport; null: none
	SViewportFrame* next = nullptr;  // the viewport begun after this one
};

// What the last submitted frame used and refused.
struct SNodeListStats
{
	// Items refused because their pool or buffer was full.
	uint32_t refusedEntries = 0;
	uint32_t refusedNodes = 0;
	uint32_t refusedViewports = 0;
	// Use of each pool, in percent.
	float meshEntryUse = 0.0f;
	float sharedNodeUse = 0.0f;
	float generalNodeUse = 0.0f;
};

// The feedback records: what the draw side (and the queries it issues) tells
// the next build. A set holds at most 47 records; a further one is refused.
struct SFeedbackRecord
{
	uint32_t kind = 0;
	uint32_t argument = 0;
	uint32_t data[6] = {};
};
inline constexpr uint32_t kFeedbackRecordLimit = 47;
struct SFeedbackSet
{
	uint32_t frameNumber = 0;
	uint32_t count = 0;
	SFeedbackRecord records[kFeedbackRecordLimit];
};
inline constexpr uint32_t kFeedbackBufferBytes = 1536;
static_assert(sizeof(SFeedbackSet) <= kFeedbackBufferBytes);

inline constexpr uint32_t kFeedbackValue = 0x3de9da7au; // data[0] becomes the feedback value
inline constexpr uint32_t kFeedbackEventA = 0x4803dc00u;
inline constexpr uint32_t kFeedbackEventB = 0x4fc9dafcu;
inline constexpr uint32_t kFeedbackScript = 0xf0257fd9u; // runs a script at a position
// Query records, carried into the next set until their queries are read.
inline constexpr uint32_t kFeedbackRippleQuery = 0xe211424cu;
inline constexpr uint32_t kFeedbackWeatherQuery = 0x2fcb6d69u;
inline constexpr uint32_t kFeedbackOcclusionQuery = 0x54c0f0fau;

// What a script record (kFeedbackScript) runs when it is read: the global
// script kFeedbackScriptName with the parameters "name" (the record's
// argument) and "position" (its first three data words as floats); for an
// argument of 0 or 1 also the member function kFeedbackObjectMember on the
// object with that id, or kFeedbackObjectFallback when that one fails.
//
// Every submit of a frame numbered above 0 also calls, on the objects 0 and 1,
// kFeedbackSubmitMember before the records are read and, while the feedback
// flag (EngineConfiguration's node-list switch 0x6e1ae04f, off by default) is
// on, kFeedbackObjectMember after them. On our model component these are
// SetDry, IsWet and SetWet: the players are dried at every submit and a
// record made wet again.
inline constexpr uint32_t kFeedbackScriptName = 0x22fcf2e1u;
inline constexpr uint32_t kFeedbackObjectMember = 0xca2946beu;
inline constexpr uint32_t kFeedbackObjectFallback = 0x6858bad7u;
inline constexpr uint32_t kFeedbackSubmitMember = 0x0d0a5fd5u;
class IFeedbackScripts
{
public:
	virtual ~IFeedbackScripts() = default;
	virtual void RunFeedbackScript(uint32_t name, const Mth::Vector& position) = 0;
	// Calls `member` without parameters on the objects 0 and 1, those that
	// exist, through one temporary script.
	virtual void CallPlayerMembers(uint32_t member) = 0;
};

// The script system's: Script::RunScript at once, the objects through the
// script host.
class CFeedbackScripts final : public IFeedbackScripts
{
public:
	void RunFeedbackScript(uint32_t name, const Mth::Vector& position) override;
	void CallPlayerMembers(uint32_t member) override;
};

// The last event record read: the render frame number it was read at and
// its kind.
struct SFeedbackEvent
{
	uint32_t frameNumber = 0;
	uint32_t kind = 0;
};

// The sort keys. Depth is the distance from the camera times its depth
// scale, clamped to 0..4095. Opaque: depth in bits 0-11, layer 12-19, sort
// byte 20-27, priority 30-31. Translucent: sort byte 0-7, (4096 - depth)
// mod 4096 in 8-19, layer 20-27, bits 28 and 29 set, priority 30-31.
uint32_t ClampListDepth(float depth);
uint32_t MakeOpaqueKey(uint32_t depth, uint8_t layer, uint8_t sortByte, uint8_t priority);
uint32_t MakeTranslucentKey(uint32_t depth, uint8_t layer, uint8_t sortByte, uint8_t priority);
// The lists a scene mesh goes into, as pass bits (0x1 list 0, 0x4 list 2,
// 0x8 list 3, 0x10 list 4 ... 0x800 list 11).
uint32_t MeshPassBits(uint32_t meshFlags, uint32_t materialFlags);

class CNodeListManager final : public INodeLists
{
public:
	// Creates the buffers for these sizes. Without memory every pool is
	// empty and every item refused. `outlines`: the outline steps list 6 is
	// drawn with (not owned, outlives the lists); null: outlined meshes draw
	// no outline. `ripples`: the ripple map's passes, run before the scene
	// lists of a viewport flagged kViewportRippleMap whose list of water
	// surfaces has nodes (not owned, outlives the lists); null: no viewport
	// gets ripples. `scripts`: what the script feedback records run (not
	// owned, outlives the lists); null: the script system's
	// (CFeedbackScripts). `secondary`: the effect list 10 is drawn with
	// into a viewport's secondary targets (not owned, outlives the lists;
	// the game's is CSecondaryTargetEffect); null: list 10 is not drawn
	// (said once).
	CNodeListManager(CRenderCore& core, const SNodeListSizes& sizes, IOutlineSteps* outlines = nullptr,
	                 IRippleMapPasses* ripples = nullptr, IFeedbackScripts* scripts = nullptr,
	                 ISecondaryTargetEffect* secondary = nullptr);
	// Releases the query objects it made.
	~CNodeListManager() override;
	CNodeListManager(const CNodeListManager&) = delete;
	CNodeListManager& operator=(const CNodeListManager&) = delete;

	// INodeLists. BeginBuild has nothing to prepare here: the frame's light
	// snapshot is taken by the light batches (light_batches.h) when the
	// viewports' list build flushes them, and the mesh light sets draw from it.
	void BeginBuild() override {}
	void Submit() override;
	bool TakeSubmitted() override;
	void Render() override;
	void ClearSubmitted() override;

	// Makes the frame copy of a viewport (its camera copied with the depth
	// scale 4096 / (far - near) set) and makes its lists current; false
	// (counted) when the main buffer is full, and false for a viewport
	// without a camera; until the next BeginViewport nothing is listed.
	bool BeginViewport(IListViewport& viewport);
	// The viewport goes: the frame copies of it (being built, submitted or
	// drawn) are dropped, so no later draw reaches it.
	void ForgetViewport(const IListViewport& viewport);
	// A scene-mesh entry in the current viewport's lists; false when it or
	// all its nodes were refused. A mesh of a render instance
	// (`instanceMesh`) is not moved by the mesh flag 0x100000, which marks
	// an instance's caster meshes: it stays in the lists its material and
	// its other flags give; it keeps its `ripple` query (none without one).
	bool AddMesh(IListMesh& mesh, IListMaterial& material, bool instanceMesh = false,
	             const SEntryRipple* ripple = nullptr);
	// A scene-mesh entry inserted by the pass bits it is given (lists 2-11 as
	// MeshPassBits names them, and list 0 too with 0x1), as AddParticle
	// inserts a particle entry; false when it or all its nodes were refused.
	bool AddByPassBits(IListMesh& mesh, IListMaterial& material, uint32_t passBits);
	// A particle entry of that kind (kEntryParticleSystem or kEntryParticleObject) in the current viewport's lists,
	// by its pass bits (ParticlePassBits); an entry of list 10 takes the frame's next sequence number. Its key is a
	// scene mesh's for its centre and material, translucent (back to front) when its material is or it answers
	// kPassLateEffects. The entry comes from the main buffer; false without a current viewport or when it or its
	// node was refused.
	bool AddParticle(IListParticle& particle, uint16_t kind);
	// A prim entry (a per-frame copy from the prim buffer, drawn alone) in
	// list 0 of the current viewport, with both depth flags and the key of
	// PrimSortKey; false for a null prim, without a current viewport or
	// when the entry or its node was refused. Its passes draw it with depth
	// writes and the depth test its flags give, and leave the depth bias 0.
	bool AddPrim(__CPrim* prim);
	// The prim's key in the current viewport (0 without one): 0xFFFFFFFF
	// for a screen-space prim or one with no depth sort, else a translucent
	// key (farther first) with the priority P and layer L of its current
	// material (P 1, L 2 without one):
	// ((P | L << 10 | 0x300) << 12 | (-depth & 0xFFF)) << 8.
	uint32_t PrimSortKey(__CPrim& prim) const;
	// Makes a viewport copy of the frame being built current again (null, or
	// one not in the build, leaves none current), so what is listed after
	// the build of every viewport goes to each in turn.
	void SetCurrentBuild(const SViewportFrame* frame);
	const SViewportFrame* GetCurrentBuild() const { return m_current; }
	// The weather of the current viewport copy (null: none; not owned, it lives as long as the frame's memory). When
	// the copy has the weather flag (kViewportWeather), Render tests its occlusion (with kViewportOcclusion too) and
	// advances it before the viewport's draw begins. Nothing without a current copy.
	void SetFrameWeather(IListWeather* weather)
	{
		if (m_current != nullptr)
			m_current->weather = weather;
	}

	// Bump allocation for the frame being built, from the main, 2D, particle
	// and prim buffers; null when the buffer is full. `alignment` is 0 or a
	// power of two.
	void* AllocNode(uint32_t bytes);
	void* Alloc2D(uint32_t bytes);
	void* AllocParticle(uint32_t bytes, uint32_t alignment);
	void* AllocPrim(uint32_t bytes);

	// Draws one list of the viewport being drawn with pass flags F (EPassFlags).
	void RenderPass(uint32_t passFlags, int list);
	// Hands a list's pending (or presorted) nodes to its sort job.
	void SortNodeList(CNodeList& list);

	// Appends to the set being written; false when it holds 47 records.
	bool AppendFeedback(const SFeedbackRecord& record);
	// The set being written (the draw side's since the last submit).
	const SFeedbackSet* GetFeedbackSet() const { return m_feedbackSet; }
	uint32_t GetFeedbackValue() const { return m_feedbackValue; }
	// The engine's configuration, whose node-list switch is the feedback flag
	// read at every submit (not owned; it outlives the lists or is set back to
	// null first). Null: the defaults (the flag off).
	void SetConfiguration(const SEngineConfiguration* configuration) { m_configuration = configuration; }
	const SFeedbackEvent& GetLastFeedbackEvent() const { return m_lastFeedbackEvent; }
	// The real clock the disturbers sway on (not owned; it outlives the lists or is set back to null first). Null:
	// the program's timer.
	void SetTimer(const Sys::CFrameTimer* timer) { m_timer = timer; }

	const SNodeListStats& GetStats() const { return m_stats; }
	// The viewport copies of the frame being built, oldest first.
	const SViewportFrame* GetBuildList() const { return m_build; }
	// The copy Render is drawing (null outside it); its flags carry the depth-pass mark.
	SViewportFrame* GetDrawnFrame() const { return m_drawn; }

private:
	// The node pools of a new frame, from the sort buffer's current buffer.
	void StartPools();
	SRenderNode* AllocListNode(int list);
	// Puts a node for the entry into a list of the current viewport.
	bool Insert(int list, SRenderEntry& entry);
	// Into every list the pass bits name (lists 2-11).
	bool InsertByPassBits(uint32_t passBits, SRenderEntry& entry);
	// The next entry of the mesh pool with its sort key for the current viewport's camera; null (counted as refused)
	// when the pool is full, or with no current viewport.
	SRenderEntry* TakeEntry(IListMesh& mesh, IListMaterial& material, uint32_t& key);
	// A blank entry from the main buffer (particles and prims); null, counted as refused, when the buffer is full.
	SRenderEntry* NewMainEntry();
	// The key of an entry measured to `centre` in the current viewport, with the material's layer, priority and sort
	// byte; translucent when `sorted`.
	uint32_t EntryKey(const Mth::Vector& centre, const IListMaterial& material, bool sorted) const;
	bool AcceptsEntry(const SRenderEntry& entry, uint32_t passFlags) const;
	void DrawPrim(const SRenderEntry& entry, uint32_t passFlags);
	// At the submit: acts on the records written since the last one, then
	// starts the next set with the query records carried over.
	void ReadFeedback();
	void StartFeedbackSet(const SFeedbackSet* carried);
	// The first entry of list 3 in a viewport: the viewport resolves and
	// clears its targets, its copy is marked and the camera's depth range
	// goes to the shaders.
	void BeginDepthPass();
	// Outlined meshes of the viewport being drawn: list 6 drawn under the marking step and the outline step, then
	// the states put back.
	void DrawOutlines(uint32_t passFlags);
	// The viewport's occlusion query against its occlusion object, recorded as a feedback record.
	void DrawOcclusionQuery(SViewportFrame& frame, IOcclusionObject& occlusion);
	// List 10 into the viewport's secondary targets, then the viewport's targets again.
	void DrawSecondaryTargets(SViewportFrame& frame);
	// The next query object of the frame (made on first use); null when the frame's are used up.
	Host::QueryHandle TakeFrameQuery();
	// The disturber passes' values from the configuration (the defaults without one), and the real clock in seconds.
	SDisturberValues GetDisturberValues() const;
	double GetSeconds() const;
	// A mesh entry of a disturber pass (lists 8 and 9) drawn with its strength in c1; an instance mesh of list 8
	// is not drawn at strength 0, and otherwise is counted by the frame's next query, which stamps its ripple record.
	void DrawDisturber(SRenderEntry& entry, int list, uint32_t passFlags, const SDisturberValues& values,
	                   double seconds);

	CRenderCore& m_core;
	IOutlineSteps* m_outlines = nullptr;
	IRippleMapPasses* m_ripples = nullptr;
	CFeedbackScripts m_scriptSystemFeedback;
	IFeedbackScripts& m_feedbackScripts;
	const SEngineConfiguration* m_configuration = nullptr;
	const Sys::CFrameTimer* m_timer = nullptr;
	ISecondaryTargetEffect* m_secondaryEffect = nullptr;
	Host::QueryHandle m_frameQueries[kFrameQueryCount]{};
	uint32_t m_nextFrameQuery = 0;
	SNodeListSizes m_sizes;
	Mem::CLinearBuffer m_main;
	Mem::CLinearBuffer m_threadSafe;
	Mem::CLinearBuffer m_2d;
	Mem::CLinearBuffer m_particle;
	Mem::CLinearBuffer m_prim;
	Mem::CLinearBuffer m_sort;
	Mem::CLinearBuffer m_feedback;

	// The shared block (list 0 from the bottom, list 1 from the top) and the
	// general block (every other list).
	SRenderNode* m_shared = nullptr;
	uint32_t m_sharedLow = 0;
	uint32_t m_sharedHigh = 0;
	uint32_t m_sharedSize = 0;
	SRenderNode* m_general = nullptr;
	uint32_t m_generalUsed = 0;
	uint32_t m_generalSize = 0;
	SRenderEntry* m_meshEntries = nullptr;
	uint32_t m_meshEntriesUsed = 0;
	uint32_t m_meshEntriesSize = 0;

	SViewportFrame* m_current = nullptr;
	SViewportFrame* m_build = nullptr;
	SViewportFrame* m_buildLast = nullptr;
	SViewportFrame* m_submitted = nullptr;
	SViewportFrame* m_drawing = nullptr;
	SViewportFrame* m_drawn = nullptr; // the copy being drawn
	int32_t m_nextJobGroup = 0;
	uint32_t m_particleSequence = 0; // the last sequence number given in the frame being built
	SFeedbackSet* m_feedbackSet = nullptr;
	uint32_t m_feedbackValue = 0;
	SFeedbackEvent m_lastFeedbackEvent;

	SNodeListStats m_building;
	SNodeListStats m_stats;
	std::mutex m_submitLock;
	std::mutex m_insertLock;
};

// Lists one world-pass entry for each viewport being built that has a viewport and a camera: `make(memory, frame)`
// constructs the Entry (a CWorldPassEntry) in frame memory taken from the particle buffer and returns it, and the
// entry is added as its own mesh and material under that viewport's build. The walk stops when the buffer is full;
// the build that was current is current again after. Returns how many entries were listed.
template <class Entry, class Make> uint32_t ListWorldPassEntries(CNodeListManager& lists, Make&& make)
{
	const SViewportFrame* before = lists.GetCurrentBuild();
	uint32_t listed = 0;
	for (const SViewportFrame* frame = lists.GetBuildList(); frame != nullptr; frame = frame->next)
	{
		if (frame->viewport == nullptr || frame->camera == nullptr)
			continue;
		void* memory = lists.AllocParticle(sizeof(Entry), alignof(Entry));
		if (memory == nullptr)
			break;
		lists.SetCurrentBuild(frame);
		Entry* entry = make(memory, *frame);
		lists.AddMesh(*entry, *entry);
		++listed;
	}
	lists.SetCurrentBuild(before);
	return listed;
}

} // namespace Vyn
