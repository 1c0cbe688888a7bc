/*
 * Keeps a sector's state and passes changes on to its geometry and collision, either of which may
 * be missing. Colour, visibility and rotation go to the geometry, position to the collision, and
 * switching on or off to both. Questions about activity and the bounding box go to the geometry
 * first and to the collision only without one. The platform sector adds copying and the search for
 * neighbours whose collision boxes overlap its own.
 */
#include "render/scene/sector.h"

namespace Vyn
{

// Maps the checksum of a blend name to its code; "sub" and "subtract" share code 2, and an unknown
// name gives 0.
uint32_t BlendCodeOf(uint32_t blendMode)
{
	struct SCode
	{
		uint32_t mode;
		uint32_t code;
	};
	static constexpr SCode kCodes[] = {
	    {Crc::NameChecksum("add"), 1},   {Crc::NameChecksum("sub"), 2},      {Crc::NameChecksum("subtract"), 2},
	    {Crc::NameChecksum("blend"), 3}, {Crc::NameChecksum("modulate"), 4}, {Crc::NameChecksum("brighten"), 5},
	};
	for (const SCode& entry : kCodes)
		if (entry.mode == blendMode)
			return entry.code;
	return 0;
}

CSector::CSector(uint32_t defaultLightGroup)
    : m_flags(kSectorHasCollision | kSectorFullTopByte), m_lightGroup(defaultLightGroup),
      m_blendCode(BlendCodeOf(kBlendModeBlend))
{
}

// The blend code is taken as stored and not derived again from the blend mode.
CSector::CSector(const SStored& stored, uint32_t defaultLightGroup)
    : m_name(stored.name), m_flags(stored.flags), m_pieceA(stored.pieceA), m_pieceB(stored.pieceB),
      m_lightGroup(defaultLightGroup), m_blendMode(stored.blendMode), m_float40(stored.float40),
      m_blendCode(stored.blendCode), m_rotationStep(stored.rotationStep)
{
}

CSector::~CSector() = default;

void CSector::ReleaseGeometry()
{
	if (m_geometry != nullptr)
		m_geometry->Release();
}

void CSector::SetLightGroup(uint32_t group)
{
	if (group != m_lightGroup)
	{
		m_lightGroup = group;
		LightGroupChanged();
	}
}

// The first component goes into the lowest byte: 0x10, 0x20, 0x30, 0xFF are passed as 0xFF302010.
// The sector keeps the colour even when it has no geometry.
void CSector::SetColour(const std::array<uint8_t, 4>& rgba)
{
	m_colour = rgba;
	if (m_geometry != nullptr)
		m_geometry->SetColor(static_cast<uint32_t>(rgba[0]) | static_cast<uint32_t>(rgba[1]) << 8 |
		                         static_cast<uint32_t>(rgba[2]) << 16 | static_cast<uint32_t>(rgba[3]) << 24,
		                     -1);
}

// The mask lives in the geometry alone: without one it is dropped here, and GetVisibility gives 0.
void CSector::SetVisibility(uint32_t mask)
{
	if (m_geometry != nullptr)
		m_geometry->SetVisibility(mask);
}

uint32_t CSector::GetVisibility() const { return m_geometry != nullptr ? m_geometry->GetVisibility() : 0; }

void CSector::SetHasCollision(bool on)
{
	if (on)
		m_flags |= kSectorHasCollision;
	else
		m_flags &= ~kSectorHasCollision;
}

// The flag alone is enough; with it clear, the answer is the same as that of IsActive.
bool CSector::HasCollision() const
{
	if ((m_flags & kSectorHasCollision) != 0)
		return true;
	if (m_geometry != nullptr)
		return m_geometry->IsActive();
	return m_collision != nullptr && m_collision->IsActive();
}

bool CSector::IsActive() const
{
	if (m_geometry != nullptr)
		return m_geometry->IsActive();
	return m_collision != nullptr && m_collision->IsActive();
}

void CSector::SetActive(bool active)
{
	if (m_collision != nullptr)
		m_collision->SetActive(active);
	if (m_geometry != nullptr)
		m_geometry->SetActive(active);
}

void CSector::SetPosition(const Mth::Vector& position)
{
	if (m_collision != nullptr)
		m_collision->SetPosition(Mth::Vector(position.x, position.y, position.z, 0.0f));
}

// The position is the collision's, with w set to 1 whatever was stored. Without collision it is
// the origin, and SetPosition has no effect.
Mth::Vector CSector::GetPosition() const
{
	if (m_collision != nullptr)
	{
		Mth::Vector position = m_collision->GetPosition();
		position.w = 1.0f;
		return position;
	}
	return {0.0f, 0.0f, 0.0f, 1.0f};
}

void CSector::SetRotationStep(uint32_t n)
{
	// The geometry turns by the difference between the new step and the old: from 3 to 1 is (1 - 3
	// + 4) % 4 = 2 steps. The sum stays right in unsigned arithmetic, since 4 divides its range.
	if (m_geometry != nullptr)
		m_geometry->RotateY(static_cast<int>((n - m_rotationStep + 4) % 4));
	m_rotationStep = n;
}

void CSector::SetOption(int index, bool on)
{
	// Indices out of range are ignored, which also keeps the shift below valid.
	if (index < 0 || index >= kSectorOptionCount)
		return;
	const uint32_t bit = 1u << index;
	m_options = on ? m_options | bit : m_options & ~bit;
}

SGeomBox CSector::GetBoundingBox() const
{
	if (m_geometry != nullptr)
		return m_geometry->GetBoundingBox();
	SGeomBox box;
	if (m_collision != nullptr && m_collision->GetBox(box))
		return box;
	return CPlatSector::GetEmptyBox();
}

void CPlatSector::LightGroupChanged()
{
	// A scene geometry draws without a render instance, and the instance is what carries the light group: the
	// geometry has nothing to be told.
}

// Copies the sector's own values but not its geometry, collision or neighbours; CloneForScene
// gives the copy its geometry.
std::unique_ptr<CSector> CPlatSector::Clone() const
{
	SStored stored;
	stored.name = m_name;
	stored.flags = m_flags;
	stored.pieceA = m_pieceA;
	stored.pieceB = m_pieceB;
	stored.blendMode = m_blendMode;
	stored.float40 = m_float40;
	stored.blendCode = m_blendCode;
	stored.rotationStep = m_rotationStep;
	auto clone = std::make_unique<CPlatSector>(stored, m_lightGroup);
	clone->m_word36 = m_word36;
	clone->m_terrain = m_terrain;
	clone->m_options = m_options;
	clone->m_colour = m_colour;
	clone->m_density = m_density;
	clone->m_pivot = m_pivot;
	return clone;
}

// Only a sector with the neighbours blend mode searches; others keep the list they have.
// Candidates are taken in the order given until the limit is reached, and the result replaces the
// old list.
void CPlatSector::FindNeighbours(std::span<CSector* const> candidates)
{
	if (m_blendMode != kBlendModeNeighbours)
		return;
	const SGeomBox own = GetBoundingBox();
	std::vector<CSector*> found;
	for (CSector* candidate : candidates)
	{
		if (found.size() == kMaxSectorNeighbours)
			break;
		SGeomBox box;
		if (candidate == nullptr || candidate == this || candidate->GetCollision() == nullptr ||
		    !candidate->GetCollision()->GetBox(box))
			continue;
		bool overlaps = true;
		// The boxes must overlap on all three axes, and touching counts: 0 to 10 and 10 to 20
		// overlap.
		for (int axis = 0; axis < 3; ++axis)
			overlaps = overlaps && own.minimum[axis] <= box.maximum[axis] && box.minimum[axis] <= own.maximum[axis];
		if (overlaps)
			found.push_back(candidate);
	}
	m_neighbours = std::move(found);
}

void CPlatSector::SetNeighbours(std::vector<CSector*> neighbours)
{
	// Beyond the limit the first entries are kept and the rest dropped.
	if (neighbours.size() > kMaxSectorNeighbours)
		neighbours.resize(kMaxSectorNeighbours);
	m_neighbours = std::move(neighbours);
}

const SGeomBox& CPlatSector::GetEmptyBox()
{
	static const SGeomBox kEmpty;
	return kEmpty;
}

} // namespace Vyn
