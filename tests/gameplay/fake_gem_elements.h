// Test doubles of the 2D highway: its elements as plain records and a song clock set by hand.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace GemTest
{

// The highway's elements as plain records: where the movers put them and what was made.
class CFakeElements final : public Game::IGemElements
{
public:
	// Stands in for the screen elements and the song clock so that highway code can run without a
	// screen. Create and SetProps copy the script properties they know into a record kept by id,
	// the setters write straight into that record, and the getters answer from it. Setters given
	// an unknown id do nothing, and getters then return false. Tests read the records, the lists
	// of made and destroyed ids and the lock requests, and move the clock by hand.
	struct SElement
	{
		uint32_t type = 0;
		float x = 0.0f, y = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
		float justX = 0.0f, justY = 0.0f, alpha = 1.0f;
		// Neither is written by the interface's setters; a test changes them in the record before
		// GetShape is asked.
		float height = 10.0f, rotation = 0.0f;
		bool forcedPos = false;
		// The parent is an element id, which Destroy uses to find children.
		uint32_t parent = 0, material = 0;
		float zPriority = 0.0f;
		std::map<uint32_t, int32_t> tags;
		std::map<uint32_t, float> materialProps;
	};

	// An element the scripts made before its mover.
	SElement& Add(uint32_t id) { return elements[id]; }

	bool Exists(uint32_t id) override { return elements.contains(id); }
	bool Create(uint32_t type, uint32_t id, Script::CStruct& props) override
	{
		// An id that already exists keeps its record, so fields the new properties don't mention
		// hold their earlier values.
		SElement& element = elements[id];
		element.type = type;
		props.GetChecksum(Crc::GenerateChecksumValue("parent"), &element.parent);
		props.GetChecksum(Crc::GenerateChecksumValue("material"), &element.material);
		// Read after "material", so when the properties hold both, this one is recorded.
		props.GetChecksum(Crc::GenerateChecksumValue("clonematerial"), &element.material);
		props.GetFloat(Crc::GenerateChecksumValue("z_priority"), &element.zPriority);
		props.GetPair(Crc::GenerateChecksumValue("pos"), &element.x, &element.y);
		// Noted on each call, also for an id made before, so the list shows the order and number
		// of creations.
		created.push_back(id);
		return true;
	}
	// Takes fewer properties than Create: a parent or position given here is not recorded.
	void SetProps(uint32_t id, Script::CStruct& props) override
	{
		SElement* element = Find(id);
		if (element == nullptr)
			return;
		props.GetChecksum(Crc::GenerateChecksumValue("material"), &element->material);
		props.GetFloat(Crc::GenerateChecksumValue("z_priority"), &element->zPriority);
		Script::CArray* array = nullptr;
		if (props.GetArray(Crc::GenerateChecksumValue("materialprops"), &array))
		{
			for (uint32_t i = 0; i < array->GetSize(); ++i)
			{
				const Script::CStruct* entry = array->GetStructure(i);
				uint32_t name = 0;
				float value = 0.0f;
				entry->GetChecksum(Crc::GenerateChecksumValue("name"), &name);
				entry->GetFloat(Crc::GenerateChecksumValue("property"), &value);
				// Entries are merged into what is there: names not mentioned keep their value, and
				// of two entries with one name the later wins.
				element->materialProps[name] = value;
			}
		}
	}
	// Children go with their parent, as the screen-element manager destroys a subtree.
	void Destroy(uint32_t id) override
	{
		// Destroying an unknown id leaves no trace in the list of destroyed ids.
		if (elements.erase(id) == 0)
			return;
		// Lists the id asked for alone; children removed with it below are not added.
		destroyed.push_back(id);
		std::erase_if(elements, [id](const auto& element) { return element.second.parent == id; });
	}
	void SetPos(uint32_t id, float x, float y, bool forced) override
	{
		if (SElement* element = Find(id))
		{
			element->x = x;
			element->y = y;
			element->forcedPos = forced;
		}
	}
	// The last argument is not recorded, so a test can't tell from the record how it was set.
	void SetScale(uint32_t id, float x, float y, bool) override
	{
		if (SElement* element = Find(id))
		{
			element->scaleX = x;
			element->scaleY = y;
		}
	}
	void SetJust(uint32_t id, float x, float y) override
	{
		if (SElement* element = Find(id))
		{
			element->justX = x;
			element->justY = y;
		}
	}
	void SetAlpha(uint32_t id, float alpha) override
	{
		if (SElement* element = Find(id))
			element->alpha = alpha;
	}
	// Logged in call order without checking that the element exists.
	void SetLock(uint32_t id, bool locked) override { locks.push_back({id, locked}); }
	// On false the caller's value is left untouched.
	bool GetTag(uint32_t id, uint32_t tag, int32_t* value) override
	{
		SElement* element = Find(id);
		if (element == nullptr || !element->tags.contains(tag))
			return false;
		*value = element->tags[tag];
		return true;
	}
	void SetTag(uint32_t id, uint32_t tag, int32_t value) override
	{
		if (SElement* element = Find(id))
			element->tags[tag] = value;
	}
	void RemoveTag(uint32_t id, uint32_t tag) override
	{
		if (SElement* element = Find(id))
			element->tags.erase(tag);
	}
	// Answers what SetProps recorded from "materialprops"; Create doesn't read that list, so a new
	// element has no material properties yet.
	bool GetMaterialProp(uint32_t id, uint32_t name, float* value) override
	{
		SElement* element = Find(id);
		if (element == nullptr || !element->materialProps.contains(name))
			return false;
		*value = element->materialProps[name];
		return true;
	}
	bool GetShape(uint32_t id, float* height, float* rotation) override
	{
		SElement* element = Find(id);
		if (element == nullptr)
			return false;
		*height = element->height;
		*rotation = element->rotation;
		return true;
	}

	// Null for an unknown id. The pointer stays good while other elements come and go, since a map
	// doesn't move its entries, but not after this one is destroyed.
	SElement* Find(uint32_t id)
	{
		auto found = elements.find(id);
		return found != elements.end() ? &found->second : nullptr;
	}

	std::map<uint32_t, SElement> elements;
	std::vector<uint32_t> created;
	std::vector<uint32_t> destroyed;
	std::vector<std::pair<uint32_t, bool>> locks;
};

class CFakeClock final : public Game::ISongClock
{
public:
	// Time stands still until a test writes the field below, so a mover can be asked twice at
	// exactly the same moment.
	double SongSeconds() override { return seconds; }
	double seconds = 0.0;
};

} // namespace GemTest
