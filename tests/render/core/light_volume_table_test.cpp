// The light-volume table: taking and giving back slots of the edit group (a full table refuses), the per-frame copy
// into the draw group, and the cone geometry of a slot.
#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"
#include "render/core/light_volume_table.h"

namespace LightVolumeTableTests
{

using Vyn::CLightVolumeTable;
using Vyn::sLightVolumeSlot;

// The tests drive a table whose slots are numbered from 1, with 0 as the answer when none is free.
// Alloc, Free and GetSlot work on the edit group, GetDrawSlot reads the draw group, and
// CopyToRender is the step that carries edits across. Each test builds its own random source and
// table, so no slot use leaks between them; the cone test needs no table and shapes loose slots.
struct STable
{
	// Must stay above the table: members are constructed in declaration order, and the table's
	// initialiser uses this source.
	Mth::CRandom random;
	CLightVolumeTable table{random};
};

TEST(LightVolumeTable, SlotsAreTakenInOrderAndAFullTableRefuses)
{
	STable t;
	for (int n = 1; n <= CLightVolumeTable::kGroupSlots; ++n)
		ASSERT_EQ(t.table.Alloc(), n);
	EXPECT_EQ(t.table.Alloc(), 0) << "a 41st slot while 40 are in use";
	EXPECT_EQ(t.table.GetSlot(0), nullptr);
	EXPECT_EQ(t.table.GetSlot(41), nullptr);

	// Forty slots less number 7 leaves 39. The calls with 0 and 99 must not change that count, and
	// 7 is then the only free slot.
	t.table.Free(7);
	t.table.Free(0); // not a slot number: ignored
	t.table.Free(99);
	EXPECT_EQ(t.table.CountInUse(), 39);
	EXPECT_EQ(t.table.Alloc(), 7) << "the first free slot is given again";

	t.table.GetSlot(3)->ownerId = 0xABCD;
	ASSERT_EQ(t.table.FindById(0xABCD), t.table.GetSlot(3));
	EXPECT_TRUE(t.table.RemoveById(0xABCD));
	EXPECT_EQ(t.table.FindById(0xABCD), nullptr) << "a freed slot is not found by its owner";
	EXPECT_FALSE(t.table.RemoveById(0xABCD));

	t.table.Reset();
	EXPECT_EQ(t.table.CountInUse(), 0);
	EXPECT_EQ(t.table.Alloc(), 1);
}

TEST(LightVolumeTable, DrawingReadsTheCopyOfTheLastFrame)
{
	STable t;
	const int n = t.table.Alloc();
	t.table.GetSlot(n)->density = 0.75f;
	EXPECT_FLOAT_EQ(t.table.GetDrawSlot(n)->density, 0.2f) << "not copied yet";
	EXPECT_FALSE(t.table.GetDrawSlot(n)->InUse());
	t.table.CopyToRender();
	EXPECT_FLOAT_EQ(t.table.GetDrawSlot(n)->density, 0.75f);
	EXPECT_TRUE(t.table.GetDrawSlot(n)->InUse());
	t.table.GetSlot(n)->density = 0.1f;
	EXPECT_FLOAT_EQ(t.table.GetDrawSlot(n)->density, 0.75f) << "edits after the copy wait for the next one";
}

TEST(LightVolumeTable, InitialisedSlotsHoldTheDefaultConeAndTheirOwnRandomValues)
{
	STable t;
	const sLightVolumeSlot& slot = *t.table.GetSlot(1);
	EXPECT_EQ(slot.flags, sLightVolumeSlot::kInitialised | sLightVolumeSlot::kPointStart);
	EXPECT_FLOAT_EQ(slot.endRadius, 3.0f);
	EXPECT_FLOAT_EQ(slot.length, 10.0f);
	EXPECT_EQ(slot.resource, nullptr);
	for (float value : slot.random)
	{
		EXPECT_GE(value, 0.0f);
		EXPECT_LT(value, 1.0f);
	}
	// Slots 1 and 2 draw from the same source one after the other, so equal arrays would mean the
	// values were shared or copied.
	EXPECT_NE(slot.random, t.table.GetSlot(2)->random);
}

TEST(LightVolumeTable, ConeShapes)
{
	struct Case
	{
		const char* name;
		float a, b, c, d;
		float length, apex, outer, inner;
		bool pointStart;
	};
	// The expected outer angle is twice the arctangent of b over the corrected length, and the
	// inner one uses b times c. With b 3, c 0.5 and length 10 the ratios are 0.3 and 0.15. The
	// narrowing row is the exception, with both angles 0.
	const Case cases[] = {
	    {"equal radii: a cylinder, the apex at the length", 1, 1, 0.5f, 5, 5, 5, 2 * std::atan(0.2f),
	     2 * std::atan(0.1f), false},
	    {"narrowing beam: negative apex, no angles", 2, 1, 0.5f, 5, 5, -5, 0, 0, false},
	    {"point start: the apex at the source", 0, 3, 0.5f, 10, 10, 10, 2 * std::atan(0.3f), 2 * std::atan(0.15f),
	     true},
	    {"length 0 becomes 0.01", 0, 3, 0.5f, 0, 0.01f, 0.01f, 2 * std::atan(300.0f), 2 * std::atan(150.0f), true},
	    {"length 20 becomes 14", 1, 1.05f, 0.5f, 20, 14, 14, 2 * std::atan(1.05f / 14), 2 * std::atan(0.525f / 14),
	     false},
	    {"a negative inner ratio gives no inner cone", 0, 2, -1, 4, 4, 4, 2 * std::atan(0.5f), 0, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		sLightVolumeSlot slot;
		slot.SetCone(c.a, c.b, c.c, c.d);
		EXPECT_FLOAT_EQ(slot.length, c.length);
		EXPECT_FLOAT_EQ(slot.apexDistance, c.apex);
		EXPECT_FLOAT_EQ(slot.outerAngle, c.outer);
		EXPECT_FLOAT_EQ(slot.innerAngle, c.inner);
		// The angles are full cone angles, so the cosines are taken of half; an angle of 0 gives a
		// cosine of 1.
		EXPECT_FLOAT_EQ(slot.outerCosine, std::cos(c.outer * 0.5f));
		EXPECT_FLOAT_EQ(slot.innerCosine, std::cos(c.inner * 0.5f));
		EXPECT_EQ((slot.flags & sLightVolumeSlot::kPointStart) != 0, c.pointStart);
	}
}

} // namespace LightVolumeTableTests
