// Vyn::CSector and Vyn::CPlatSector: one named piece of a scene (a stage floor, a backdrop, a prop): its geometry
// (render/scene/geom.h), its collision, its light group, blend mode and flags. Game code finds sectors by name
// checksum through the engine and the level-geometry interfaces.
//
// A sector owns its geometry and deletes it with itself. Its collision lives on the physics layer, above this
// library: the physics side hands a sector an ISectorCollision, which the sector owns and asks for switching on and
// off, placing and the box; a sector without one relies on its geometry alone. Sectors are owned by their scene's
// sector table (render/scene/scene.h); flag kSectorInUse defers deletion to the scene's next commit.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "render/scene/geom.h"

namespace Vyn
{

// Sector flags.
inline constexpr uint32_t kSectorHasCollision = 0x1;
inline constexpr uint32_t kSectorBodyAdded = 0x2;
inline constexpr uint32_t kSectorAddPending = 0x4;
inline constexpr uint32_t kSectorRemovePending = 0x8;
inline constexpr uint32_t kSectorToggledOut = 0x10;
inline constexpr uint32_t kSectorMark = 0x20;
inline constexpr uint32_t kSectorInUse = 0x40;
inline constexpr uint32_t kSectorInImage = 0x100;
inline constexpr uint32_t kSectorSky = 0x40000000;
inline constexpr uint32_t kSectorFullTopByte = 0xFF000000;

inline constexpr uint32_t kBlendModeNormal = Crc::NameChecksum("normal");
inline constexpr uint32_t kBlendModeBlend = Crc::NameChecksum("blend");
inline constexpr uint32_t kLightGroupIndoor = Crc::NameChecksum("indoor");
// The blend-mode checksum that asks for a neighbour search.
inline constexpr uint32_t kBlendModeNeighbours = 0x51404a70;
inline constexpr size_t kMaxSectorNeighbours = 256;
inline constexpr int kSectorOptionCount = 4;

// The blend code of a blend-mode checksum: "add" 1, "sub" and "subtract" 2, "blend" 3, "modulate" 4,
// "brighten" 5, anything else 0.
uint32_t BlendCodeOf(uint32_t blendMode);

// A sector's collision, made and filled by the physics side.
class ISectorCollision
{
public:
	virtual ~ISectorCollision() = default;
	// On (collides) or off.
	virtual void SetActive(bool active) = 0;
	virtual bool IsActive() const = 0;
	virtual void SetPosition(const Mth::Vector& position) = 0;
	virtual Mth::Vector GetPosition() const = 0;
	// The box of the collision shape; false when there is none.
	virtual bool GetBox(SGeomBox& box) const = 0;
};

class CSector
{
public:
	// The full constructor: flags kSectorHasCollision with the top byte 0xFF, no pieces, light group
	// `defaultLightGroup`, blend mode "normal", blend code of "blend", the word -1 and the float 32.
	explicit CSector(uint32_t defaultLightGroup);
	// Over a stored record: the name, flags and the stored words as given, light group `defaultLightGroup`.
	struct SStored
	{
		uint32_t name = 0;
		uint32_t flags = 0;
		int32_t pieceA = -1;
		int32_t pieceB = -1;
		uint32_t blendMode = 0;
		float float40 = 0.0f;
		uint32_t blendCode = 0;
		uint32_t rotationStep = 0;
	};
	CSector(const SStored& stored, uint32_t defaultLightGroup);
	CSector(const CSector&) = delete;
	CSector& operator=(const CSector&) = delete;
	virtual ~CSector();

	virtual void ReleaseGeometry();
	virtual void LightGroupChanged() {}
	// The neighbour search; nothing for the base sector.
	virtual void FindNeighbours(std::span<CSector* const> candidates) { (void)candidates; }
	virtual void SetBlendCode(uint32_t) {}
	virtual Mth::Vector GetPivot() const { return {}; }
	// A copy of this sector's record (no geometry, no collision); null when this kind of sector makes none.
	virtual std::unique_ptr<CSector> Clone() const { return nullptr; }

	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	uint32_t GetFlags() const { return m_flags; }
	void SetFlags(uint32_t bits) { m_flags |= bits; }
	void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
	CGeom* GetGeometry() const { return m_geometry.get(); }
	void SetGeometry(std::unique_ptr<CGeom> geometry) { m_geometry = std::move(geometry); }
	ISectorCollision* GetCollision() const { return m_collision.get(); }
	void SetCollision(std::unique_ptr<ISectorCollision> collision) { m_collision = std::move(collision); }
	uint32_t GetLightGroup() const { return m_lightGroup; }
	void SetLightGroup(uint32_t group);
	uint32_t GetBlendMode() const { return m_blendMode; }
	void SetBlendMode(uint32_t mode) { m_blendMode = mode; }
	uint32_t GetBlendCode() const { return m_blendCode; }
	int32_t GetPieceA() const { return m_pieceA; }
	int32_t GetPieceB() const { return m_pieceB; }
	uint32_t GetRotationStep() const { return m_rotationStep; }
	// The terrain value a level node gives the sector (a name checksum, 0 for none).
	uint32_t GetTerrain() const { return m_terrain; }
	void SetTerrain(uint32_t terrain) { m_terrain = terrain; }
	// The level node's four sector options, bit i for option i; indices outside 0 to kSectorOptionCount - 1 change
	// nothing.
	uint32_t GetOptions() const { return m_options; }
	void SetOption(int index, bool on);

	void SetVisibility(uint32_t mask);
	uint32_t GetVisibility() const;
	void SetHasCollision(bool on);
	bool HasCollision() const;
	bool IsActive() const;
	// Switches the collision (when there is one) and the geometry on or off.
	void SetActive(bool active);
	void SetPosition(const Mth::Vector& position);
	Mth::Vector GetPosition() const;
	// Turns the geometry by (n - current + 4) mod 4 quarter turns and keeps n.
	void SetRotationStep(uint32_t n);
	// The geometry's box, else the collision's, else the empty box.
	SGeomBox GetBoundingBox() const;

	// The sector's colour (red, green, blue, alpha; 0x80 each at first), which the engine configuration's sector
	// edits set: each change is handed to the geometry whole (CGeom::SetColor on every mesh).
	const std::array<uint8_t, 4>& GetColour() const { return m_colour; }
	void SetColour(const std::array<uint8_t, 4>& rgba);
	// The density value of the engine configuration's sector edits (0 at first); kept for scripts.
	float GetDensity() const { return m_density; }
	void SetDensity(float density) { m_density = density; }

protected:
	uint32_t m_name = 0;
	uint32_t m_flags = 0;
	int32_t m_pieceA = -1;
	int32_t m_pieceB = -1;
	uint32_t m_lightGroup = 0;
	uint32_t m_blendMode = kBlendModeNormal;
	int32_t m_word36 = -1;
	float m_float40 = 32.0f;
	uint32_t m_blendCode = 0;
	uint32_t m_rotationStep = 0;
	uint32_t m_terrain = 0;
	uint32_t m_options = 0;
	std::array<uint8_t, 4> m_colour{0x80, 0x80, 0x80, 0x80};
	float m_density = 0.0f;
	std::unique_ptr<CGeom> m_geometry;
	std::unique_ptr<ISectorCollision> m_collision;
};

class CPlatSector final : public CSector
{
public:
	using CSector::CSector;

	void LightGroupChanged() override;
	void SetBlendCode(uint32_t blendMode) override { m_blendCode = BlendCodeOf(blendMode); }
	Mth::Vector GetPivot() const override { return m_pivot; }
	std::unique_ptr<CSector> Clone() const override;

	// When the blend mode is kBlendModeNeighbours: every other candidate whose collision box overlaps this sector's
	// box (touching counts), the first kMaxSectorNeighbours in candidate order, becomes the neighbour list.
	// Other blend modes leave the list as it is.
	void FindNeighbours(std::span<CSector* const> candidates) override;
	void SetNeighbours(std::vector<CSector*> neighbours);
	const std::vector<CSector*>& GetNeighbours() const { return m_neighbours; }
	// The shared empty box {1e7, 1e7, 1e7, 1} / {-1e7, -1e7, -1e7, 1}.
	static const SGeomBox& GetEmptyBox();

private:
	Mth::Vector m_pivot;
	std::vector<CSector*> m_neighbours;
};

} // namespace Vyn
