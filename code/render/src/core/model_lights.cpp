// A model's faded dynamic lights, their light-group stack and the fade-time script function.
#include "render/core/model_lights.h"

#include <algorithm>

#include "gel/scripting/values/struct.h"

namespace Vyn
{
namespace ModelLightsDetail
{
namespace
{

// Takes the place of a fade time of 0 or less, which keeps UpdateFades from dividing by zero.
constexpr float kMinFadeTime = 0.0001f;

constexpr Script::SFunctionRow kRows[] = {
    {"SetModelLightsFadeTime", Script::Member<&CModelLightFunctions::SetModelLightsFadeTime>()},
};

} // namespace
} // namespace ModelLightsDetail

void SModelLightSettings::SetFadeTime(float seconds)
{
	// Written as a test for greater than 0 so that a NaN also ends up at the minimum.
	fadeTime = seconds > 0.0f ? seconds : ModelLightsDetail::kMinFadeTime;
}

std::span<const Script::SFunctionRow> CModelLightFunctions::Rows() { return ModelLightsDetail::kRows; }

bool CModelLightFunctions::SetModelLightsFadeTime(Script::CStruct* params, Script::CScript*)
{
	// The fade time used when the script gives no parameters at all.
	float seconds = 0.25f;
	if (params != nullptr)
		params->GetFloat(kModelLightsTimeKey, &seconds);
	m_settings.SetFadeTime(seconds);
	return true;
}

CModelLights::CModelLights(const SModelLightSettings& settings, const IModelLightDirectory& directory)
    : m_settings(settings), m_directory(directory)
{
	// The default group is the bottom of the stack and counts towards its depth.
	m_groups.reserve(kModelLightGroupDepth);
	m_groups.push_back(kDefaultModelLightGroup);
	m_table.reserve(kMaxModelLights);
}

// A push on a full stack is dropped, so pushes and pops pair up only within the depth limit.
void CModelLights::PushLightGroup(uint32_t group)
{
	if (m_groups.size() < kModelLightGroupDepth)
		m_groups.push_back(group);
}

// The last entry stays, so the stack is never empty.
void CModelLights::PopLightGroup()
{
	if (m_groups.size() > 1)
		m_groups.pop_back();
}

// Hands out a copy made under the lock, so the caller can read it while the table changes.
std::vector<CModelLights::SEntry> CModelLights::GetEntries() const
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_table;
}

// Moves each entry's fade time by its rate and derives the factor from it. m_dirty falls by one a
// call and a change sets it to 2, so it is still above 0 after the next call too.
void CModelLights::UpdateFades(float dt)
{
	std::lock_guard<std::mutex> lock(m_lock);
	m_dirty = std::max(m_dirty - 1, 0);
	const float fadeTime = m_settings.fadeTime;
	// Runs backwards so that erasing an entry does not make the loop skip its neighbour.
	for (size_t i = m_table.size(); i-- > 0;)
	{
		SEntry& entry = m_table[i];
		// An entry that fell below 0 in the last update goes now. Until then its factor is
		// negative, which is why UpdateLights clamps the weight.
		if (entry.fadeTime < 0.0f)
		{
			m_table.erase(m_table.begin() + static_cast<std::ptrdiff_t>(i));
			m_dirty = 2;
			continue;
		}
		float before = entry.factor;
		// Ends a fade-in. With a fade time of 0.25, a rate of 1 and steps of 0.1 the entry reaches
		// 0.3 (factor 1.2); the next update sets it to 0.25 with rate 0, so the factor settles at
		// 1.
		if (fadeTime < entry.fadeTime)
		{
			entry.fadeTime = fadeTime;
			entry.rate = 0.0f;
			m_dirty = 2;
		}
		entry.fadeTime += entry.rate * dt;
		entry.factor = entry.fadeTime / fadeTime;
		if (entry.factor != before)
			m_dirty = 2;
	}
}

// Keeps the table in ascending id order without duplicates, as the binary searches need. A known
// id or a full table leaves it as it was.
void CModelLights::Insert(const SEntry& entry)
{
	auto at = std::lower_bound(m_table.begin(), m_table.end(), entry.id,
	                           [](const SEntry& e, uint32_t id) { return e.id < id; });
	if (at != m_table.end() && at->id == entry.id)
		return;
	if (m_table.size() >= kMaxModelLights)
		return;
	m_table.insert(at, entry);
}

// Brings the table in line with the lights found, then writes at most max lights with their
// weights and returns how many were written.
size_t CModelLights::UpdateLights(std::span<const IModelLight* const> found, size_t max,
                                  std::span<const IModelLight*> outLights, std::span<float> outWeights)
{
	std::lock_guard<std::mutex> lock(m_lock);
	auto isFound = [&](uint32_t id)
	{
		return std::any_of(found.begin(), found.end(),
		                   [id](const IModelLight* light)
		                   { return light != nullptr && light->GetModelLightId() == id; });
	};

	// Lights no longer found fade out while the render core keeps them; dropped ones leave at once.
	for (size_t i = m_table.size(); i-- > 0;)
	{
		SEntry& entry = m_table[i];
		if (isFound(entry.id))
			continue;
		if (m_directory.FindModelLight(entry.id) != nullptr)
			entry.rate = -m_settings.fadeRate;
		else
		{
			m_table.erase(m_table.begin() + static_cast<std::ptrdiff_t>(i));
			m_dirty = 2;
		}
	}

	// The first lights appear at full strength instead of fading in. The flag stays set while
	// found is empty, so the first non-empty call still counts as the first fill.
	if (m_firstFill)
	{
		for (const IModelLight* light : found)
		{
			if (light != nullptr)
				Insert({1.0f, m_settings.fadeTime, 0.0f, light->GetModelLightId()});
		}
		m_dirty = 2;
		if (!found.empty())
			m_firstFill = false;
	}
	else
	{
		for (const IModelLight* light : found)
		{
			if (light == nullptr)
				continue;
			uint32_t id = light->GetModelLightId();
			auto at = std::lower_bound(m_table.begin(), m_table.end(), id,
			                           [](const SEntry& e, uint32_t key) { return e.id < key; });
			if (at != m_table.end() && at->id == id)
			{
				// A light found again while fading out turns around and rises from the level it
				// had reached.
				if (at->rate < 0.0f)
					at->rate = -at->rate;
			}
			else
			{
				// Starts at a fade time of exactly 0, which UpdateFades keeps because it removes
				// only what is below 0.
				Insert({0.0f, 0.0f, m_settings.fadeRate, id});
				m_dirty = 2;
			}
		}
	}

	// The smallest of the three limits, so neither output span is written past its end.
	size_t room = std::min({max, outLights.size(), outWeights.size()});
	auto emit = [&](size_t slot, const SEntry& entry)
	{
		outLights[slot] = m_directory.FindModelLight(entry.id);
		outWeights[slot] = std::clamp(entry.factor, 0.0f, 1.0f);
	};
	if (m_table.size() <= max)
	{
		size_t count = std::min(m_table.size(), room);
		for (size_t i = 0; i < count; ++i)
			emit(i, m_table[i]);
		return count;
	}
	// Sorts pointers rather than entries, because m_table must stay in id order.
	std::vector<const SEntry*> order;
	order.reserve(m_table.size());
	for (const SEntry& entry : m_table)
		order.push_back(&entry);
	// Rising lights come first and fading ones last. At factor 0.5 a rate of 1 scores 0.55 and a
	// rate of -1 scores -0.45, while a steady full light scores 0.1.
	std::stable_sort(order.begin(), order.end(),
	                 [](const SEntry* x, const SEntry* y)
	                 { return (x->rate + 0.1f) * x->factor > (y->rate + 0.1f) * y->factor; });
	// The table holds more than max entries here and room is at most max, so the index stays in
	// range.
	for (size_t i = 0; i < room; ++i)
		emit(i, *order[i]);
	return room;
}

// Returns null at capacity. The table owns the sets, and each is allocated on its own, so the
// pointers stay valid while the vector grows.
CModelLights* CModelLightsTable::CreateModelLights()
{
	if (m_sets.size() >= m_capacity)
		return nullptr;
	m_sets.push_back(std::make_unique<CModelLights>(m_settings, m_directory));
	return m_sets.back().get();
}

// A null pointer or a set this table does not hold is ignored.
void CModelLightsTable::ReleaseModelLights(CModelLights* lights)
{
	auto at = std::find_if(m_sets.begin(), m_sets.end(), [&](const auto& kept) { return kept.get() == lights; });
	if (at != m_sets.end())
		m_sets.erase(at);
}

void CModelLightsTable::UpdateFades(float dt)
{
	for (const auto& set : m_sets)
		set->UpdateFades(dt);
}

} // namespace Vyn
