// Texture splats: decals projected onto the level's geometry (scorch marks, footprints, trails).
//
// A request names a segment (start, end) and a size. A box feeler around the segment (one of kSplatFeelers, taken in
// turn) collects, during the next physics step, the level sectors the box touches; the next ProcessSplatRequests
// projects the splat along the segment onto those sectors' triangles, clips each to the texture square and writes
// the pieces into a splat group.
//
// A group (sSplatInstanceDetails) is one registered prim with a fixed number of triangle slots, shared by every splat
// of one material (and, for splats without a material, of one texture). A slot lives for its splat's life (counted
// down in milliseconds each frame; kSplatForever stands for ever), fades by kSplatFadeStep alpha a frame over its
// last 500 ms, and is then hidden and free. A splat whose image grows (growth start size below its size) scales its
// texture square from the growth start size to the size over its life and then stays for ever. When a group is
// nearly full (live slots at least capacity less its recycle threshold), the oldest splat fades out a step a frame
// until it is freed; a group with no free slot takes over the oldest slot.
//
// A keyed request is a point of a trail: the first point of a trail only records where it is; a later point with the
// same key, within 500 ms and closer than about 1.676 units to the last, is projected from the last point to it.
//
// Every frame the group colours are drawn as the stored colours times the splat lighting colour (red, green, blue;
// zero until it is set, which draws the splats dark: scorch marks), with the stored alpha. RefreshSplatColours
// writes the stored colours unchanged (UpdateFxLighting).
//
// Bounded: a group has at most kSplatMaxSlots slots; at most kSplatMaxSectors sectors are read for one request;
// a trail record refers to no memory that a kill can free under it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/math.h"

namespace Host
{
class IGraphicsDevice;
}

namespace Vyn
{

class CGeom;
class CTexture;
class __CPrim;

inline constexpr int kSplatFeelers = 16;
inline constexpr uint32_t kSplatDefaultSlots = 256;
// A prim holds at most 65,535 vertices: three a slot.
inline constexpr uint32_t kSplatMaxSlots = 21845;
inline constexpr int32_t kSplatForever = 0x7fffffff;
inline constexpr uint8_t kSplatFadeStep = 8;
inline constexpr int32_t kSplatFadeMs = 500;
inline constexpr uint32_t kSplatTrailWindowMs = 500;
inline constexpr float kSplatTrailReachSquared = 2.8103168f;
inline constexpr size_t kSplatMaxSectors = 256;
// How far a splat's pieces stand off the surface they lie on, towards the side the splat is projected from, in
// world units: a piece drawn exactly on its surface fights it for the depth test wherever the two are drawn through
// programs or matrices that round the depth apart by a step (the surface in the shadow receivers' pass), and shows
// as stripes of the surface through the splat. A centimetre is many depth steps at any distance the game draws.
inline constexpr float kSplatLift = 0.01f;
// The global script float the recycle fraction is read from at every request.
inline constexpr uint32_t kSplatRecycleFractionKey = 0x67a9b735;
// The colour every splat vertex is stored with (0xAARRGGBB).
inline constexpr uint32_t kSplatVertexColour = 0xff808080;

struct sSplatTrailRecord
{
	Mth::Vector position;
	uint32_t key = 0;
	uint32_t time = 0; // ms
};

// What a caller asks for.
struct SSplatParams
{
	Mth::Vector start;
	Mth::Vector end;
	float size = 1.0f;
	float growthStartSize = 1.0f;
	float rotation = 0.0f; // radians
	float maxAngle = 3.1415927f;
	float life = 5.0f; // seconds; 0 or less: for ever
	uint32_t textureName = 0;
	uint32_t blendName = 0;
	uint32_t flags = 0;
	uint32_t key = 0; // non-zero: a point of the trail of that key
	uint8_t flagByte = 0;
	CTexture* texture = nullptr;
	uint32_t material = 0;
};

// A request waiting for its feeler's contacts.
struct sSplatRequest
{
	bool pending = false;
	Mth::Vector start;
	Mth::Vector end;
	float size = 0.0f;
	float growthStartSize = 0.0f;
	float rotation = 0.0f;
	float maxAngle = 0.0f;
	float life = 0.0f;
	CTexture* texture = nullptr;
	uint32_t material = 0;
	uint32_t blendName = 0;
	uint32_t flags = 0;
	uint8_t flagByte = 0;
	bool trail = false;
	Mth::Vector trailOrigin; // the trail's previous point
};

struct sSplatInstanceDetails
{
	sSplatInstanceDetails(uint32_t material, CTexture* texture, uint32_t capacity, float recycleFraction,
	                      std::unique_ptr<__CPrim> prim);
	virtual ~sSplatInstanceDetails();

	// The first free slot; else the one alive longest (the earliest on ties).
	uint32_t FindFreeSlot() const;
	// Among live slots with a known start life, the one alive longest (the latest on ties); -1 when none.
	int FindOldestLive() const;
	// Writes the stored colours of the slots up to the last live one into the prim.
	void WriteStoredColours();

	std::vector<int32_t> life;
	std::vector<int32_t> initialLife;
	std::vector<float> growthStart;
	std::vector<float> size;
	std::vector<uint32_t> colours; // three a slot, 0xAARRGGBB
	std::vector<float> uvs;        // six a slot
	std::unique_ptr<__CPrim> prim;
	int32_t lastLive = -1;
	uint32_t material = 0;
	CTexture* texture = nullptr; // the texture of a group without a material
	uint32_t capacity = 0;
	int32_t recycleThreshold = 0;
};

// Collapses a slot's triangle so that it draws nothing.
void HideSlot(sSplatInstanceDetails& group, uint32_t slot);
// Ages a group by `ms` milliseconds: lives count down, the last 500 ms fade, ended slots are hidden or (after growth)
// kept for ever, and a nearly full group fades its oldest splat.
void UpdateSplatInstance(sSplatInstanceDetails& group, int32_t ms);

// The box feelers, filled by the physics a layer up.
class ISplatFeelers
{
public:
	virtual ~ISplatFeelers() = default;
	// Puts feeler `index` (0 to kSplatFeelers - 1) into the world as the box, its contacts cleared; false when it
	// cannot be (no world).
	virtual bool CheckBox(int index, const Mth::Vector& centre, const Mth::Vector& halfExtents) = 0;
	// Whether the world has stepped since feeler `index` went in, so its contacts are there.
	virtual bool Stepped(int index) = 0;
	// The names of the sectors feeler `index` touched, one each, appended to `out`.
	virtual void TouchedSectors(int index, std::vector<uint32_t>& out) = 0;
	// Clears the feeler's contacts and takes its body out of the collision layers.
	virtual void Finish(int index) = 0;
};

// The rest of the world the splats reach.
class ISplatScene
{
public:
	virtual ~ISplatScene() = default;
	// The geometry of the loaded sector of that name, or null.
	virtual const CGeom* FindSectorGeometry(uint32_t sector) = 0;
	// A new registered prim for a group, or null when prims cannot be made.
	virtual std::unique_ptr<__CPrim> MakeGroupPrim() = 0;
	// The texture of the image asset of that name, or null.
	virtual CTexture* FindTexture(uint32_t name) = 0;
	// The global script float kSplatRecycleFractionKey (0 when there is none).
	virtual float RecycleFraction() = 0;
	// Milliseconds of the program's clock.
	virtual uint32_t NowMs() = 0;
	virtual Host::IGraphicsDevice& Device() = 0;
};

// Where a caller hands a splat (the skeleton component's TextureSplat).
class ISplatRequests
{
public:
	virtual ~ISplatRequests() = default;
	// False when no splat can be asked for (said once).
	virtual bool CreateTextureSplat(const SSplatParams& params) = 0;
};

class CTextureSplats final : public ISplatRequests
{
public:
	CTextureSplats(ISplatFeelers& feelers, ISplatScene& scene);
	~CTextureSplats() override;
	CTextureSplats(const CTextureSplats&) = delete;
	CTextureSplats& operator=(const CTextureSplats&) = delete;

	// Always true: a trail's first point and a request no box can be checked for make nothing, silently.
	bool CreateTextureSplat(const SSplatParams& params) override;
	// Once per frame: the requests whose feelers have seen a physics step are built (the others wait), then every
	// group ages by the frame.
	void ProcessSplatRequests(float frameSeconds);
	// Projects one request onto the sectors' geometry; the group the pieces went to, or null when none was kept.
	sSplatInstanceDetails* BuildTextureSplat(std::span<const CGeom* const> sectors, const sSplatRequest& request);
	// The group of that material (and texture, for material 0), made with `capacity` slots (1 to kSplatMaxSlots)
	// when there is none; null when the capacity is out of range or no prim can be made.
	sSplatInstanceDetails* GetSplatInstance(uint32_t material, uint32_t capacity, CTexture* texture = nullptr);
	// Once per frame for each drawn view: growth and the lighting colour reach the prims.
	void AnimateSplats();
	void RefreshSplatColours();

	void KillAllTextureSplats();
	// Every trail point and splat whose (first vertex) position lies in the box, bounds included; the splats'
	// triangles are hidden at once.
	void KillTextureSplatsInBox(const Mth::Vector& minimum, const Mth::Vector& maximum);
	// Every group of that material, or without one, of a texture of that name.
	void KillTextureSplatsByMaterial(uint32_t material);
	void SetSplatLightingColour(const Mth::Vector& colour) { m_lighting = colour; }

	const std::vector<std::unique_ptr<sSplatInstanceDetails>>& Groups() const { return m_groups; }
	const std::vector<sSplatTrailRecord>& Trails() const { return m_trails; }
	const sSplatRequest& Request(int index) const { return m_requests[static_cast<size_t>(index)]; }
	float RecycleFraction() const { return m_recycleFraction; }

private:
	ISplatFeelers& m_feelers;
	ISplatScene& m_scene;
	std::vector<std::unique_ptr<sSplatInstanceDetails>> m_groups;
	std::vector<sSplatTrailRecord> m_trails;
	std::array<sSplatRequest, kSplatFeelers> m_requests{};
	int m_nextFeeler = 0;
	float m_recycleFraction = 0.5f;
	Mth::Vector m_lighting{0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace Vyn
