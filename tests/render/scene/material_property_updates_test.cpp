// Timed material-parameter changes over fake sector geometry, a fake node index and a hand-set game clock: the
// value set on every found sector and restored after the time, a kept change, the value forms, a change whose
// sectors are missing, the clear, and the refusals of UpdateMaterialProperty.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/scene/geom.h"
#include "render/scene/material_property_updates.h"

namespace MaterialPropertyUpdatesTests
{

using Crc::NameChecksum;
using Value = std::array<float, 4>;

// The one material and parameter pair the fake geometry answers for. Params puts both into each
// request it builds, so such a request reaches Geom::current.
constexpr uint32_t kMaterial = 0x1234u;
constexpr uint32_t kParameter = 0x5678u;

// One parameter of one material; GetMaterialParam answers false for anything else.
struct Geom final : Vyn::CGeom
{
	void SetMaterialParam(uint32_t material, uint32_t parameter, std::span<const float> value) override
	{
		// Copies four floats whatever the span's size, so the caller must pass at least four.
		if (material == kMaterial && parameter == kParameter)
			std::copy(value.begin(), value.begin() + 4, current.begin());
		// Counts calls for other pairs too, so an expected count of 0 or 1 also catches a set
		// aimed at the wrong material.
		++sets;
	}
	bool GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const override
	{
		if (material != kMaterial || parameter != kParameter)
			return false;
		std::copy(current.begin(), current.end(), out.begin());
		return true;
	}
	Value current{0.5f, 0.5f, 0.5f, 1.0f};
	int sets = 0;
};

struct Sectors final : Vyn::ISectorGeometrySource
{
	Vyn::CGeom* FindSectorGeometry(uint32_t sector) override
	{
		auto it = geoms.find(sector);
		// The map keeps ownership; an unknown sector gives null, which is how the tests stand in
		// for a sector that is not loaded.
		return it != geoms.end() ? it->second.get() : nullptr;
	}
	std::map<uint32_t, std::unique_ptr<Geom>> geoms;
};

struct Names final : Vyn::ISectorNameIndex
{
	std::span<const uint32_t> GetIndexedNodes(uint32_t prefix) override
	{
		// The span views the listed vector without copying, so it holds only while that vector is
		// unchanged. Any other prefix lists nothing.
		return prefix == NameChecksum("lights") ? std::span<const uint32_t>(listed) : std::span<const uint32_t>();
	}
	std::vector<uint32_t> listed;
};

struct Clock final : Vyn::IGameTimeSource
{
	uint32_t GetGameTimeNowMs() const override { return now; }
	// Milliseconds, moved only by the tests, so the moment of a restore can be checked exactly.
	uint32_t now = 10000;
};

struct Fixture
{
	Fixture()
	{
		for (const char* name : {"a", "b"})
			sectors.geoms[NameChecksum(name)] = std::make_unique<Geom>();
		// The name without geometry sits between the two real ones, so a failed lookup must not
		// stop the change from reaching "b".
		names.listed = {NameChecksum("a"), NameChecksum("missing"), NameChecksum("b")};
	}
	Geom& Sector(const char* name) { return *sectors.geoms.at(NameChecksum(name)); }

	Sectors sectors;
	Names names;
	Clock clock;
	// Declared last: members are built in order and destroyed in reverse, so the three fakes exist
	// before the updates and outlive them.
	Vyn::CMaterialPropertyUpdates updates{{.sectors = sectors, .names = names, .clock = clock}};
};

Script::CStruct Params(const char* sectorKey, const char* sectorName)
{
	Script::CStruct params;
	// A null key leaves the sector out altogether, which the refusal test needs.
	if (sectorKey != nullptr)
		params.AddChecksum(NameChecksum(sectorKey), NameChecksum(sectorName));
	params.AddChecksum(NameChecksum("material"), kMaterial);
	params.AddChecksum(NameChecksum("Parameter"), kParameter);
	return params;
}

void AddColour(Script::CStruct& params, std::initializer_list<int32_t> bytes)
{
	auto* array = new Script::CArray;
	// Size and type come first, since the elements are then written by index.
	array->SetSizeAndType(static_cast<uint32_t>(bytes.size()), Script::ESymbolType::Integer);
	uint32_t i = 0;
	for (int32_t byte : bytes)
		array->SetInteger(i++, byte);
	params.AddArrayPointer(NameChecksum("value"), array);
}

TEST(MaterialPropertyUpdates, SetsTheValueThenRestoresItAfterTheTime)
{
	Fixture f;
	Script::CStruct params = Params("prefix", "lights");
	params.AddFloat(NameChecksum("value"), 3.0f);
	params.AddInteger(NameChecksum("time"), 2);
	ASSERT_TRUE(f.updates.UpdateMaterialProperty(&params, nullptr));
	ASSERT_EQ(f.updates.GetPending().size(), 1u);
	// The old value is already saved when the request returns. Both sectors start with the same
	// value, so it does not matter here which one it was read from.
	EXPECT_EQ(f.updates.GetPending().front().savedValue, (Value{0.5f, 0.5f, 0.5f, 1.0f}));

	f.updates.Process();
	// A lone float fills the first component and zeroes the other three, so the restore below has
	// all four to bring back.
	EXPECT_EQ(f.Sector("a").current, (Value{3.0f, 0.0f, 0.0f, 0.0f}));
	EXPECT_EQ(f.Sector("b").current, (Value{3.0f, 0.0f, 0.0f, 0.0f}));

	// Two seconds from 10000 end at 12000. This frame runs at 11999 and must still hold the value;
	// the next millisecond restores it.
	f.clock.now += 1999;
	f.updates.Process();
	EXPECT_EQ(f.Sector("a").current[0], 3.0f) << "restored before the time";

	f.clock.now += 1;
	f.updates.Process();
	EXPECT_EQ(f.Sector("a").current, (Value{0.5f, 0.5f, 0.5f, 1.0f}));
	EXPECT_EQ(f.Sector("b").current, (Value{0.5f, 0.5f, 0.5f, 1.0f}));
	// The restoring frame only marks the record done; it stays in the list until the frame after.
	EXPECT_TRUE(f.updates.GetPending().front().done);
	f.updates.Process();
	EXPECT_TRUE(f.updates.GetPending().empty()) << "a finished change is freed by the next frame";
	// One set and one restore: the frames in between do not write the value again.
	EXPECT_EQ(f.Sector("a").sets, 2);
}

TEST(MaterialPropertyUpdates, ValueFormsAndKeptChanges)
{
	struct Case
	{
		const char* what;
		void (*add)(Script::CStruct&);
		Value expected;
	};
	const Case cases[] = {
	    {"three colour bytes",
	     [](Script::CStruct& p) {
		     // Bytes are divided by 255, so 51 gives 0.2. With only three bytes the fourth
		     // component becomes 1.
		     AddColour(p, {255, 0, 51});
	     },
	     {1.0f, 0.0f, 0.2f, 1.0f}},
	    {"four colour bytes",
	     [](Script::CStruct& p) {
		     // A fourth byte that is given counts even when it is 0; the default of 1 is only for
		     // a missing one.
		     AddColour(p, {0, 255, 0, 0});
	     },
	     {0.0f, 1.0f, 0.0f, 0.0f}},
	    {"an integer", [](Script::CStruct& p) { p.AddInteger(NameChecksum("value"), 7); }, {7.0f, 0.0f, 0.0f, 0.0f}},
	    {"a vector",
	     [](Script::CStruct& p) { p.AddVector(NameChecksum("value"), 1.0f, 2.0f, 3.0f); },
	     {1.0f, 2.0f, 3.0f, 1.0f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A fresh fixture for each case keeps the set counts and any pending records from carrying
		// over.
		Fixture f;
		Script::CStruct params = Params("object", "a");
		c.add(params);
		ASSERT_TRUE(f.updates.UpdateMaterialProperty(&params, nullptr));
		f.updates.Process();
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(f.Sector("a").current[i], c.expected[i], 1e-5f) << i;
		// The "object" key names a single sector, so the other one must not be touched.
		EXPECT_EQ(f.Sector("b").sets, 0);
		// No time: the change is kept and the record finishes on the next frame.
		f.clock.now += 100000;
		f.updates.Process();
		// The second frame is needed because a finished record is freed one frame after it is
		// marked done.
		f.updates.Process();
		EXPECT_TRUE(f.updates.GetPending().empty());
		// Still one set after 100 seconds: without a time nothing is written back.
		EXPECT_EQ(f.Sector("a").sets, 1);
	}
}

TEST(MaterialPropertyUpdates, MissingSectorsAndClear)
{
	Fixture f;
	// No loaded scene holds the sector: nothing is set and the change finishes.
	Script::CStruct missing = Params("object", "missing");
	missing.AddFloat(NameChecksum("value"), 1.0f);
	missing.AddInteger(NameChecksum("time"), 5);
	// A named sector that is missing is still accepted, unlike a prefix that lists nothing, which
	// is refused.
	ASSERT_TRUE(f.updates.UpdateMaterialProperty(&missing, nullptr));
	// The 5 seconds asked for become 0, as there was no geometry to read an old value from.
	EXPECT_EQ(f.updates.GetPending().front().durationSeconds, 0);
	f.updates.Process();
	EXPECT_TRUE(f.updates.GetPending().front().done);

	Script::CStruct timed = Params("object", "a");
	timed.AddFloat(NameChecksum("value"), 1.0f);
	// The time is a float here and an integer in the other tests; both forms are taken.
	timed.AddFloat(NameChecksum("time"), 5.0f);
	ASSERT_TRUE(f.updates.UpdateMaterialProperty(&timed, nullptr));
	f.updates.Process();
	f.updates.Clear();
	EXPECT_TRUE(f.updates.GetPending().empty());
	// Ten seconds is twice the requested time, so a restore that survived the clear would show by
	// now.
	f.clock.now += 10000;
	f.updates.Process();
	EXPECT_EQ(f.Sector("a").current[0], 1.0f) << "a cleared change is not restored";
}

TEST(MaterialPropertyUpdates, RefusalsAddNothing)
{
	struct Case
	{
		const char* what;
		void (*build)(Script::CStruct&);
	};
	const Case cases[] = {
	    {"no sector key",
	     [](Script::CStruct& p)
	     {
		     p = Params(nullptr, nullptr);
		     p.AddFloat(NameChecksum("value"), 1);
	     }},
	    {"a prefix that lists nothing",
	     [](Script::CStruct& p)
	     {
		     p = Params("prefix", "unknown");
		     p.AddFloat(NameChecksum("value"), 1);
	     }},
	    {"no material",
	     [](Script::CStruct& p)
	     {
		     // Built by hand because Params always adds the material.
		     p.AddChecksum(NameChecksum("object"), NameChecksum("a"));
		     p.AddChecksum(NameChecksum("parameter"), kParameter);
		     p.AddFloat(NameChecksum("value"), 1);
	     }},
	    {"two colour bytes",
	     [](Script::CStruct& p)
	     {
		     p = Params("object", "a");
		     // Colour arrays work with three or four bytes; two are too few.
		     AddColour(p, {1, 2});
	     }},
	    {"no value", [](Script::CStruct& p) { p = Params("object", "a"); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		Script::CStruct params;
		// The builder gets an empty struct and either fills it or replaces it whole.
		c.build(params);
		EXPECT_FALSE(f.updates.UpdateMaterialProperty(&params, nullptr));
		EXPECT_TRUE(f.updates.GetPending().empty());
	}
	Fixture f;
	EXPECT_FALSE(f.updates.UpdateMaterialProperty(nullptr, nullptr));
}

} // namespace MaterialPropertyUpdatesTests
