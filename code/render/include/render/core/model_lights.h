// Vyn::CModelLights: one model's own set of dynamic lights, faded in and out instead of popping.
//
// Each frame the light job asks which lights of the model's current light group touch the model and hands them to
// UpdateLights; the table here keeps every light seen, starts new ones at factor 0 (all at full strength on the
// first fill), fades lost ones out and drops a light at once when the render core no longer keeps it. UpdateFades
// advances the fades by the frame's time step. The model also keeps a stack of light groups (scripts and proximity
// actions push and pop them); the top is the group the light job queries, and the default group at the bottom is
// never popped.
//
// The table holds at most kMaxModelLights entries: lights found beyond that are not taken in (the table stays
// sorted and whole). The group stack holds at most kModelLightGroupDepth groups; a push onto a full stack is dropped.
//
// The fade time and rate are process-wide settings (`SModelLightSettings`, one in the program, which
// SetModelLightsFadeTime changes); every model's lights read the same object.
//
// Threads: fade steps and merges take the object's lock (the light job and the frame build both call them); the
// group stack is changed from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

inline constexpr size_t kMaxModelLights = 64;
inline constexpr size_t kModelLightGroupDepth = 8;
// The global default light group, at the bottom of every model's group stack.
inline constexpr uint32_t kDefaultModelLightGroup = 0xe3714dc1u;
// The key of "time" in SetModelLightsFadeTime.
inline constexpr uint32_t kModelLightsTimeKey = 0x906b67bau;

// A light as the light job hands it over; the render core's light type implements it.
class IModelLight
{
public:
	virtual ~IModelLight() = default;
	// The light's name checksum as the render core keeps it.
	virtual uint32_t GetModelLightId() const = 0;
};

// The render core's table of lights, asked whether a light it had is still there.
class IModelLightDirectory
{
public:
	virtual ~IModelLightDirectory() = default;
	// The light of that identifier, or null when the render core no longer keeps it.
	virtual const IModelLight* FindModelLight(uint32_t id) const = 0;
};

// The process-wide fade settings.
struct SModelLightSettings
{
	// Fade time gained per unit of the time step.
	float fadeRate = 1.0f;
	// Seconds from factor 0 to factor 1.
	float fadeTime = 0.25f;

	// Seconds of 0 or less become 0.0001 (the fades divide by the time).
	void SetFadeTime(float seconds);
};

// The script function SetModelLightsFadeTime over the program's settings.
class CModelLightFunctions
{
public:
	explicit CModelLightFunctions(SModelLightSettings& settings) : m_settings(settings) {}

	static std::span<const Script::SFunctionRow> Rows();

	// "time" (seconds, 0.25 when absent) becomes the fade time of every model's lights.
	bool SetModelLightsFadeTime(Script::CStruct* params, Script::CScript* script);

private:
	SModelLightSettings& m_settings;
};

class CModelLights
{
public:
	struct SEntry
	{
		float factor = 0.0f;
		float fadeTime = 0.0f;
		float rate = 0.0f;
		uint32_t id = 0;
	};

	CModelLights(const SModelLightSettings& settings, const IModelLightDirectory& directory);
	virtual ~CModelLights() = default;
	CModelLights(const CModelLights&) = delete;
	CModelLights& operator=(const CModelLights&) = delete;

	void SetOption(int32_t value) { m_option = value; }
	int32_t GetOption() const { return m_option; }

	void PushLightGroup(uint32_t group);
	// Removes the top group while more than the default one is on the stack.
	void PopLightGroup();
	uint32_t GetCurrentLightGroup() const { return m_groups.back(); }
	size_t GetLightGroupDepth() const { return m_groups.size(); }

	// The per-frame fade step over `dt` seconds.
	void UpdateFades(float dt);

	// Merges the lights the light job found into the table and writes the lights to use, at most `max` (and at
	// most the room in `outLights` and `outWeights`), with their weights 0..1. Returns the number written; a
	// light the render core dropped since is written as null.
	size_t UpdateLights(std::span<const IModelLight* const> found, size_t max, std::span<const IModelLight*> outLights,
	                    std::span<float> outWeights);

	// 2 after a change of the table, lowered by one per fade step.
	int32_t GetDirty() const { return m_dirty; }
	bool IsFirstFill() const { return m_firstFill; }
	// A copy of the table, sorted by light identifier.
	std::vector<SEntry> GetEntries() const;

private:
	// Inserts keeping the table sorted; an identifier already present or a full table changes nothing.
	void Insert(const SEntry& entry);

	const SModelLightSettings& m_settings;
	const IModelLightDirectory& m_directory;
	int32_t m_option = 64;
	int32_t m_dirty = 2;
	bool m_firstFill = true;
	std::vector<uint32_t> m_groups;
	mutable std::mutex m_lock;
	std::vector<SEntry> m_table;
};

// Where a model gets its set of lights (the model services name it).
class IModelLightsTable
{
public:
	virtual ~IModelLightsTable() = default;
	// A new set of model lights entered into the render core's table; null when it cannot be made.
	virtual CModelLights* CreateModelLights() = 0;
	virtual void ReleaseModelLights(CModelLights* lights) = 0;
};

// The sets a table makes unless told otherwise (InitLightManager's "max_model_lights" when not given).
inline constexpr size_t kDefaultModelLightSets = 64;

// The render core's table of model-light sets: makes one for each model that asks (every set over the program's
// settings and the render core's lights), keeps it until the model releases it, and steps all their fades. It holds
// at most its capacity of sets; a model asking beyond that gets none.
class CModelLightsTable final : public IModelLightsTable
{
public:
	CModelLightsTable(const SModelLightSettings& settings, const IModelLightDirectory& directory,
	                  size_t capacity = kDefaultModelLightSets)
	    : m_settings(settings), m_directory(directory), m_capacity(capacity)
	{
	}

	// Null when the table holds its capacity of sets.
	CModelLights* CreateModelLights() override;
	// A smaller capacity keeps the sets already made (their models still hold them) and refuses new ones until
	// enough are released.
	void SetCapacity(size_t capacity) { m_capacity = capacity; }
	size_t GetCapacity() const { return m_capacity; }
	// A set this table did not make is left alone.
	void ReleaseModelLights(CModelLights* lights) override;
	// The per-frame fade step of every set.
	void UpdateFades(float dt);
	size_t GetCount() const { return m_sets.size(); }

private:
	const SModelLightSettings& m_settings;
	const IModelLightDirectory& m_directory;
	size_t m_capacity;
	std::vector<std::unique_ptr<CModelLights>> m_sets;
};

} // namespace Vyn
