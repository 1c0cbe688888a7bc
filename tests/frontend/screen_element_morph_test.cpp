#include "frontend/screen_element_morph.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "frontend/screen_element.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "screen_element_fakes.h"

namespace ScreenElementMorphTest
{
namespace
{

using Crc::literals::operator""_crc;
using Front::CScreenElement;
using FrontTest::CFakeOwner;

// A morph of the position from (0, 0) to (160, 0) over one second, read at fixed times.
TEST(ScreenElementMorph, EasedPositionAtFixedTimes)
{
	struct SCase
	{
		const char* motion;
		uint32_t atMs;
		float expectX;
	};
	const SCase cases[] = {
	    {"linear", 250, 40},   {"ease_in", 250, 10}, // a sixteenth of the way a quarter through
	    {"smooth", 500, 80},   {"smooth", 250, 25},  // half-way at half time; 3/16 - 2/64 of it at a quarter
	    {"ease_out", 250, 70}, {"linear", 1000, 160}, {"ease_in", 2000, 160},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.motion << " at " << c.atMs);
		CFakeOwner owner;
		owner.clock.real = 5000;
		CScreenElement* e = owner.Make();
		e->Update();
		Script::CStruct morph;
		morph.AddPair("pos"_crc, 160, 0);
		morph.AddFloat("time"_crc, 1);
		morph.AddChecksum("motion"_crc, Crc::NameChecksum(c.motion));
		e->SetMorph(&morph);
		owner.clock.real += c.atMs;
		e->Update();
		EXPECT_NEAR(e->Current().pos.x, c.expectX, 1e-3f);
		EXPECT_EQ(e->IsMorphing(), c.atMs < 1000);
	}
}

TEST(ScreenElementMorph, NoTimeAppliesAtOnce)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	Script::CStruct morph;
	morph.AddPair("pos"_crc, 30, 40);
	morph.AddFloat("alpha"_crc, 0.5f);
	e->SetMorph(&morph);
	EXPECT_EQ(e->Current().pos, (Front::SPair{30, 40}));
	EXPECT_FLOAT_EQ(e->Current().alpha, 0.5f);
}

// A parent fading and growing over a second: its child's absolute alpha and scale follow, composed with its own.
TEST(ScreenElementMorph, ChildInheritsAlphaAndScaleOverTime)
{
	CFakeOwner owner;
	CScreenElement* parent = owner.Make();
	CScreenElement* child = owner.Make();
	child->SetParent(parent);
	Script::CStruct own;
	own.AddFloat("alpha"_crc, 0.5f);
	own.AddFloat("scale"_crc, 2);
	child->SetProps(&own);
	parent->Update();

	Script::CStruct morph;
	morph.AddFloat("alpha"_crc, 0.5f);
	morph.AddFloat("scale"_crc, 3);
	morph.AddFloat("time"_crc, 1);
	parent->SetMorph(&morph);

	struct SAt
	{
		uint32_t ms;
		float alpha;
		float scale;
		uint8_t drawAlpha;
	};
	const SAt times[] = {{0, 0.5f, 2, 127}, {500, 0.375f, 4, 95}, {1000, 0.25f, 6, 63}, {1500, 0.25f, 6, 63}};
	for (const SAt& at : times)
	{
		SCOPED_TRACE(at.ms);
		owner.clock.real = at.ms;
		parent->Update();
		EXPECT_FLOAT_EQ(child->Absolute().alpha, at.alpha);
		EXPECT_FLOAT_EQ(child->Absolute().scale.x, at.scale);
		EXPECT_FLOAT_EQ(child->Absolute().scale.y, at.scale);
		EXPECT_EQ(child->GetDrawColour().a, at.drawAlpha);
		EXPECT_FLOAT_EQ(child->Current().alpha, 0.5f); // its own value is untouched
	}
}

TEST(ScreenElementMorph, PauseFreezesTheClockAndGameClockIsChosenByFlag)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	Script::CStruct morph;
	morph.AddPair("pos"_crc, 100, 0);
	morph.AddFloat("time"_crc, 1);
	e->SetMorph(&morph);
	owner.clock.real = 250;
	e->Update();
	EXPECT_FLOAT_EQ(e->Current().pos.x, 25);
	e->SetPaused(true);
	owner.clock.real = 750;
	e->Update();
	EXPECT_FLOAT_EQ(e->Current().pos.x, 25);
	e->SetPaused(false);
	owner.clock.real = 1000;
	e->Update();
	EXPECT_FLOAT_EQ(e->Current().pos.x, 50);

	// On the game clock, real time passing moves nothing.
	CScreenElement* g = owner.Make();
	Script::CStruct gameClock;
	gameClock.AddChecksum(0, 0x5224e231);
	g->SetProps(&gameClock);
	g->SetMorph(&morph);
	owner.clock.real += 500;
	g->Update();
	EXPECT_FLOAT_EQ(g->Current().pos.x, 0);
	owner.clock.game += 500;
	g->Update();
	EXPECT_FLOAT_EQ(g->Current().pos.x, 50);
}

TEST(ScreenElementMorph, PositionForms)
{
	struct SCase
	{
		const char* name;
		uint32_t form;
		float x, y;
		float expectX, expectY;
	};
	// Child at (10, 20); parent dims (200, 100), absolute upper-left (50, 60), scale 2.
	const SCase cases[] = {
	    {"relative", "relative"_crc, 5, 5, 15, 25},
	    {"proportional", "proportional"_crc, 0.5f, 0.25f, 100, 25},
	    {"absolute", "absolute"_crc, 150, 100, 50, 20},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		CFakeOwner owner;
		CScreenElement* parent = owner.Make();
		CScreenElement* child = owner.Make();
		parent->SetDims(200, 100, true);
		parent->SetJust(-1, -1);
		parent->SetScale(2, 2, false, true);
		parent->SetPos(50, 60, true);
		child->SetParent(parent);
		child->SetPos(10, 20, true);
		parent->Update();
		Script::CStruct form;
		form.AddPair("pos"_crc, c.x, c.y);
		form.AddChecksum(0, c.form);
		Script::CStruct morph;
		morph.AddStructure("pos"_crc, &form);
		child->SetMorph(&morph);
		EXPECT_NEAR(child->GetPos().x, c.expectX, 1e-3f);
		EXPECT_NEAR(child->GetPos().y, c.expectY, 1e-3f);
	}
}

// Three colour entries: set at once they mean a transparent colour; as a morph target an opaque one.
TEST(ScreenElementMorph, ThreeEntryColourIsOpaqueInAMorph)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	Script::CStruct params;
	auto* rgba = new Script::CArray;
	rgba->SetSizeAndType(3, Script::ESymbolType::Integer);
	rgba->SetInteger(0, 255);
	params.AddArrayPointer("rgba"_crc, rgba);
	e->SetProps(&params);
	EXPECT_EQ(e->Current().rgba, (Front::SRGBA{255, 0, 0, 0}));
	params.AddFloat("time"_crc, 1);
	e->SetMorph(&params);
	owner.clock.real = 500;
	e->Update();
	EXPECT_EQ(e->Current().rgba.a, 127);
	owner.clock.real = 1000;
	e->Update();
	EXPECT_EQ(e->Current().rgba, (Front::SRGBA{255, 0, 0, 255}));
}

TEST(ScreenElementMorph, AnchoredIn3D)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	e->SetPos3D(Mth::Vector(1, 2, 3, 1), true);
	// Behind the camera: parked off screen and flagged.
	owner.projection = Front::SProjectedPoint{10, 10, 0.5f, -1.0f};
	e->Update();
	EXPECT_EQ(e->GetPos(), (Front::SPair{-320, -240}));
	EXPECT_NE(e->GetFlags() & CScreenElement::kFlagOffScreen3D, 0u);
	// In view: placed at the projected point, at its depth and scale.
	owner.projection = Front::SProjectedPoint{200, 100, 0.25f, 2.0f};
	e->Update();
	EXPECT_EQ(e->Current().pos, (Front::SPair{200, 100}));
	EXPECT_FLOAT_EQ(e->Current().scale.x, 2.0f);
	EXPECT_FLOAT_EQ(e->GetDepth(), 0.25f);
	EXPECT_EQ(e->GetFlags() & CScreenElement::kFlagOffScreen3D, 0u);

	// With the anchor's scale turned off the element still follows the point, at its own scale.
	CScreenElement* fixed = owner.Make();
	Script::CStruct noScale;
	noScale.AddVector("pos3D"_crc, 1, 2, 3);
	noScale.AddChecksum(0, 0x1cc71dff);
	fixed->SetProps(&noScale);
	fixed->Update();
	owner.projection = Front::SProjectedPoint{120, 80, 0.25f, 3.0f};
	fixed->Update();
	EXPECT_EQ(fixed->Current().pos, (Front::SPair{120, 80}));
	EXPECT_FLOAT_EQ(fixed->Current().scale.x, 1.0f);
}

TEST(ScreenElementMorph, DoMorphWaitsAndDestructionReleasesTheScript)
{
	CFakeOwner owner;
	Script::CScript script;
	Script::CStruct morph;
	morph.AddPair("pos"_crc, 100, 0);
	morph.AddFloat("time"_crc, 1);

	// The wait ends once the morph is done.
	CScreenElement* e = owner.Make();
	EXPECT_TRUE(e->CallMemberFunction("DoMorph"_crc, &morph, &script));
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::Handler);
	script.UpdateWait();
	owner.clock.real = 500;
	e->Update();
	script.UpdateWait();
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::Handler);
	owner.clock.real = 1000;
	e->Update();
	script.UpdateWait();
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::None);

	// Destroyed half-way through its morph: the waiting script is let go instead of reading a dead element.
	EXPECT_TRUE(e->CallMemberFunction("DoMorph"_crc, &morph, &script));
	script.UpdateWait();
	owner.clock.real = 1500;
	e->Update();
	owner.DestroyElement(*e, false, false, nullptr);
	script.UpdateWait();
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::None);

	// A morph without time makes no one wait.
	CScreenElement* quick = owner.Make();
	Script::CStruct instant;
	instant.AddPair("pos"_crc, 1, 1);
	EXPECT_TRUE(quick->CallMemberFunction("DoMorph"_crc, &instant, &script));
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::None);
}

TEST(ScreenElementMorph, DestroyedByItsOwnDrawDuringAMorph)
{
	// An element kind whose draw hook destroys it (as an event raised while drawing may), in mid-morph.
	class CSelfDestroying final : public CScreenElement
	{
	public:
		using CScreenElement::CScreenElement;
		void Draw() override
		{
			if (IsMorphing())
				Owner().DestroyElement(*this, true, false, nullptr);
		}
	};
	CFakeOwner owner;
	CScreenElement* root = owner.Make();
	auto doomed = std::make_unique<CSelfDestroying>(owner);
	CScreenElement* raw = doomed.get();
	owner.elements.push_back(std::move(doomed));
	CScreenElement* child = owner.Make();
	CScreenElement* sibling = owner.Make();
	raw->SetParent(root);
	child->SetParent(raw);
	sibling->SetParent(root);
	Script::CStruct morph;
	morph.AddFloat("alpha"_crc, 0);
	morph.AddFloat("time"_crc, 1);
	raw->SetMorph(&morph);
	owner.clock.real = 100;
	root->Update();
	EXPECT_FALSE(owner.Owns(raw));
	EXPECT_FALSE(owner.Owns(child));
	EXPECT_TRUE(sibling->IsLocked()); // updated after it
}

} // namespace
} // namespace ScreenElementMorphTest
