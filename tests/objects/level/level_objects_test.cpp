// Level node objects: objects built from a small level's node array through the node-array parser, the choice of
// description and components by what each node holds, the profile merge, refusals and destruction by node name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../composite/composite_test_util.h"
#include "../nodes/node_test_util.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "level_test_util.h"
#include "log_capture.h"
#include "objects/level/level_geometry.h"
#include "objects/level/level_objects.h"

namespace LevelObjectsTests
{

using LevelTest::Joined;
using LevelTest::Name;

// One list for the whole process, because components are made by plain functions that cannot be
// handed a recorder. CLevelWorld empties it, so two worlds alive at once would disturb each other.
std::vector<std::string>& Made()
{
	static std::vector<std::string> made;
	return made;
}

// Maps a component type back to readable text. The lookup uses at(), which throws for a type not
// listed, so a newly registered type needs a row here too.
const std::map<uint32_t, std::string>& TypeNames()
{
	static const std::map<uint32_t, std::string> names = {
	    {Name("Part"), "Part"},
	    {Name("Model"), "Model"},
	    {Name("Skeleton"), "Skeleton"},
	    {Name("AnimTree"), "AnimTree"},
	    {Name("Sound"), "Sound"},
	    {Name("Stream"), "Stream"},
	    {Name("Ragdoll"), "Ragdoll"},
	    {Name("collision"), "collision"},
	    {Name("ProximTrigger"), "ProximTrigger"},
	    {Name("LightVolume"), "LightVolume"},
	    {Name("PositionMorph"), "PositionMorph"},
	};
	return names;
}

// Notes "<object>:<type>[=<detail>]" when initialised: a Part its "label", a Model its "Model", a proximity
// trigger its set and radius.
class CRecordingComponent final : public Obj::CBaseComponent
{
public:
	explicit CRecordingComponent(uint32_t type) : CBaseComponent(type) {}
	void Update() override {}
	// Runs once the component belongs to an object, since the note begins with the owner's name.
	// The notes follow the order of initialisation, and the tests compare that order as well as
	// the contents.
	void InitFromStructure(Script::CStruct* params) override
	{
		std::string text = CFakeName(GetObject()->GetId()) + ":" + TypeNames().at(GetType());
		const char* label = nullptr;
		uint32_t model = 0;
		uint32_t set = 0;
		float radius = 0.0f;
		if (GetType() == Name("Part") && params->GetString(Name("label"), &label))
			text += "=" + std::string(label);
		// A model may be a string or a checksum, and both end up as a checksum: "crate.skin" is
		// noted as the hex of its name. A Model component without a model value, as for "prop", is
		// noted with no detail.
		if (GetType() == Name("Model") && params->GetChecksumOrString(Name("Model"), &model))
			text += "=" + LevelTest::CFakeSector::Hex(model);
		uint32_t source = 0;
		if (GetType() == Name("Model") && params->GetChecksum(Name("clonefrom"), &source))
			text += ",clonefrom=" + CFakeName(source);
		// Both values must be present for the detail to appear. The radius is cut to three
		// characters, so 0.4 prints as "0.400000" and is noted as "0.4".
		if (GetType() == Name("ProximTrigger") && params->GetChecksum(0x7E91E86A, &set) &&
		    params->GetFloat(0xC2925144, &radius))
			text += "=" + LevelTest::CFakeSector::Hex(set) + "," + std::to_string(radius).substr(0, 3);
		Made().push_back(text);
	}

	// Turns an object's id back into its node name by trying each known one, since a checksum
	// cannot be reversed. An unlisted name comes out as hex and MadeFor would then find nothing
	// for it, so a new test node has to be added here.
	static std::string CFakeName(uint32_t id)
	{
		for (const char* name : {"crate", "lamp", "spark", "flex", "hinge", "prop", "ghost", "pot", "tree"})
		{
			if (Name(name) == id)
				return name;
		}
		return LevelTest::CFakeSector::Hex(id);
	}
};

// The manager takes a creation function that is not told which type to make. The type is therefore
// a template argument, giving one function for each type.
template <uint32_t Type> Obj::CBaseComponent* Make() { return new CRecordingComponent(Type); }

// Each description array holds one Part with a label of its own, so the Part's note tells which
// description a node was given. "flex", with its particle type and HasMotion, must end up with
// "moving flex". "hinge" lacks CreatedAtStart and must wait for a later command.
constexpr const char* kLevel = R"(
Particle_Composite_Structure = [ { component = Part label = "particle" } ]
Moving_Particle_Composite_Structure = [ { component = Part label = "moving" } ]
FlexParticle_Composite_Structure = [ { component = Part label = "flex" } ]
Moving_FlexParticle_Composite_Structure = [ { component = Part label = "moving flex" } ]
LevelLight_Composite_Structure = [ { component = Part label = "light" } ]
Constraint_Composite_Structure = [ { component = Part label = "constraint" } ]
#0x735A20BA = [ { component = Part label = "game" } ]
#0x51C7B9E6 = [ { component = Part label = "game alt" } ]
z_t_profiles = { pot = { Model = "pot.skin" ragdollName = r } }
z_t_NodeArray = [
  { name = crate class = GameObject CreatedAtStart Model = "crate.skin" #0x09794932 #0x81C98276 ProximTrigger }
  { name = lamp class = LevelLight CreatedAtStart }
  { name = spark class = ParticleObject CreatedAtStart }
  { name = flex class = ParticleObject CreatedAtStart ParticleType = FlexParticle HasMotion }
  { name = hinge class = Constraint }
  { name = prop class = LevelObject CreatedAtStart #0xCD190EAE #0x17F21AA9 }
  { name = pot class = GameObject CreatedAtStart Model = none Profile = { Model = "pot.skin" ragdollName = r } }
  { name = tree class = GameObject CreatedAtStart #0x09794932 Tree CollisionMode = none color = 3 }
]
)";

// A small level with its parser, manager and scenes, and one interface for each kind of level
// object. The real node classes run here, with recording components in place of the working ones.
class CLevelWorld
{
public:
	CLevelWorld()
	{
		// The same type is given twice, once as the key and once inside the creation function. If
		// they differ, the note shows another type than the one asked for.
		world.manager.RegisterComponent(Name("Part"), Make<Name("Part")>, nullptr, "Part");
		world.manager.RegisterComponent(Name("Model"), Make<Name("Model")>, nullptr, "Model");
		world.manager.RegisterComponent(Name("Skeleton"), Make<Name("Skeleton")>, nullptr, "Skeleton");
		world.manager.RegisterComponent(Name("AnimTree"), Make<Name("AnimTree")>, nullptr, "AnimTree");
		world.manager.RegisterComponent(Name("Sound"), Make<Name("Sound")>, nullptr, "Sound");
		world.manager.RegisterComponent(Name("Stream"), Make<Name("Stream")>, nullptr, "Stream");
		world.manager.RegisterComponent(Name("Ragdoll"), Make<Name("Ragdoll")>, nullptr, "Ragdoll");
		world.manager.RegisterComponent(Name("ProximTrigger"), Make<Name("ProximTrigger")>, nullptr, "ProximTrigger");
		world.manager.RegisterComponent(Name("LightVolume"), Make<Name("LightVolume")>, nullptr, "LightVolume");
		world.manager.RegisterComponent(Name("PositionMorph"), Make<Name("PositionMorph")>, nullptr, "PositionMorph");
		// "collision" is left without a class: a node that asks for it makes no object.
		world.manager.RegisterComponent(Name("collision"), nullptr, nullptr, "collision");
		// Room for all interfaces at once, so that their addresses stay fixed while the vector
		// fills.
		interfaces.reserve(std::size(kKinds));
		for (const auto& [name, kind] : kKinds)
			interfaces.emplace_back(kind, &scenes, &world.manager);
		// The parser is given pointers into the vector, so this loop starts only when the vector
		// has reached its final size.
		for (size_t i = 0; i < std::size(kKinds); ++i)
			nodes.parser.RegisterInterface(Name(kKinds[i].first), &interfaces[i]);
		// Notes left by an earlier test in the same process would otherwise show up in this one.
		Made().clear();
	}

	// The objects of the manager by name, with their type.
	Obj::CObject* Find(const char* name) const { return world.manager.GetObjectByID(Name(name)); }

	// Pairs the class word written in a node with the kind of object to build. Level geometry and
	// occluders are absent because they make no composite objects.
	static constexpr std::pair<const char*, Obj::CLevelObjectNodeInterface::EKind> kKinds[] = {
	    {"GameObject", Obj::CLevelObjectNodeInterface::EKind::GameObject},
	    {"LevelObject", Obj::CLevelObjectNodeInterface::EKind::LevelObject},
	    {"Constraint", Obj::CLevelObjectNodeInterface::EKind::Constraint},
	    {"ParticleObject", Obj::CLevelObjectNodeInterface::EKind::ParticleObject},
	    {"LevelLight", Obj::CLevelObjectNodeInterface::EKind::LevelLight},
	};

	NodeTest::CNodeWorld nodes;
	CompositeTest::CCompositeWorld world;
	LevelTest::CFakeScenes scenes;
	// Declared after the scenes and the manager that the interfaces point to, and so destroyed
	// before them.
	std::vector<Obj::CLevelObjectNodeInterface> interfaces;
};

// Returns the notes of one object in the order they were made. The colon is part of the prefix, so
// a name that merely begins like another does not match.
std::vector<std::string> MadeFor(const char* name)
{
	std::vector<std::string> seen;
	const std::string prefix = std::string(name) + ":";
	for (const std::string& made : Made())
	{
		// With a start position of 0, rfind compares at the beginning only and does not search the
		// rest of the text.
		if (made.rfind(prefix, 0) == 0)
			seen.push_back(made.substr(prefix.size()));
	}
	return seen;
}

TEST(LevelObjects, ParsingASmallLevelBuildsItsObjects)
{
	CLevelWorld level;
	// Active at first, so that finding it inactive later proves that parsing switched it off.
	level.scenes.AddScene("a").AddSector("prop").active = true;
	level.nodes.LoadCompiled(kLevel);
	// SetObjectColor is looked up by name in the process-wide function registry.
	static std::vector<std::string> colors;
	// Static, because the function below captures nothing and stays in the process-wide registry
	// after this test has ended. Emptied here in case the test is run again.
	colors.clear();
	const Script::SFunctionRow colorRow[] = {{"SetObjectColor", [](Script::CStruct* params, Script::CScript*)
	                                          {
		                                          uint32_t name = 0;
		                                          int32_t color = 0;
		                                          params->GetChecksum(Name("name"), &name);
		                                          params->GetInteger(Name("color"), &color);
		                                          colors.push_back(CRecordingComponent::CFakeName(name) + "=" +
		                                                           std::to_string(color));
		                                          return true;
	                                          }}};
	Script::CFunctionRegistry& registry = Script::FunctionRegistry();
	// The registry outlives the test, so a repeated run finds the function already there and must
	// not add it twice.
	if (!registry.Functions().FindIndex(Name("SetObjectColor")))
	{
		ASSERT_TRUE(registry.AddScriptFunctions(colorRow));
	}
	// The symbol table belongs to this world alone. It needs the entry on each run, pointing at
	// the function's place in the registry.
	level.nodes.table.AddScriptFunction(Name("SetObjectColor"),
	                                    *registry.Functions().FindIndex(Name("SetObjectColor")));
	// Queueing builds nothing yet. The work is done by ProcessPending, which is called until it
	// reports that nothing is left.
	ASSERT_TRUE(level.nodes.parser.QueueArray(Script::GetArray("z_t_NodeArray"), 0, 0));
	while (!level.nodes.parser.ProcessPending())
	{
	}

	struct SCase
	{
		const char* node;
		bool made;
		// Components in order: those of the description first, then those added for what the node
		// holds.
		std::string components;
	};
	// Models are noted as checksums, so the expected text is built from the same strings as in the
	// script.
	const std::string crateModel = LevelTest::CFakeSector::Hex(Name("crate.skin"));
	const std::string potModel = LevelTest::CFakeSector::Hex(Name("pot.skin"));
	const SCase cases[] = {
	    {"crate", true,
	     "Part=game Skeleton Model=" + crateModel +
	         " Stream Sound ProximTrigger=" + LevelTest::CFakeSector::Hex(Name("GameObj")) + ",0.4"},
	    {"lamp", true, "Part=light"},
	    {"spark", true, "Part=particle"},
	    {"flex", true, "Part=moving flex"},
	    {"hinge", false, ""}, // not created at start
	    {"prop", true, "Part=game alt PositionMorph LightVolume Model"},
	    {"pot", true, "Part=game Ragdoll Model=" + potModel},
	    {"tree", true, "Part=game AnimTree"},
	};
	// "pot" has a model of none, and its profile supplies both "pot.skin" and the ragdoll, so
	// components are chosen from the merged values. "tree" exists only because a CollisionMode of
	// none asks for no collision component; that type has no class here and would stop the object.
	// Its Tree word gives it an AnimTree where "crate" gets a Skeleton.
	for (const SCase& c : cases)
	{
		EXPECT_EQ(level.Find(c.node) != nullptr, c.made) << c.node;
		EXPECT_EQ(Joined(MadeFor(c.node)), c.components) << c.node;
	}
	const Obj::CObject* lamp = level.Find("lamp");
	ASSERT_NE(lamp, nullptr);
	EXPECT_EQ(lamp->GetType(), Name("LevelLight"));
	// The flag separates level objects from game objects: "lamp" and "prop" carry it and "crate"
	// does not.
	EXPECT_NE(lamp->GetFlags() & Obj::kFlagLevelObject, 0u);
	// The lamp's light is made on the render side under the lamp's name, switched on as created at start.
	auto saw = [&level](const std::string& event)
	{ return std::find(level.scenes.events.begin(), level.scenes.events.end(), event) != level.scenes.events.end(); };
	const std::string lampLight = "light " + LevelTest::CFakeSector::Hex(Name("lamp"));
	EXPECT_TRUE(saw(lampLight + " on"));
	ASSERT_NE(level.Find("prop"), nullptr);
	EXPECT_NE(level.Find("prop")->GetFlags() & Obj::kFlagLevelObject, 0u);
	EXPECT_EQ(level.Find("crate")->GetFlags() & Obj::kFlagLevelObject, 0u);
	// The level object's own sector was switched off while its node was parsed.
	EXPECT_FALSE(level.scenes.scenes[0]->Find("prop")->active);
	// Only "tree" has a color, so the script function must have been called once, with that node's
	// name and value.
	EXPECT_EQ(Joined(colors), "tree=3");

	// A later node command creates the constraint; destroying a node kills the objects of its name.
	Script::CStruct* hinge = nullptr;
	Script::CStruct* lampNode = nullptr;
	// Node commands take the node's own structure, so both are looked up by name rather than by a
	// fixed place in the array.
	for (uint32_t i = 0; i < Script::GetArray("z_t_NodeArray")->GetSize(); ++i)
	{
		Script::CStruct* node = Script::GetArray("z_t_NodeArray")->GetStructure(i);
		if (NodeTest::NodeName(node) == Name("hinge"))
			hinge = node;
		if (NodeTest::NodeName(node) == Name("lamp"))
			lampNode = node;
	}
	ASSERT_NE(hinge, nullptr);
	// A direct command builds the object although the node lacks CreatedAtStart; that word only
	// matters while the array is parsed.
	EXPECT_TRUE(level.nodes.parser.CreateNode(hinge));
	EXPECT_EQ(Joined(MadeFor("hinge")), "Part=constraint");
	EXPECT_TRUE(level.nodes.parser.DestroyNode(hinge, Name("hinge"), 0));
	// The object can no longer be found by name straight after Destroy, with no flush of dead
	// objects in between.
	EXPECT_EQ(level.Find("hinge"), nullptr);
	EXPECT_FALSE(level.nodes.parser.DestroyNode(hinge, Name("hinge"), 0)) << "none is left";
	EXPECT_FALSE(saw("light killed " + LevelTest::CFakeSector::Hex(Name("hinge")))) << "only lights kill lights";
	ASSERT_NE(lampNode, nullptr);
	// Destroying a light has two parts: the object goes, and the render-side light made under the
	// same name is killed with it.
	EXPECT_TRUE(level.nodes.parser.DestroyNode(lampNode, Name("lamp"), 0));
	EXPECT_TRUE(saw("light killed " + LevelTest::CFakeSector::Hex(Name("lamp"))));
}

// A light volume whose model the global substitutes list names gets the model "dummy" cloned from the entry's
// object; an entry without a source substitutes nothing, and objects that are no light volumes keep their model. The
// node array's own node is left as it was.
TEST(LevelObjects, ALightVolumesModelIsSubstitutedFromTheGlobalList)
{
	CLevelWorld level;
	// In the list, "lone.skin" has no clonesrc and "spot.skin" names crate. "lamp" therefore
	// trades spot.skin for "dummy" cloned from crate, and "prop" keeps lone.skin. "pot" uses
	// spot.skin too but is no light volume, so the list does not apply to it. The matching entry
	// comes second, so the search must go past the first.
	level.nodes.LoadCompiled("#0x735A20BA = [ { component = Part label = \"game\" } ]\n"
	                         "#0x1073F665 = [ { model = \"lone.skin\" } { model = \"spot.skin\" clonesrc = crate } ]\n"
	                         "beams = [\n"
	                         "  { name = lamp class = GameObject #0x17F21AA9 #0xC0BB7D97 Model = \"spot.skin\" }\n"
	                         "  { name = prop class = GameObject #0x17F21AA9 #0xC0BB7D97 Model = \"lone.skin\" }\n"
	                         "  { name = pot class = GameObject Model = \"spot.skin\" }\n"
	                         "]\n");
	const Script::CArray* nodes = Script::GetArray("beams");
	ASSERT_NE(nodes, nullptr);
	const auto hex = [](const char* text) { return LevelTest::CFakeSector::Hex(Name(text)); };
	// The rows must stay in the order of the nodes in "beams", because one index is used for both.
	const struct
	{
		const char* name;
		std::string components;
	} cases[] = {
	    {"lamp", "Part=game LightVolume Model=" + hex("dummy") + ",clonefrom=crate"},
	    {"prop", "Part=game LightVolume Model=" + hex("lone.skin")},
	    {"pot", "Part=game Model=" + hex("spot.skin")},
	};
	for (uint32_t i = 0; i < std::size(cases); ++i)
	{
		SCOPED_TRACE(cases[i].name);
		Script::CStruct* node = nodes->GetStructure(i);
		EXPECT_TRUE(level.nodes.parser.CreateNode(node));
		EXPECT_EQ(Joined(MadeFor(cases[i].name)), cases[i].components);
		// Reading the node again shows that the substitution was made on other data: it must still
		// hold its model as a string, not "dummy". Row 1 is "prop", the one with lone.skin.
		const char* model = nullptr;
		EXPECT_TRUE(node->GetString(Name("Model"), &model));
		EXPECT_EQ(std::string(model != nullptr ? model : ""), i == 1 ? "lone.skin" : "spot.skin");
	}
}

TEST(LevelObjects, RefusedObjectsLeaveNothingBehind)
{
	CLevelWorld level;
	// "ghost" asks for collision, a type known to the manager but without a class. "spark" needs
	// the particle description, which this script leaves out. One fails while components are
	// added, the other for want of a description.
	level.nodes.LoadCompiled("LevelLight_Composite_Structure = [ { component = Part label = \"light\" } ]\n"
	                         "#0x735A20BA = [ { component = Part label = \"game\" } ]\n"
	                         "refused = [\n"
	                         "  { name = ghost class = GameObject CollisionMode = solid }\n"
	                         "  { name = spark class = ParticleObject }\n"
	                         "]\n");
	const Script::CArray* nodes = Script::GetArray("refused");
	ASSERT_NE(nodes, nullptr);
	struct SCase
	{
		const char* title;
		uint32_t index;
		const char* log;
	};
	const SCase cases[] = {
	    {"a component type without a class", 0, "one of its components could not be made"},
	    {"a missing description array", 1, "its description array"},
	};
	for (const SCase& c : cases)
	{
		LogTest::CLogCapture log;
		Made().clear();
		Script::CStruct* node = nodes->GetStructure(c.index);
		EXPECT_FALSE(level.nodes.parser.CreateNode(node)) << c.title;
		EXPECT_TRUE(log.Contains(c.log)) << c.title;
		// An object given up halfway may only be marked dead, so the dead are flushed before
		// counting what is left.
		level.world.manager.FlushDeadObjects();
		int left = 0;
		// The callback is a plain function, so the counter reaches it through the user pointer.
		level.world.manager.ForEachObject([](Obj::CObject*, void* user) { ++*static_cast<int*>(user); }, &left);
		EXPECT_EQ(left, 0) << c.title;
	}

	// Without a manager the builders refuse with a message.
	LogTest::CLogCapture log;
	Script::CStruct node;
	// Called without a manager, the builder must return null and say why, before the empty node
	// matters.
	EXPECT_EQ(Obj::CreateLevelLightObject(&node), nullptr);
	EXPECT_TRUE(log.Contains("there is no composite-object manager"));
}

// The node is laid over its profile: a value in the node wins, and the profile fills the gaps. The
// one exception is a "Model" of none, which counts as a gap if the profile has a model.
TEST(LevelObjects, TheProfileMergeKeepsTheNodesValues)
{
	struct SCase
	{
		const char* title;
		const char* nodeModel;    // null: none given
		const char* profileModel; // null: no profile
		const char* want;         // null: no "Model"
	};
	const SCase cases[] = {
	    {"the node's model wins", "own.skin", "profile.skin", "own.skin"},
	    {"a model of none takes the profile's", "none", "profile.skin", "profile.skin"},
	    {"none without a profile stays", "none", nullptr, "none"},
	    {"the profile fills a missing model", nullptr, "profile.skin", "profile.skin"},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct node;
		node.AddChecksum(Name("name"), Name("pot"));
		// A second value present on both sides, 5 here and 9 in the profile. The result must be 5
		// in each row, even where the model comes from the profile.
		node.AddInteger(Name("hp"), 5);
		if (c.nodeModel != nullptr)
		{
			// In scripts none is a bare word, so it is stored as a checksum, while a model's file
			// name is stored as a string.
			if (std::string(c.nodeModel) == "none")
				node.AddChecksum(Name("Model"), Name("none"));
			else
				node.AddString(Name("Model"), c.nodeModel);
		}
		if (c.profileModel != nullptr)
		{
			Script::CStruct profile;
			profile.AddString(Name("Model"), c.profileModel);
			profile.AddInteger(Name("hp"), 9);
			node.AddStructure(Name("Profile"), &profile);
		}
		// The merge hands over a new structure that the caller must free, hence the unique_ptr.
		std::unique_ptr<Script::CStruct> merged(Obj::MergeNodeOverProfile(&node));
		uint32_t model = 0;
		// Reads both forms of a model as a checksum, so none and a file name can be compared in
		// the same way.
		EXPECT_EQ(merged->GetChecksumOrString(Name("Model"), &model), c.want != nullptr) << c.title;
		if (c.want != nullptr)
		{
			EXPECT_EQ(model, Name(c.want)) << c.title;
		}
		int32_t hp = 0;
		EXPECT_TRUE(merged->GetInteger(Name("hp"), &hp)) << c.title;
		EXPECT_EQ(hp, 5) << c.title;
	}
}

TEST(LevelObjects, TheLevelClassesAreRegisteredByName)
{
	NodeAr::CNodeArrayParser parser;
	// Neither scenes nor a manager is given: registering only claims the class names, and what is
	// absent matters when a node is used. The parser is declared first because the interfaces take
	// themselves out of it when they go.
	Obj::CLevelNodeInterfaces interfaces({});
	interfaces.Register(parser);
	for (const char* name :
	     {"GameObject", "LevelObject", "Constraint", "ParticleObject", "LevelLight", "LevelGeometry", "Occluder"})
		EXPECT_NE(parser.FindInterface(Name(name)), nullptr) << name;
	for (const char* name : {"ProximNode", "EmitterObject", "Waypoint", "Restart"})
		EXPECT_EQ(parser.FindInterface(Name(name)), nullptr) << name << " belongs to another subsystem";
}

// Each program part's interfaces reach its own scenes; interfaces without scenes reach none, and interfaces that go
// are taken out of the parser, so it never calls one that is gone.
TEST(LevelObjects, EachRegistrationReachesItsOwnScenes)
{
	NodeAr::CNodeArrayParser parser;
	LevelTest::CFakeScenes first;
	LevelTest::CFakeScenes second;
	Script::CStruct node;
	// False can mean that no interface is registered or that the registered one refuses. The test
	// therefore also asks FindInterface directly where the difference matters.
	const auto destroyWall = [&]
	{
		NodeAr::CNodeInterface* occluder = parser.FindInterface(Name("Occluder"));
		return occluder != nullptr && occluder->Destroy(&node, Name("wall"), 0);
	};

	{
		// The inner block ends the life of these interfaces while the parser lives on, which is
		// what the check after it needs.
		Obj::CLevelNodeInterfaces interfaces({.scenes = &first});
		interfaces.Register(parser);
		EXPECT_TRUE(destroyWall());
	}
	EXPECT_EQ(parser.FindInterface(Name("Occluder")), nullptr);
	Obj::CLevelNodeInterfaces later({.scenes = &second});
	later.Register(parser);
	EXPECT_TRUE(destroyWall());
	// One occluder destroyed leaves one event, so each list shows that its own scenes were reached
	// once and not by the other registration.
	EXPECT_EQ(first.events.size(), 1u);
	EXPECT_EQ(second.events.size(), 1u);

	LogTest::CLogCapture log;
	// The interfaces registered before are still alive here. The newest registration takes the
	// name over, so the call is refused and the second scenes get no further event.
	Obj::CLevelNodeInterfaces none({});
	none.Register(parser);
	EXPECT_FALSE(destroyWall());
	EXPECT_EQ(first.events.size() + second.events.size(), 2u);
}

} // namespace LevelObjectsTests
