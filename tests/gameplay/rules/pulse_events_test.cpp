// Pulse events: the fret queues' counters, the pulse colour shown for two steps and blended back, the tag that keeps
// an object on one fret's colour, and the dropping of entries whose objects have died.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "game/rules/pulse_events.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "lib_run_fixture.h"
#include "objects/model/object.h"

namespace PulseEventsTests
{

using Game::SColour4;
using ScriptTest::Name;

// Models as plain records: objects with a model answer with their colour; every change is logged.
class CFakeModels final : public Game::IPulseModels
{
public:
	struct SChange
	{
		const Obj::CObject* object;
		char kind; // 's' set, 'b' blend
		SColour4 colour;
		float time;
		bool operator==(const SChange&) const = default;
	};

	bool TakeModel(Obj::CObject& object, SColour4* colour) override
	{
		const auto found = colours.find(&object);
		if (found == colours.end())
			return false;
		modulated.push_back(&object);
		*colour = found->second;
		return true;
	}
	void SetColour(Obj::CObject& object, const SColour4& colour) override
	{
		changes.push_back({&object, 's', colour, 0.0f});
	}
	void BlendColour(Obj::CObject& object, const SColour4& colour, float time) override
	{
		changes.push_back({&object, 'b', colour, time});
	}

	std::map<const Obj::CObject*, SColour4> colours;
	std::vector<const Obj::CObject*> modulated;
	std::vector<SChange> changes;
};

constexpr SColour4 kGrey = {0.5f, 0.5f, 0.5f, 1.0f};
constexpr SColour4 kBright = {1.0f, 1.0f, 1.0f, 2.0f};

std::array<int, Game::kFretCount> Counters(const Game::CPulseEvents& pulses)
{
	std::array<int, Game::kFretCount> counters{};
	for (size_t fret = 0; fret < counters.size(); ++fret)
		counters[fret] = pulses.Queue(static_cast<int>(fret)).counter;
	return counters;
}

int32_t PulseTag(const Obj::CObject& object)
{
	int32_t value = -1;
	return object.GetIntegerTag(Game::kPulseTag, &value) ? value : -1;
}

struct SPulseWorld
{
	SPulseWorld() { models.colours[&button] = kGrey; }

	int Add(Obj::CObject& object, std::vector<uint32_t> events, float amount = 2.0f, float time = 0.25f)
	{
		return pulses.Add(object, events, amount, time);
	}

	CFakeModels models;
	Game::CPulseEvents pulses{models};
	Obj::CObject button;
};

// An armed fret shows the pulse colour (base x amount) for two steps, then blends back over `time` and is idle.
TEST(PulseEvents, ArmedFretPulsesForTwoStepsThenBlendsBack)
{
	SPulseWorld world;
	ASSERT_EQ(world.Add(world.button, {Name("hitnote_red")}), 1);
	EXPECT_EQ(world.models.modulated.size(), 1u) << "colour modulation switched on";
	world.pulses.ArmPulseEvent(1);

	struct SStep
	{
		int counterAfter;
		int tagAfter;
		size_t changesAfter;
	};
	const SStep steps[] = {{2, 1, 1}, {1, 1, 1}, {0, -1, 2}, {0, -1, 2}};
	for (size_t k = 0; k < std::size(steps); ++k)
	{
		world.pulses.Run();
		EXPECT_EQ(world.pulses.Queue(1).counter, steps[k].counterAfter) << "step " << k;
		EXPECT_EQ(PulseTag(world.button), steps[k].tagAfter) << "step " << k;
		EXPECT_EQ(world.models.changes.size(), steps[k].changesAfter) << "step " << k;
	}
	using SChange = CFakeModels::SChange;
	EXPECT_EQ(world.models.changes[0], (SChange{&world.button, 's', kBright, 0.0f}));
	EXPECT_EQ(world.models.changes[1], (SChange{&world.button, 'b', kGrey, 0.25f}));
	EXPECT_EQ(world.pulses.Queue(1).length, 1) << "the entry stays for the next hit";
}

// Arming changes only an idle fret; LaunchPulseEvent arms green alone; ResetPulseEvents clears everything.
TEST(PulseEvents, ArmingOnlyStartsAnIdleFret)
{
	SPulseWorld world;
	LibTest::CRunWorld scripts;
	scripts.AddRows(Game::CPulseEvents::Rows(), world.pulses);
	ASSERT_TRUE(scripts.Call("LaunchPulseEvent", "").result);
	EXPECT_EQ(Counters(world.pulses), (std::array<int, 5>{3, 0, 0, 0, 0}));
	for (const int expected : {2, 1})
	{
		world.pulses.Run();
		world.pulses.ArmPulseEvent(0);
		EXPECT_EQ(world.pulses.Queue(0).counter, expected) << "a running fret is not re-armed";
	}
	world.pulses.ArmPulseEvent(0);
	EXPECT_EQ(world.pulses.Queue(0).counter, 1);
	world.pulses.Run();
	world.pulses.ArmPulseEvent(0);
	EXPECT_EQ(world.pulses.Queue(0).counter, 3) << "idle again";

	world.Add(world.button, {Name("hitnote_green"), Name("hitnote_blue")});
	world.pulses.ArmPulseEvent(4);
	ASSERT_TRUE(scripts.Call("ResetPulseEvents", "").result);
	EXPECT_EQ(Counters(world.pulses), (std::array<int, 5>{0, 0, 0, 0, 0}));
	for (int fret = 0; fret < 5; ++fret)
		EXPECT_EQ(world.pulses.Queue(fret).length, 0);
}

// An object pulsing for one fret keeps that fret's colour when another fires, and only its own fret fades it.
TEST(PulseEvents, AnObjectPulsingForOneFretKeepsThatFretsColour)
{
	SPulseWorld world;
	world.Add(world.button, {Name("hitnote_green"), Name("hitnote_yellow")});
	world.pulses.ArmPulseEvent(0);
	world.pulses.Run(); // green shows
	world.pulses.ArmPulseEvent(2);
	world.pulses.Run(); // yellow armed: the object carries green's tag
	EXPECT_EQ(PulseTag(world.button), 0);
	EXPECT_EQ(world.models.changes.size(), 1u);
	world.pulses.Run(); // green fades
	world.pulses.Run();
	world.pulses.Run(); // yellow's step 1: not its tag, no blend
	ASSERT_EQ(world.models.changes.size(), 2u);
	EXPECT_EQ(world.models.changes[1].kind, 'b');
	EXPECT_EQ(PulseTag(world.button), -1);
}

// An entry whose object died goes at its fret's next step in the states 0, 1 and 3 (the last entry takes its
// place), but not in state 2.
TEST(PulseEvents, DeadObjectsLeaveTheQueueExceptInTheSecondState)
{
	struct SCase
	{
		int stepsBefore; // steps of an armed fret before the object dies
		int lengthAfter;
	};
	const SCase cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 1}};
	for (const SCase& c : cases)
	{
		SPulseWorld world;
		auto doomed = std::make_unique<Obj::CObject>();
		Obj::CObject survivor;
		world.models.colours[doomed.get()] = kGrey;
		world.models.colours[&survivor] = kGrey;
		world.Add(*doomed, {Name("hitnote_orange")});
		world.Add(survivor, {Name("hitnote_orange")});
		if (c.stepsBefore >= 0)
			world.pulses.ArmPulseEvent(4);
		for (int k = 0; k < c.stepsBefore; ++k)
			world.pulses.Run();
		const int state = world.pulses.Queue(4).counter;
		doomed.reset();
		world.pulses.Run();
		const Game::SPulseQueue& queue = world.pulses.Queue(4);
		EXPECT_EQ(queue.length, c.lengthAfter) << "state " << state;
		EXPECT_EQ(queue.entries[c.lengthAfter - 1].object.Get(), &survivor) << "state " << state;
	}
}

// Only fret colours queue; when nothing was added the object's tags are left alone, otherwise its pulse tag goes.
// A full queue takes no more, and an object without a model queues nothing.
TEST(PulseEvents, AddQueuesOnlyFretColoursUpToTheQueueLength)
{
	SPulseWorld world;
	world.button.SetIntegerTag(Game::kPulseTag, 3);
	EXPECT_EQ(world.Add(world.button, {Name("hitnote_purple")}), 0);
	EXPECT_EQ(PulseTag(world.button), 3);
	EXPECT_EQ(world.Add(world.button, {Name("hitnote_purple"), Name("hitnote_blue")}), 1);
	EXPECT_EQ(PulseTag(world.button), -1);
	EXPECT_EQ(world.pulses.Queue(3).length, 1);

	for (int k = 1; k < Game::kPulseQueueLength; ++k)
		world.Add(world.button, {Name("hitnote_blue")});
	EXPECT_EQ(world.Add(world.button, {Name("hitnote_blue")}), 0);
	EXPECT_EQ(world.pulses.Queue(3).length, Game::kPulseQueueLength);

	Obj::CObject bare;
	EXPECT_EQ(world.Add(bare, {Name("hitnote_blue")}), 0);

	// The script form takes the calling script's object; without one nothing happens.
	LibTest::CRunWorld scripts;
	Script::CScript script;
	script.SetObject(&world.button);
	const auto params = scripts.Params("events = [hitnote_green hitnote_red] amount = 1.5 time = 0.1");
	EXPECT_TRUE(world.pulses.ScriptAddPulseEvent(params.get(), &script));
	EXPECT_EQ(world.pulses.Queue(0).length, 1);
	EXPECT_EQ(world.pulses.Queue(1).entries[0].pulse, (SColour4{0.75f, 0.75f, 0.75f, 1.5f}));
	EXPECT_TRUE(world.pulses.ScriptAddPulseEvent(params.get(), nullptr));
	EXPECT_EQ(world.pulses.Queue(0).length, 1);
	script.SetObject(nullptr);
}

} // namespace PulseEventsTests
