// The small components through their object's update: lifetimes on the game clock, waiting on another object, the
// hover's sine, the display-matrix copies, the pad-driven matrix manipulation and the dropped movable contact.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "component_world.h"
#include "core/random.h"
#include "objects/components/small_components.h"

namespace SmallComponentsTests
{

using ComponentWorld::CWorld;
using ComponentWorld::ExpectAt;
using ComponentWorld::Name;

// Each row runs in a world of its own, so no clock time or object carries over. The lifetime's end
// belongs to it: with 2.5 s the object lives at 2499 ms and is dead at 2500. The negative lifetime
// is over at the first update, at 0 ms.
TEST(WaitAndDie, KillsAfterItsLifetime)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		std::vector<std::pair<uint32_t, bool>> steps; // game time (ms after creation), dead after the update
	};
	const Case cases[] = {
	    {"lifetime 2.5 s",
	     [](Script::CStruct& p) { p.AddFloat(Name("lifetime"), 2.5f); },
	     {{1000, false}, {2499, false}, {2500, true}}},
	    {"min and max 1: exactly one second",
	     [](Script::CStruct& p)
	     {
		     // Equal bounds leave one possible lifetime, so the outcome is exact although a range
		     // was asked for.
		     p.AddFloat(Name("min_lifetime"), 1.0f);
		     p.AddFloat(Name("max_lifetime"), 1.0f);
	     },
	     {{999, false}, {1000, true}}},
	    {"a negative lifetime is none", [](Script::CStruct& p) { p.AddFloat(Name("lifetime"), -1.0f); }, {{0, true}}},
	    {"disabled: never",
	     [](Script::CStruct& p)
	     {
		     // Half a second would be over long before the 5000 ms step, so that step tells a
		     // disabled countdown from one that is still running. At 400 ms both would look alike.
		     p.AddFloat(Name("lifetime"), 0.5f);
		     p.AddChecksum(Name("enabled"), Name("false"));
	     },
	     {{400, false}, {5000, false}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		Script::CStruct params;
		c.params(params);
		// Read before the object is made, so the step times count from its creation.
		const uint32_t start = world.clock.nowMs;
		Obj::CCompositeObject* object = world.Make({Obj::kWaitAndDieComponentType}, &params);
		ASSERT_NE(object, nullptr);
		for (const auto& [ms, dead] : c.steps)
		{
			// Steps are offsets from the start, not from each other: 2499 and then 2500 are 1 ms
			// apart. The same object lives through a row, so the times must rise.
			world.clock.nowMs = start + ms;
			object->Update();
			EXPECT_EQ(object->IsDead(), dead) << "at " << ms << " ms";
		}
	}
}

TEST(WaitAndDie, DisablingPausesTheCountdownAndWaitObjectsAreWatched)
{
	CWorld world;
	Script::CStruct params;
	params.AddFloat(Name("lifetime"), 1.0f);
	Obj::CCompositeObject* object = world.Make({Obj::kWaitAndDieComponentType}, &params);
	auto* die = CWorld::Get<Obj::CWaitAndDieComponent>(object, Obj::kWaitAndDieComponentType);
	ASSERT_NE(die, nullptr);
	world.clock.nowMs += 400;
	// 400 of the 1000 ms are used up at this update, which leaves the 600 read next.
	object->Update();
	EXPECT_EQ(die->GetRemaining(), 600u);
	EXPECT_TRUE(object->CallMemberFunction(Name("WaitAndDie_Disable"), nullptr, nullptr));
	// Far longer than the 600 ms left, so the object would be dead below if disabled time counted.
	world.clock.nowMs += 5000;
	object->Update();
	EXPECT_FALSE(object->IsDead());
	EXPECT_TRUE(object->CallMemberFunction(Name("WaitAndDie_Enable"), nullptr, nullptr));
	world.clock.nowMs += 599;
	object->Update();
	EXPECT_FALSE(object->IsDead()) << "the remaining 600 ms count from the enabling";
	world.clock.nowMs += 1;
	object->Update();
	EXPECT_TRUE(object->IsDead());

	// The watched object is made before the waiter, so it is there at the waiter's first update.
	// The waiter gets no lifetime, only the name to wait on.
	Obj::CCompositeObject* watched = world.MakeNamed("band", {});
	Script::CStruct waits;
	waits.AddChecksum(Name("wait_obj"), Name("band"));
	Obj::CCompositeObject* waiter = world.Make({Obj::kWaitAndDieComponentType}, &waits);
	waiter->Update();
	EXPECT_FALSE(waiter->IsDead());
	watched->Kill();
	// The flush takes the killed object out of the manager; the waiter is updated only after that.
	world.manager.FlushDeadObjects();
	waiter->Update();
	EXPECT_TRUE(waiter->IsDead());
}

TEST(Hover, BobsOnASineAndReturns)
{
	CWorld world;
	Obj::CCompositeObject* object = world.Make({Obj::kHoverComponentType});
	auto* hover = CWorld::Get<Obj::CHoverComponent>(object, Obj::kHoverComponentType);
	ASSERT_NE(hover, nullptr);
	object->SetPos(Mth::Vector(0.0f, 3.0f, 0.0f, 1.0f));
	// A fixed seed makes the drawn periods repeatable. The twenty calls sample the draw, and the
	// bounds must hold for each.
	Mth::SetRandomSeed(7);
	for (int i = 0; i < 20; ++i)
	{
		Script::CStruct params;
		params.AddFloat(Name("freq"), 2.0f);
		hover->Hover(&params);
		EXPECT_GE(hover->GetPeriod(), 450u);
		EXPECT_LE(hover->GetPeriod(), 1449u);
	}
	Script::CStruct fast;
	// At so high a frequency a period in whole milliseconds could come out as 0, and a remainder
	// by 0, as in the phase below, is undefined.
	fast.AddFloat(Name("freq"), 5000.0f);
	hover->Hover(&fast);
	EXPECT_GE(hover->GetPeriod(), 1u) << "never a period of 0";

	Script::CStruct params;
	params.AddFloat(Name("amp"), 0.5f);
	hover->Hover(&params);
	// Read back because the period has a random part; the times and expected heights below are
	// derived from it.
	const uint32_t period = hover->GetPeriod();
	// A quarter period is the peak, y about 3.5. Just past the half, y is slightly under 3. One
	// and three quarter periods wrap to the trough, about 2.5.
	for (const uint32_t t : {period / 4, period / 2 + 1, period + period * 3 / 4})
	{
		// The clock is set, not advanced: the phase is the game time modulo the period, whatever
		// the time when the hover began.
		world.clock.nowMs = t;
		object->Update();
		const float expected = 0.5f * std::sin(static_cast<float>(t % period) * 6.2831855f / period);
		EXPECT_NEAR(object->GetPos().y, 3.0f + expected, 1e-5f) << "at " << t;
	}
	Script::CStruct off;
	off.AddChecksum(0, Name("off"));
	hover->Hover(&off);
	// The object is back at its rest height as soon as the call returns, before another update.
	EXPECT_FLOAT_EQ(object->GetPos().y, 3.0f);
	world.clock.nowMs += 100;
	object->Update();
	EXPECT_FLOAT_EQ(object->GetPos().y, 3.0f) << "inactive";
}

TEST(DisplayMatrixComponents, CopyTheirMatrixEveryUpdate)
{
	CWorld world;
	Mth::Matrix turned;
	Mth::CreateRotateYMatrix(turned, 0.5f);
	Obj::CCompositeObject* copier = world.Make({Obj::kSetDisplayMatrixComponentType});
	copier->SetMatrix(turned);
	copier->Update();
	EXPECT_EQ(copier->GetDisplayMatrix(), turned);

	Obj::CCompositeObject* cut = world.Make({Obj::kCutsceneUpdateComponentType});
	auto* update = CWorld::Get<Obj::CCutsceneUpdateComponent>(cut, Obj::kCutsceneUpdateComponentType);
	ASSERT_NE(update, nullptr);
	// The matrix goes to the component here, not to the object as with the copier above.
	update->SetMatrix(turned);
	cut->Suspend(true);
	EXPECT_FALSE(update->IsSuspended()) << "suspending the object leaves it running";
	cut->Update();
	EXPECT_EQ(cut->GetDisplayMatrix(), turned);
}

// An input component of the test: its pad values are what the test sets.
class CFakeInput final : public Obj::CBaseComponent, public Obj::IManipulationPad
{
public:
	// Takes the type of the input component, so an object made with that type holds this one.
	CFakeInput() : CBaseComponent(Obj::kInputComponentType) {}
	void InitFromStructure(Script::CStruct*) override {}
	void Update() override {}
	Obj::SManipulationPad ReadManipulationPad() override { return pad; }
	// The press stays set until its reader clears it; otherwise the next update would toggle the
	// mode again.
	void ClearTogglePress() override { pad.togglePressed = false; }

	Obj::SManipulationPad pad;
};

TEST(MatrixManipulation, MovesAndTurnsWithThePad)
{
	CWorld world({}, false);
	world.manager.RegisterComponent(
	    Obj::kInputComponentType, [] { return static_cast<Obj::CBaseComponent*>(new CFakeInput); }, nullptr, "Input");
	world.manager.RegisterComponent(Obj::kMatrixManipulationComponentType, &Obj::CMatrixManipulationComponent::Create,
	                                nullptr, "MatrixManipulation");
	Obj::CCompositeObject* object = world.Make({Obj::kInputComponentType, Obj::kMatrixManipulationComponentType});
	auto* input = CWorld::Get<CFakeInput>(object, Obj::kInputComponentType);
	auto* tool = CWorld::Get<Obj::CMatrixManipulationComponent>(object, Obj::kMatrixManipulationComponentType);
	ASSERT_NE(input, nullptr);
	ASSERT_NE(tool, nullptr);
	EXPECT_EQ(tool->GetMode(), Obj::CMatrixManipulationComponent::kMove);
	// Move mode, no pressure: speed 2; dt 0.5; a4 = -1 moves forward by 1.
	input->pad.a4 = -1.0f;
	object->Update();
	ExpectAt(object->GetPos(), Mth::Vector(0, 0, 1), "forward");
	// Full pressure q1: speed 12.
	input->pad.a4 = 0.0f;
	input->pad.a5 = -1.0f;
	input->pad.q1 = 255.0f;
	// 12 for 0.5 s adds 6 along X. Z stays at 1 because a4 is back at 0.
	object->Update();
	ExpectAt(object->GetPos(), Mth::Vector(6, 0, 1), "right");
	// The toggle turns: speed 1.5 + 3 = 4.5 rad/s; a5 = -1 turns about Y by +2.25 rad.
	input->pad.togglePressed = true;
	// The pressure and a5 are still set, so the update that takes the press also turns by 4.5 *
	// 0.5 = 2.25 rad.
	object->Update();
	EXPECT_EQ(tool->GetMode(), Obj::CMatrixManipulationComponent::kTurn);
	EXPECT_FALSE(input->pad.togglePressed) << "the press was taken";
	ExpectAt(object->GetPos(), Mth::Vector(6, 0, 1), "turning does not move");
	ExpectAt(object->GetMatrix()[Mth::AT], Mth::Vector(std::sin(2.25f), 0, std::cos(2.25f)), "turned about Y");
}

TEST(MovableContact, DropsItsContactOnTeleport)
{
	CWorld world;
	Obj::CCompositeObject* riser = world.MakeNamed("riser", {});
	Obj::CCompositeObject* object = world.Make({Obj::kMovableContactComponentType});
	auto* contact = CWorld::Get<Obj::CMovableContactComponent>(object, Obj::kMovableContactComponentType);
	ASSERT_NE(contact, nullptr);
	object->Update();
	EXPECT_TRUE(contact->IsSuspended()) << "nothing to do each frame";
	contact->SetContact(riser);
	world.clock.nowMs = 4321;
	// The component is suspended by now, so the drop cannot depend on its update. The contact
	// moves to the last contact, stamped with the game time.
	object->Teleport();
	EXPECT_EQ(contact->GetContact(), nullptr);
	EXPECT_EQ(contact->GetLastContact(), riser);
	EXPECT_EQ(contact->GetDropStamp(), 4321u);
	contact->SetContact(riser);
	// No flush follows: the kill alone must clear the contact.
	riser->Kill();
	EXPECT_EQ(contact->GetContact(), nullptr) << "a contact that dies is let go";
}

} // namespace SmallComponentsTests
