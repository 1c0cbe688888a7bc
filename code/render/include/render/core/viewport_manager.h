// `Vyn::CViewportManager`: the viewports of the screen and the screen modes
// that place them. Everything comes from one script structure (the global
// kScreenDataGlobal): the default screen mode, the initial viewports (id,
// priority, properties), the screen modes (per viewport id a style and
// whether it is active) and the styles (parameter sets: rectangle,
// resolution, target size and kind, texture rectangle, shared targets, FOV
// multiplier).
//
// The live viewports form one list of entries ordered by ascending priority
// (a new entry goes after every entry of its priority). An entry holds its
// viewport, its prepass viewports (drawn before it into their own targets)
// and its child viewports (drawn with a copy of its camera). Destroying an
// entry only marks it (kViewportDestroyed, inactive, bit freed, stamped with
// the presented-frame count): frame copies built before may still draw its
// targets, so ReapDestroyedViewports frees it once five more frames were
// presented, and SetScreenMode frees every destroyed entry at once. Every
// viewport freed is first forgotten by the frames built from it.
//
// Each live viewport has one of 16 bits (0 when all are taken). A viewport
// made inactive by its destruction is queued for the texture overrides that
// show it; the queue holds 16 per draw half and refuses (and counts) more.
//
// The manager also keeps the screen values the cameras read (screen aspect,
// base screen angle, FOV scale), the screen angle and the three values of 2D
// items placed in 3D space. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/core/camera.h"
#include "render/core/engine_services.h"
#include "render/core/viewport.h"

namespace Vyn
{

class CRenderValues;

// The script data.
inline constexpr uint32_t kScreenDataGlobal = 0xae1fcc20u;
inline constexpr uint32_t kDefaultScreenModeKey = Crc::NameChecksum("default_screen_mode");
inline constexpr uint32_t kInitialViewportsKey = 0x00d03d85u;
inline constexpr uint32_t kScreenModesKey = Crc::NameChecksum("screen_modes");
inline constexpr uint32_t kStylesKey = Crc::NameChecksum("styles");
inline constexpr uint32_t kViewportPriorityKey = 0x9d5923d8u;
inline constexpr uint32_t kResolutionConstantsKey = 0x0320a750u;
// The ids the manager gives prepass and child viewports, and the styles of
// the first and of later child viewports.
inline constexpr uint32_t kPrepassViewportId = 0x76f7af65u;
inline constexpr uint32_t kChildViewportId = 0x642526cau;
inline constexpr uint32_t kFirstChildStyle = 0x888ce782u;
inline constexpr uint32_t kLaterChildStyle = 0x6cf85991u;
// The script float the cameras' horizontal angle is a multiple of.
inline constexpr uint32_t kCameraFovGlobal = Crc::NameChecksum("camera_fov");

inline constexpr uint32_t kViewportBitCount = 16;
inline constexpr uint32_t kDeactivatedQueueSize = 16;
// A destroyed viewport is freed once this many frames were presented.
inline constexpr uint64_t kViewportReapFrames = 5;

// The script side: the screen structure, the name globals and camera_fov.
class IViewportScript
{
public:
	virtual ~IViewportScript() = default;
	// Null when the global is missing.
	virtual const Script::CStruct* GetScreenData() = 0;
	// A checksum global's value; 0 when it is missing.
	virtual uint32_t GetChecksumGlobal(uint32_t name) = 0;
	virtual float GetFloatGlobal(uint32_t name) = 0;
};

// The script globals of the current symbol table.
class CViewportScriptGlobals final : public IViewportScript
{
public:
	const Script::CStruct* GetScreenData() override;
	uint32_t GetChecksumGlobal(uint32_t name) override;
	float GetFloatGlobal(uint32_t name) override;
};

// Makes the viewports (the platform's, or the base class where there is no
// device).
class IViewportFactory
{
public:
	virtual ~IViewportFactory() = default;
	virtual std::unique_ptr<CViewport> Create(const SViewportRect& rect) = 0;
};

// The number of frames presented so far.
class IPresentCount
{
public:
	virtual ~IPresentCount() = default;
	virtual uint64_t GetPresentCount() = 0;
};

// The frames built from the viewports (the node lists): a viewport is
// forgotten by them before it is freed. The reaping delay alone does not
// cover a screen-mode switch or a prepass removal, which free at once.
class IViewportFrames
{
public:
	virtual ~IViewportFrames() = default;
	virtual void ForgetViewport(const CViewport& viewport) = 0;
};

struct SViewportServices
{
	IViewportScript& script;
	IViewportFactory& factory;
	IPresentCount& presents;
	// The screen size the parameter sets are sized by.
	const CRenderValues& values;
	// Null where no frame is built from the viewports.
	IViewportFrames* frames = nullptr;
};

// The three values of 2D items placed in 3D space: the scale of an item at
// eye depth e is distanceScale / |e|, kept within [minScale, maxScale].
struct S2DIn3DParams
{
	float distanceScale = 1.0f;
	float maxScale = 3.0f;
	float minScale = 0.0f;
};

// The largest pixel size or position a style gives a viewport; larger values
// (and negative sizes, which become 0) are clamped.
inline constexpr int32_t kMaxViewportPixels = 8192;

// A viewport id under `key`: a name, or a small integer taken as its bits.
// False when `params` is null or the key holds neither.
bool ReadViewportId(const Script::CStruct* params, uint32_t key, uint32_t& id);

// The target flags of a parameter set's flag names (the first of the kinds,
// then the modifiers), given the viewport's flags.
uint32_t ViewportTargetFlags(const Script::CStruct& set, uint32_t viewportFlags);

// The engine reaches the active viewports through this as its IEngineViewports.
class CViewportManager final : public IEngineViewports
{
public:
	struct SEntry
	{
		std::unique_ptr<CViewport> viewport;
		std::vector<std::unique_ptr<CViewport>> children;
		std::vector<std::unique_ptr<CViewport>> prepasses;
		uint32_t id = 0;
		uint32_t key = 0;
		int32_t priority = 0;
		uint64_t destroyTime = 0;
	};

	explicit CViewportManager(const SViewportServices& services);
	// Frees every entry.
	~CViewportManager();
	CViewportManager(const CViewportManager&) = delete;
	CViewportManager& operator=(const CViewportManager&) = delete;

	// The default screen mode becomes the current one and the initial
	// viewports are made in their order, each with the style and active flag
	// the mode gives its id, flagged kViewportInitial, then given its
	// properties. Entries already made are kept (a second call adds none
	// twice: an id already live is skipped).
	void InitViewports();
	// Frees every entry (the viewports' targets released first).
	void Clear();

	// An active entry with `id`, the style `key` and `priority`, then its
	// properties; the viewport.
	CViewport* CreateViewport(uint32_t id, uint32_t key, int32_t priority, const Script::CStruct* properties);
	// Marks the entry destroyed (see the contract above); unknown ids do
	// nothing.
	void DestroyViewport(uint32_t id);
	void SetViewportProperties(uint32_t id, const Script::CStruct* properties);
	// A prepass viewport of style `key` appended to the entry's; null for an
	// unknown id.
	CViewport* AddPrepassViewport(uint32_t parentId, uint32_t key);
	void RemovePrepassViewports(uint32_t id);
	bool PrepassViewportExists(uint32_t id) const;
	// A child viewport with a camera of its own appended to the entry's.
	CViewport* AddChildViewport(uint32_t parentId, bool apply);

	// Switches to a screen mode: the targets of the viewports it lists are
	// released, destroyed entries freed, the mode's resolution constants
	// kept, and every listed viewport takes the mode's style and active flag.
	void SetScreenMode(uint32_t mode);
	uint32_t GetScreenMode() const { return m_screenMode; }
	// The mode's pair (0, 0 until a mode gave one).
	const std::array<float, 2>& GetResolutionConstants() const { return m_resolutionConstants; }

	// Once per build: frees the destroyed entries whose destruction is at
	// least kViewportReapFrames presented frames old; the other destroyed
	// entries lose their owned cameras.
	void ReapDestroyedViewports();

	// The first entry of this id that is not destroyed.
	CViewport* FindViewport(uint32_t id) const;
	const SEntry* FindEntry(uint32_t id) const;
	Gfx::Camera* GetViewportCamera(uint32_t id) const;
	// The active entries (kViewportActive) in list order.
	uint32_t GetNumActiveViewports() const override;
	CViewport* GetActiveViewport(uint32_t index) const override;
	Gfx::Camera* GetActiveViewportCamera(uint32_t index) const;
	// Child and prepass viewports of the index-th active entry.
	uint32_t GetNumActiveSubViewports(uint32_t index) const;
	CViewport* GetActiveSubViewport(uint32_t index, uint32_t child) const;
	uint32_t GetNumActivePrepassViewports(uint32_t index) const;
	CViewport* GetActivePrepassViewport(uint32_t index, uint32_t prepass) const;
	// The n-th prepass viewport of the entry of `id`.
	CViewport* GetPrepassViewport(uint32_t id, uint32_t prepass) const;
	// The camera of the first entry without own-camera flags that has one.
	Gfx::Camera* GetCurrentCamera() const;
	// Among active entries without own-camera flags (and, unless
	// includeAll, with kViewportMainView), the camera nearest to the
	// position; ties keep the earlier entry. Null when none.
	Gfx::Camera* GetClosestCamera(bool includeAll, const Mth::Vector& position, float* distance,
	                              float* squaredDistance) const;
	// Whether an entry with (extraFlags | kViewportActive) and without
	// own-camera flags, or its last child, sees the sphere.
	bool IsSphereVisibleInAnyViewport(const Mth::Vector& centre, float radius, uint32_t extraFlags) const;
	// A camera is given up: the first live viewport that uses it (an
	// entry's, a prepass or a child) takes it over and deletes it with
	// itself, and the other viewports that use it drop it at once (they would
	// draw through it after it went); with no live user it goes now.
	void DestroyCamera(std::unique_ptr<Gfx::Camera> camera);
	bool IsCameraUsed(const Gfx::Camera* camera) const;
	// A new camera over the manager's screen values.
	std::unique_ptr<Gfx::Camera> MakeCamera() const { return std::make_unique<Gfx::Camera>(m_screen); }

	// Counting: entries with kViewportMainView; active ones of those; entries
	// neither active nor destroyed, and the n-th of those.
	uint32_t GetNumMainViews() const;
	uint32_t GetNumActiveMainViews() const;
	uint32_t GetNumInactiveViewports() const;
	CViewport* GetInactiveViewport(uint32_t index) const;
	size_t GetEntryCount() const { return m_entries.size(); }
	std::span<const std::unique_ptr<SEntry>> GetEntries() const { return m_entries; }

	// Screen values.
	void SetScreenAspect(float aspect) { m_screen.screenAspect = aspect; }
	float GetScreenAspect() const { return m_screen.screenAspect; }
	void SetBaseScreenAngle(float degrees) { m_screen.baseScreenAngle = degrees; }
	float GetBaseScreenAngle() const { return m_screen.baseScreenAngle; }
	// Degrees (0: the base angle); the FOV scale follows and every active
	// viewport's camera recomputes its field of view.
	void SetScreenAngle(float degrees);
	float GetScreenAngle() const { return m_screenAngle; }
	float GetFovScale() const { return m_screen.fovScale; }
	const Gfx::SScreenAngles& GetScreenAngles() const { return m_screen; }
	S2DIn3DParams& Get2DIn3DParams() { return m_2dIn3d; }
	const S2DIn3DParams& Get2DIn3DParams() const { return m_2dIn3d; }

	// The shader-model-2 path has no refraction copies and no child
	// viewports made by properties (false until the device says so).
	void SetSm20Path(bool sm20Path) { m_sm20Path = sm20Path; }

	// The lowest free bit of 16 (marked used), or 0 when all are taken.
	uint32_t AllocViewportBit();
	void FreeViewportBit(uint32_t bits) { m_usedBits &= ~bits; }

	// The viewports made inactive by destruction since the last take.
	std::vector<CViewport*> TakeDeactivated();
	// Viewports the full queue refused, in all.
	uint32_t GetRefusedDeactivations() const { return m_refusedDeactivations; }
	// The ids of the entries whose render targets were released since the
	// last take (freed, or released to be made again for a screen mode),
	// each once: the texture overrides that show them look them up again.
	std::vector<uint32_t> TakeTargetsReleased();

private:
	const Script::CStruct* FindStyle(uint32_t key) const;
	const Script::CStruct* FindScreenMode(uint32_t mode) const;
	// The mode's description of a viewport id: its style and active flag.
	bool FindModeViewport(const Script::CStruct* mode, uint32_t id, uint32_t& style, bool& active) const;
	SEntry* FindLiveEntry(uint32_t id);
	const SEntry* FindActiveEntry(uint32_t index) const;
	uint32_t ViewportName(uint32_t id);
	std::unique_ptr<SEntry> MakeEntry(uint32_t id, uint32_t key, int32_t priority, bool apply, uint32_t flags);
	void Insert(std::unique_ptr<SEntry> entry);
	void ApplyViewportParams(CViewport& viewport, uint32_t key);
	void ApplyScreenModeViewport(SEntry& entry, uint32_t key, bool apply);
	void ApplyProperties(SEntry& entry, const Script::CStruct* properties);
	void QueueDeactivated(CViewport& viewport);
	void QueueTargetsReleased(uint32_t id);
	void FreeViewport(std::unique_ptr<CViewport>& viewport);
	void FreeEntry(SEntry& entry);

	SViewportServices m_services;
	Gfx::SScreenAngles m_screen;
	float m_screenAngle = 0.0f;
	S2DIn3DParams m_2dIn3d;
	uint32_t m_screenMode = 0;
	std::array<float, 2> m_resolutionConstants{};
	uint32_t m_usedBits = 0;
	bool m_sm20Path = false;
	std::vector<std::unique_ptr<SEntry>> m_entries;
	std::array<CViewport*, kDeactivatedQueueSize> m_deactivated{};
	uint32_t m_deactivatedCount = 0;
	uint32_t m_refusedDeactivations = 0;
	std::vector<uint32_t> m_targetsReleased;
};

} // namespace Vyn
