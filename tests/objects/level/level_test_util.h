// Fake scenes for the level tests: sectors that write every call made on them into a shared event list (as
// "<sector>.<call>"), scenes that hold sectors by name and clone them, and collision-piece tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/level/level_scene.h"

namespace LevelTest
{

// Sectors are keyed by this checksum, so the text of a name survives only in the labels.
constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

// Calls that change a sector go to the shared list, while IsActive() is answered without a trace.
// The last values of active and collision are kept as well, so a test can check the final state
// without searching the events.
class CFakeSector final : public Obj::ILevelSector
{
public:
	CFakeSector(std::string label, std::vector<std::string>& events) : label(std::move(label)), m_events(events) {}

	void SetActive(bool on) override
	{
		active = on;
		Note("active=" + std::to_string(on));
	}
	bool IsActive() const override { return active; }
	void SetHasCollision(bool on) override
	{
		collision = on;
		Note("collision=" + std::to_string(on));
	}
	void SetOccluder(bool on) override { Note("occluder=" + std::to_string(on)); }
	void SetTerrain(uint32_t terrain) override { Note("terrain=" + Hex(terrain)); }
	void SetLook(const Obj::SSectorLook& look) override
	{
		// The four colour components are written out one by one between first and blendMode, so
		// the event has seven values separated by commas.
		Note("look=" + std::to_string(look.first) + "," + std::to_string(look.color[0]) + "," +
		     std::to_string(look.color[1]) + "," + std::to_string(look.color[2]) + "," + std::to_string(look.color[3]) +
		     "," + Hex(look.blendMode) + "," + std::to_string(look.last));
	}
	void SetLightGroup(uint32_t group) override { Note("light=" + Hex(group)); }
	void SetVisible(bool visible) override { Note("visible=" + std::to_string(visible)); }
	void SetColor(uint32_t colour, int mesh) override { Note("color=" + Hex(colour) + "," + std::to_string(mesh)); }
	void SetRotation(const Mth::Vector& v) override { Note("rotate=" + Vec(v)); }
	void SetScale(const Mth::Vector& v) override { Note("scale=" + Vec(v)); }
	void SetPosition(const Mth::Vector& v) override { Note("pos=" + Vec(v)); }
	void SetOption(int index, bool on) override { Note("option" + std::to_string(index) + "=" + std::to_string(on)); }
	void RefreshCollision() override { Note("refresh"); }
	bool Shatter() override
	{
		Note("shatter");
		return true;
	}

	// Pads to eight upper-case digits, so 0x1F gives "0000001F". Expected strings in tests must
	// use the same form.
	static std::string Hex(uint32_t value)
	{
		char text[12];
		std::snprintf(text, sizeof text, "%08X", value);
		return text;
	}
	static std::string Vec(const Mth::Vector& v)
	{
		char text[64];
		// %g drops trailing zeros: (1, 2.5, 0) becomes "1,2.5,0".
		std::snprintf(text, sizeof text, "%g,%g,%g", v[0], v[1], v[2]);
		return text;
	}

	std::string label;
	bool active = false;
	bool collision = false;

private:
	// A sector labelled "sky:tower" that is switched on adds "sky:tower.active=1"; std::to_string
	// turns a bool into 1 or 0.
	void Note(const std::string& what) { m_events.push_back(label + "." + what); }
	// Held by reference, so the list must outlive the sector.
	std::vector<std::string>& m_events;
};

class CFakeScene final : public Obj::ILevelScene
{
public:
	CFakeScene(std::string label, std::vector<std::string>& events) : label(std::move(label)), m_events(events) {}

	CFakeSector& AddSector(const char* name)
	{
		auto& slot = sectors[Name(name)];
		// Adding a name a second time destroys the sector already in that slot, and references
		// returned for it dangle.
		slot = std::make_unique<CFakeSector>(label + ":" + name, m_events);
		return *slot;
	}
	CFakeSector* Find(const char* name)
	{
		auto it = sectors.find(Name(name));
		return it != sectors.end() ? it->second.get() : nullptr;
	}

	Obj::ILevelSector* GetSector(uint32_t name) override
	{
		auto it = sectors.find(name);
		return it != sectors.end() ? it->second.get() : nullptr;
	}
	Obj::ILevelSector* CloneSector(Obj::ILevelSector& master, uint32_t name) override
	{
		// A refused clone leaves no event and no new slot.
		if (refuseClones)
			return nullptr;
		// Cuts "<scene>:" off the master's label: in scene "sky", cloning "sky:tower" writes
		// "sky:clone tower". The master must be a CFakeSector with a label at least as long as
		// that prefix, or substr throws. The event is written before the slot is assigned, because
		// a clone under the master's own name would destroy the master.
		m_events.push_back(label + ":clone " + static_cast<CFakeSector&>(master).label.substr(label.size() + 1));
		auto& slot = sectors[name];
		// The clones of one scene share the label "<scene>:clone", so their events don't tell them
		// apart; the map key does.
		slot = std::make_unique<CFakeSector>(label + ":clone", m_events);
		return slot.get();
	}
	// The table must be 0 or 1. The span looks straight into the vector, so writes through it
	// change the scene, and growing the vector invalidates it.
	std::span<Obj::SCollisionPieceRecord> CollisionPieces(int table) override { return pieces[table]; }

	std::string label;
	std::map<uint32_t, std::unique_ptr<CFakeSector>> sectors;
	std::vector<Obj::SCollisionPieceRecord> pieces[2];
	bool refuseClones = false;

private:
	std::vector<std::string>& m_events;
};

// Owns the one event list that its scenes and their sectors write to, so the order of calls across
// scenes can be checked.
class CFakeScenes final : public Obj::ILevelScenes
{
public:
	CFakeScene& AddScene(const char* label)
	{
		// Scenes are held by pointer, so a returned reference stays valid when the vector grows.
		scenes.push_back(std::make_unique<CFakeScene>(label, events));
		return *scenes.back();
	}

	int SceneCount() const override { return static_cast<int>(scenes.size()); }
	// at() throws for an index outside the list; -1 becomes a huge size_t and throws too.
	Obj::ILevelScene* GetScene(int index) override { return scenes.at(static_cast<size_t>(index)).get(); }
	void SetMeshActive(uint32_t name, bool active) override
	{
		events.push_back("mesh " + CFakeSector::Hex(name) + "=" + std::to_string(active));
	}
	bool AddOccluder(const Script::CStruct*) override
	{
		events.push_back("occluder added");
		return true;
	}
	uint32_t DefaultLightGroup() const override { return kDefaultLight; }
	bool CreateLevelLight(const Script::CStruct&, uint32_t name, bool createdAtStart, const Mth::Vector&) override
	{
		events.push_back("light " + CFakeSector::Hex(name) + (createdAtStart ? " on" : " off"));
		return true;
	}
	bool KillLevelLight(uint32_t name) override
	{
		events.push_back("light killed " + CFakeSector::Hex(name));
		return true;
	}
	void SetShatterParams(const Script::CStruct& params) override
	{
		// The area starts at zero, so it prints as "shatter area=0.00" unless GetFloat writes a
		// value.
		float area = 0.0f;
		params.GetFloat(Name("area"), &area);
		char text[32];
		std::snprintf(text, sizeof text, "shatter area=%.2f", area);
		events.push_back(text);
	}

	static constexpr uint32_t kDefaultLight = 0x0D0D0D0D;
	std::vector<std::unique_ptr<CFakeScene>> scenes;
	std::vector<std::string> events;
};

// A record of `count` entries naming `sector`, each with the given flags.
inline Obj::SCollisionPieceRecord Pieces(const char* sector, int count, uint32_t flags = 0)
{
	Obj::SCollisionPieceRecord record;
	// The third value numbers the entries from 0 to count - 1; a count of zero gives an empty
	// record.
	for (int i = 0; i < count; ++i)
		record.entries.push_back({flags, Name(sector), static_cast<uint32_t>(i)});
	return record;
}

inline std::string Joined(const std::vector<std::string>& items)
{
	std::string text;
	for (const std::string& item : items)
		text += (text.empty() ? "" : " ") + item;
	return text;
}

} // namespace LevelTest
