/*
 * Collects geometry into keyed groups that can be drawn as a single imposter when far away, and
 * separately keeps a table of timed colour fades. CImposterManager creates a group on the first
 * geometry for a key and grows its box with later ones. Its Update compares each group's distance
 * with its switch distance and drops, refreshes or creates the imposter, and Draw then draws the
 * groups that have one. Both tables hold raw pointers to objects they own, so removal and teardown
 * must delete the object as well as the entry.
 */
#include "render/platform/imposter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vyn
{
namespace ImposterDetail
{
namespace
{

constexpr float kEmptyBoxExtent = 1.0e7f;

} // namespace
} // namespace ImposterDetail

CImposterGroup::CImposterGroup()
{
	// The empty box is inside out, with the minimum above the maximum, so the first ExpandBox
	// replaces both corners for coordinates within the extent.
	m_box.minimum = Mth::Vector(ImposterDetail::kEmptyBoxExtent, ImposterDetail::kEmptyBoxExtent,
	                            ImposterDetail::kEmptyBoxExtent, 1.0f);
	m_box.maximum = Mth::Vector(-ImposterDetail::kEmptyBoxExtent, -ImposterDetail::kEmptyBoxExtent,
	                            -ImposterDetail::kEmptyBoxExtent, 1.0f);
	UpdateSphere();
}

CImposterGroup::~CImposterGroup()
{
	// The loop ends because deleting a node unlinks it from the list, which brings the next one to
	// the front.
	while (!m_geoms.IsEmpty())
		delete m_geoms.GetNext();
}

void CImposterGroup::UpdateSphere()
{
	// The sphere encloses the box: its radius is half the diagonal. Corners (0, 0, 0) and (2, 4,
	// 4) give centre (1, 2, 2) and radius 3.
	for (int i = 0; i < 4; ++i)
		m_centre[i] = (m_box.minimum[i] + m_box.maximum[i]) * 0.5f;
	const float dx = m_box.maximum.x - m_centre.x;
	const float dy = m_box.maximum.y - m_centre.y;
	const float dz = m_box.maximum.z - m_centre.z;
	m_radius = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CImposterGroup::SetBox(const SImposterBox& box)
{
	m_box = box;
	UpdateSphere();
}

void CImposterGroup::ExpandBox(const SImposterBox& box)
{
	for (int i = 0; i < 3; ++i)
	{
		// Both incoming corners are tried on both sides, so a box with swapped corners still
		// counts: x values of 5 and 2 extend the group to cover 2 to 5.
		m_box.minimum[i] = std::min({m_box.minimum[i], box.minimum[i], box.maximum[i]});
		m_box.maximum[i] = std::max({m_box.maximum[i], box.minimum[i], box.maximum[i]});
	}
	UpdateSphere();
}

Lst::Node<CGeom>* CImposterGroup::AddGeom(CGeom* geometry)
{
	auto* node = new Lst::Node<CGeom>(geometry);
	m_geoms.AddToTail(node);
	return node;
}

bool CImposterGroup::RemoveGeom(CGeom* geometry)
{
	// Removes the first matching node only; geometry that was added twice stays in the group once.
	for (Lst::Node<CGeom>* node = m_geoms.GetNext(); !node->IsHead(); node = node->GetNext())
	{
		if (node->GetData() == geometry)
		{
			delete node; // unlinks itself
			return true;
		}
	}
	return false;
}

CImposterManager::CImposterManager(uint32_t capacity, GroupFactory makeGroup)
    : m_capacity(capacity), m_makeGroup(std::move(makeGroup))
{
}

CImposterManager::~CImposterManager() { DestroyGroups(); }

CImposterGroup* CImposterManager::FindGroup(uint32_t key) const
{
	return static_cast<CImposterGroup*>(m_groups.GetItem(key));
}

Lst::Node<CGeom>* CImposterManager::AddGeom(uint32_t key, CGeom* geometry, const SImposterBox& box)
{
	CImposterGroup* group = FindGroup(key);
	if (group == nullptr)
	{
		// The capacity limits new groups only, so geometry for an existing key is still accepted
		// when the table is full.
		if (m_groups.GetSize() >= m_capacity)
		{
			++m_refused;
			return nullptr;
		}
		std::unique_ptr<CImposterGroup> made = m_makeGroup ? m_makeGroup() : std::make_unique<CXboxImposterGroup>();
		if (made == nullptr || !m_groups.PutItem(key, made.get()))
		{
			++m_refused;
			return nullptr;
		}
		// Ownership passes to the table only after PutItem succeeded. Until then the unique_ptr
		// frees the group on a refusal.
		group = made.release();
		group->SetBox(box);
	}
	else
	{
		group->ExpandBox(box);
	}
	return group->AddGeom(geometry);
}

// The group keeps its box and its place in the table, even when its last geometry leaves.
void CImposterManager::RemoveGeom(uint32_t key, CGeom* geometry)
{
	if (CImposterGroup* group = FindGroup(key))
		group->RemoveGeom(geometry);
}

void CImposterManager::Update()
{
	// Creations and successful refreshes share one budget per call. With a budget of 1, a second
	// distant group without an imposter must wait for a later Update, while dropping an imposter
	// costs nothing.
	int32_t made = 0;
	m_groups.IterateStart();
	void* value = nullptr;
	while (m_groups.IterateNext(nullptr, &value))
	{
		auto* group = static_cast<CImposterGroup*>(value);
		group->Prepare();
		const float distance = group->GetDistance();
		if (distance <= group->GetSwitchDistance())
		{
			group->DropImposter();
		}
		else if (group->HasImposter())
		{
			if (made < m_budget)
			{
				group->CountUpdate();
				if (group->RefreshImposter())
					++made;
			}
		}
		else if (made < m_budget)
		{
			group->CreateImposter();
			++made;
		}
	}
}

void CImposterManager::Draw()
{
	m_groups.IterateStart();
	void* value = nullptr;
	while (m_groups.IterateNext(nullptr, &value))
	{
		auto* group = static_cast<CImposterGroup*>(value);
		if (group->HasImposter())
			group->DrawImposter();
	}
}

void CImposterManager::DestroyGroups()
{
	m_groups.IterateStart();
	void* value = nullptr;
	while (m_groups.IterateNext(nullptr, &value))
		delete static_cast<CImposterGroup*>(value);
	// The table still holds pointers to the deleted groups at this point, so it must be emptied
	// before anyone looks up a key.
	m_groups.FlushAllItems();
}

} // namespace Vyn

namespace VynXenon
{

CColourFadeTable::CColourFadeTable(uint32_t capacity) : m_capacity(capacity) {}

CColourFadeTable::~CColourFadeTable() { ClearColourFades(); }

sColourFade* CColourFadeTable::AddColourFade(uint32_t name, const uint8_t start[4], const uint8_t end[4],
                                             float duration, uint32_t value, uint32_t flags)
{
	if (m_fades.GetSize() >= m_capacity)
	{
		++m_refused;
		return nullptr;
	}
	auto fade = std::make_unique<sColourFade>();
	fade->name = name;
	std::copy(start, start + 4, fade->start);
	std::copy(end, end + 4, fade->end);
	std::copy(start, start + 4, fade->current);
	fade->flags = flags;
	fade->duration = duration;
	fade->remaining = duration;
	fade->value = value;
	// The key comes from the fade's own address and not its name, so several fades of the same
	// name can run together.
	if (!m_fades.PutItem(Lst::HashTable64::KeyOf(fade.get()), fade.get()))
	{
		++m_refused;
		return nullptr;
	}
	return fade.release();
}

void CColourFadeTable::UpdateColourFades(float frameSeconds, bool paused)
{
	m_fades.IterateStart();
	uint64_t key = 0;
	void* value = nullptr;
	while (m_fades.IterateNext(&key, &value))
	{
		auto* fade = static_cast<sColourFade*>(value);
		// A paused fade keeps its remaining time, and is not removed while it is held.
		const bool runs = !paused || (fade->flags & sColourFade::kRunsWhilePaused) != 0;
		if (runs)
			fade->remaining -= frameSeconds;
		if (fade->remaining > 0.0f)
		{
			// The fraction runs from 1 down to 0. With start 200, end 100, a duration of 2 and 0.5
			// left, f is 0.25, the step is 25 and the colour is 125.
			const float f = fade->remaining / fade->duration;
			for (int c = 0; c < 4; ++c)
			{
				const float step = static_cast<float>(fade->start[c] - fade->end[c]) * f;
				fade->current[c] = static_cast<uint8_t>(fade->end[c] + static_cast<int>(step));
			}
		}
		else if (runs)
		{
			// Removes the entry the iteration is standing on, so the table has to tolerate that.
			// The entry goes before the object it points to.
			m_fades.Remove(key);
			delete fade;
		}
	}
}

uint32_t CColourFadeTable::ApplyColourFades(uint32_t name, uint32_t flags)
{
	uint32_t matched = 0;
	m_fades.IterateStart();
	void* value = nullptr;
	while (m_fades.IterateNext(nullptr, &value))
	{
		const auto* fade = static_cast<const sColourFade*>(value);
		// The XOR leaves a bit set where the two differ, so a fade matches when both agree on
		// kSetFlag; other flag differences are ignored.
		if (fade->name == name && ((fade->flags ^ flags) & sColourFade::kSetFlag) == 0)
			++matched; // this platform's apply hook does nothing with the fade
	}
	return matched;
}

void CColourFadeTable::ClearColourFades()
{
	m_fades.IterateStart();
	void* value = nullptr;
	while (m_fades.IterateNext(nullptr, &value))
		delete static_cast<sColourFade*>(value);
	m_fades.FlushAllItems();
}

// Returns the first match in table order, which need not be the oldest when names repeat. The
// table still owns the result.
sColourFade* CColourFadeTable::FindColourFade(uint32_t name)
{
	m_fades.IterateStart();
	void* value = nullptr;
	while (m_fades.IterateNext(nullptr, &value))
	{
		auto* fade = static_cast<sColourFade*>(value);
		if (fade->name == name)
			return fade;
	}
	return nullptr;
}

} // namespace VynXenon
