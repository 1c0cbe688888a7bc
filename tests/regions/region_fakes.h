// Fakes of the region manager's services and small regions built in memory, shared by the region tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_file.h"
#include "gel/regions/region_services.h"
#include "gel/regions/terrain_costs.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "region_build.h"
#include "render/core/prim.h"

namespace RegionTest
{

// Region files by path; counts the reads.
class CFakeFiles final : public ss::IRegionFiles
{
public:
	bool ReadRegionBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) override
	{
		++reads;
		const auto found = files.find(path);
		if (found == files.end() || found->second.empty() || found->second.size() > limit)
			return false;
		bytes = found->second;
		return true;
	}

	std::map<std::string, std::vector<uint8_t>> files;
	int reads = 0;
};

class CFakeSettings final : public ss::IRegionSettings
{
public:
	std::optional<int32_t> GetGlobalInteger(uint32_t name) override
	{
		const auto found = globals.find(name);
		return found != globals.end() ? std::optional<int32_t>(found->second) : std::nullopt;
	}
	const Script::CArray* GetGlobalArray(uint32_t name) override { return name == 0xf19aaca5 ? costTable : nullptr; }
	float GetGlobalFloat(uint32_t name) override
	{
		const auto found = floats.find(name);
		return found != floats.end() ? found->second : 0.0f;
	}
	uint32_t GetGameTimeMs() override { return now; }

	// One region slot of 64 kilobytes.
	std::map<uint32_t, int32_t> globals{{0xac8857ca, 1}, {0xd0f85a87, 64}};
	// The terrain cost table, when a test gives one.
	const Script::CArray* costTable = nullptr;
	std::map<uint32_t, float> floats;
	// The game clock.
	uint32_t now = 0;
};

// A prim that keeps the vertices it is given.
class CRecordingPrim final : public Vyn::__CPrim
{
public:
	CRecordingPrim() : Vyn::__CPrim(0, nullptr) {}
	void GetSortCentre(Mth::Vector* centre) override { *centre = {}; }
	void BeginOp(uint8_t flags, int type, int vertexCount, int) override
	{
		beginFlags = flags;
		primitiveType = type;
		vertices.assign(static_cast<size_t>(vertexCount), {});
		indices.clear();
	}
	void SetVertex(int index, const Vyn::SPrimVertex* vertex) override
	{
		vertices.at(static_cast<size_t>(index)) = *vertex;
	}
	void AddIndex(int index) override { indices.push_back(index); }

	uint8_t beginFlags = 0;
	int primitiveType = -1;
	std::vector<Vyn::SPrimVertex> vertices;
	std::vector<int> indices;
};

class CRecordingPrims final : public ss::IRegionPrims
{
public:
	std::unique_ptr<Vyn::__CPrim> MakePrim() override
	{
		++made;
		auto prim = std::make_unique<CRecordingPrim>();
		last = prim.get();
		return prim;
	}

	// Viewport 0 looks down on the floor: screen x and y are 100 times world x and z, the depth is world y, and the
	// viewport covers the screen points from 0 to 1000.
	std::optional<SScreenPoint> ProjectThroughViewport0(const Mth::Vector& point) override
	{
		if (!hasViewport)
			return std::nullopt;
		SScreenPoint screen{point.x * 100.0f, point.z * 100.0f, point.y, false};
		screen.inside = screen.x >= 0.0f && screen.x < 1000.0f && screen.y >= 0.0f && screen.y < 1000.0f;
		return screen;
	}
	struct SText
	{
		uint32_t font;
		std::string text;
		float x, y, scale;
		uint32_t colour;
	};
	bool QueueDebugText(uint32_t font, const std::string& text, float x, float y, float scale, uint32_t colour) override
	{
		texts.push_back({font, text, x, y, scale, colour});
		return true;
	}

	int made = 0;
	CRecordingPrim* last = nullptr;
	bool hasViewport = true;
	std::vector<SText> texts;
};

// An L of three unit cells: two along x at z 0-1, one above the first at z 1-2. Two nodes stand in it, both in the
// group "stage" (category 5, type "spot"): "left" in the first cell and "top" in the third.
inline RegionTool::SRegionDescription LFloorDescription(int columns = 1, int rows = 1)
{
	RegionTool::SRegionDescription description;
	description.floors = {{"long", 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 7}, {"short", 0.0f, 1.0f, 1.0f, 2.0f, 0.0f, 1}};
	description.nodes = {{"left", {0.5f, 0.0f, 0.5f, 1.0f}, 5, "spot", "stage"},
	                     {"top", {0.5f, 0.0f, 1.5f, 1.0f}, 5, "spot", "stage"}};
	description.columns = columns;
	description.rows = rows;
	return description;
}

// Pieces of a terrain cost table. One cost of a list: a terrain name and a float cost, or the name "blocked" when
// `cost` is negative.
inline Script::CStruct* CostEntry(uint32_t terrain, float cost)
{
	auto* entry = new Script::CStruct;
	entry->AddChecksum(Crc::NameChecksum("id"), terrain);
	if (cost >= 0.0f)
		entry->AddFloat(0xe7d96b03, cost);
	else
		entry->AddChecksum(0xe7d96b03, Crc::NameChecksum("blocked"));
	return entry;
}

// An array that owns the structures.
inline Script::CArray* StructArray(std::vector<Script::CStruct*> entries)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(static_cast<uint32_t>(entries.size()), Script::ESymbolType::Structure);
	for (size_t i = 0; i < entries.size(); ++i)
		array->SetStructure(static_cast<uint32_t>(i), entries[i]);
	return array;
}

// The entry of a movable type with its cost list (taken over; none when null).
inline Script::CStruct* TypeEntry(int type, uint32_t kind, Script::CArray* list)
{
	auto* entry = new Script::CStruct;
	entry->AddChecksum(Crc::NameChecksum("id"), ss::GetMovableTypeName(type));
	entry->AddChecksum(0xade193ca, kind);
	if (list != nullptr)
		entry->AddArrayPointer(0x50e2a857, list);
	return entry;
}

inline std::vector<uint8_t> LFloorFile(int columns = 1, int rows = 1)
{
	ss::CRegion region;
	std::string error;
	if (!RegionTool::BuildRegion(LFloorDescription(columns, rows), region, error))
		return {};
	return ss::WriteRegionFile(region);
}

} // namespace RegionTest
