// Animation trees: the factory and its refusals, parameter look-ups, the blend functions and the active-value reader,
// the poses of the blend and switch nodes, and the timers' loop rules.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_inputs.h"
#include "anim/anim_node_factory.h"
#include "anim/anim_tree.h"
#include "anim_test_support.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/wait_state.h"
#include "skeleton_image.h"

namespace AnimTreeTests
{

using namespace AnimTestSupport;
using namespace Crc::literals;

// Builds animation trees from script structures written inline, runs them against a small test
// owner and compares bone 0's translation x, its weight and the queued jobs with values worked out
// by hand. Node makes a structure, Build passes it to the factory with the owner, and PoseOf
// updates the root, builds its pose and ends the job pass. Bone 0 moves linearly, so a phase or
// blend factor can be read straight off x. Nodes register with the owner by id and with its pads
// as listeners, so the owner is declared before the tree and outlives it. Commands reach nodes
// through CallMemberFunction, keyed by a checksum.
uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

// Counts its own computations, so a test can tell a value served from the per-frame cache from one
// computed afresh.
class CValue final : public Anm::CActiveValueSource
{
public:
	explicit CValue(uint32_t name) : m_name(name) {}
	uint32_t GetName() const override { return m_name; }
	float ComputeValue() override
	{
		++computed;
		return value;
	}
	float value = 0.0f;
	int computed = 0;

private:
	uint32_t m_name;
};

// Pad 0 for the input nodes: Send hands a reading to every listener still registered.
class CTestPads final : public Anm::IAnimPads
{
public:
	// Ties a listener's place in the list to the life of the registration: construction adds it,
	// destruction takes it out. A node that holds its registration therefore leaves the pads when
	// it is destroyed, without a call of its own.
	class CTestRegistration final : public CRegistration
	{
	public:
		CTestRegistration(CTestPads& pads, Anm::IPadListener& listener) : m_pads(pads), m_listener(&listener)
		{
			m_pads.listeners.push_back(m_listener);
		}
		// std::erase takes out every entry equal to the pointer, so a listener is expected to hold
		// one registration at a time; with two, the first to go would silence both.
		~CTestRegistration() override { std::erase(m_pads.listeners, m_listener); }

	private:
		CTestPads& m_pads;
		Anm::IPadListener* m_listener;
	};

	// The registration refers back to these pads, so they must outlive it. Letting go of the
	// returned pointer ends the listening at once.
	std::unique_ptr<CRegistration> Listen(Anm::IPadListener& listener) override
	{
		return std::make_unique<CTestRegistration>(*this, listener);
	}
	// Walks the live list, so a listener must not register or unregister from inside OnPad: that
	// would change the vector under the loop.
	void Send(const Anm::SPadReading& pad) const
	{
		for (Anm::IPadListener* listener : listeners)
			listener->OnPad(pad);
	}
	// Not owned. Tests read the size directly to check that a node registered once and that it
	// left when it was destroyed or refused.
	std::vector<Anm::IPadListener*> listeners;
};

// A two-bone object whose library holds "walk": bone 0's translation x runs linearly from 0 to 4 over the phase.
class CTreeOwner final : public Anm::IAnimTreeOwner, public Anm::IAnimLibrary
{
public:
	// The image is made in the initialiser list, but m_walk is loaded in the body, when the
	// compression tables in m_shared and the image both stand. A failed load is reported as a test
	// failure with its reason.
	CTreeOwner() : m_image(MakeImage(TwoBones(), 0, 0, 1.0f, true))
	{
		Core::SImageError error;
		EXPECT_TRUE(m_walk.Load(m_image, error)) << error.Describe();
		TestSupport::CSkeletonImage image;
		// The bone names are the ones TwoBones gives its tracks, and the order fixes the pose
		// indices the tests use: 0x100 is bone 0 and 0x200 is bone 1.
		image.Bone(0x100, 0, {0.0f, 0.0f, 0.0f, 1.0f});
		image.Bone(0x200, 0x100, {0.0f, 1.0f, 0.0f, 1.0f});
		EXPECT_TRUE(m_skeleton.Load(image.Build(), true, error)) << error.Describe();
		durations[Name("walk")] = 1.0f;
		// "long" has a length but no frame data: GetAnimAsset gives null for it. It serves timers
		// and blends that ask for a duration, while the sources below them still sample "walk".
		durations[Name("long")] = 2.0f;
	}

	// ---- IAnimLibrary
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool) override
	{
		// Null for any other name is what makes the factory refuse a source, as the refusal case
		// with "run" checks.
		return name == Name("walk") ? &m_walk : nullptr;
	}
	std::recursive_mutex& SourceLock() override { return m_lock; }

	// ---- IAnimTreeOwner
	const Gfx::CSkeletonData* GetSkeletonData() const override { return &m_skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return 0; }
	Anm::IAnimLibrary& GetAnimLibrary() override { return *this; }
	// A name without an entry counts as one second long, so a caller never sees a zero length for
	// an unknown animation.
	float GetAnimDuration(uint32_t anim) override
	{
		const auto it = durations.find(anim);
		return it != durations.end() ? it->second : 1.0f;
	}
	void RegisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node) override { named[id] = node; }
	// Erases the entry only while it still points at the node that is leaving. If a newer node has
	// taken the same id, the older one's destruction leaves the newer registration in place.
	void UnregisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node) override
	{
		if (named[id] == node)
			named.erase(id);
	}
	// A key that was never set reads 0, and contains is asked first so that reading does not add
	// an entry.
	float GetSyncValue(uint32_t key) override { return sync.contains(key) ? sync[key] : 0.0f; }
	void SetSyncValue(uint32_t key, float value) override { sync[key] = value; }
	uint32_t GetDefaultAnimName() const override { return Name("walk"); }
	Anm::CActiveValueSource* FindActiveValueSource(uint32_t name) override
	{
		const auto it = values.find(name);
		return it != values.end() ? it->second.get() : nullptr;
	}
	uint64_t GetFrameCount() const override { return frame; }
	// The table behind nodes that name a global tree; null for a missing name leads to the
	// factory's "does not exist" refusal.
	Script::CStruct* FindGlobalStructure(uint32_t name) override
	{
		const auto it = globals.find(name);
		return it != globals.end() ? it->second.get() : nullptr;
	}
	Script::CArray* FindGlobalArray(uint32_t name) override
	{
		const auto it = arrays.find(name);
		return it != arrays.end() ? it->second.get() : nullptr;
	}
	Gfx::IEventKeyOwner* GetEventKeyOwner() override { return nullptr; }
	// The deltas are summed, so the total is the number of motion sources alive as long as each
	// one takes back on destruction what it added on construction.
	void CountMotionSource(int delta) override { motionSources += delta; }
	Mth::Vector GetMotionScale() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
	Anm::IAnimPads& GetPads() override { return pads; }

	// Makes the source on first use and gives the same one afterwards. A name that no test has
	// asked for here stays unknown to FindActiveValueSource, which is how a missing source is
	// tested.
	CValue& Value(const char* name)
	{
		auto& slot = values[Name(name)];
		if (slot == nullptr)
			slot = std::make_unique<CValue>(Name(name));
		return *slot;
	}
	// Looks up with find, not the index operator, so that asking for an absent id adds no null
	// entry; the refusal test relies on the map being empty.
	Anm::CBaseAnimNode* Named(const char* id) const
	{
		const auto it = named.find(Name(id));
		return it != named.end() ? it->second : nullptr;
	}

	std::map<uint32_t, float> durations;
	std::map<uint32_t, Anm::CBaseAnimNode*> named;
	std::map<uint32_t, float> sync;
	std::map<uint32_t, std::unique_ptr<CValue>> values;
	std::map<uint32_t, std::unique_ptr<Script::CStruct>> globals;
	std::map<uint32_t, std::unique_ptr<Script::CArray>> arrays;
	// Stands still unless a test raises it. Active values are computed once per frame, so a value
	// changed within the same frame needs ClearCache before a reader sees it.
	uint64_t frame = 1;
	int motionSources = 0;
	CTestPads pads;

private:
	// Declared ahead of m_walk because members are built in this order and m_walk is constructed
	// over these shared tables; the reverse order on destruction lets m_walk go first.
	SShared m_shared;
	std::vector<uint8_t> m_image;
	Gfx::CBonedAnimFrameData m_walk{m_shared.shared};
	Gfx::CSkeletonData m_skeleton;
	std::recursive_mutex m_lock;
};

// ---- Structure builders

struct SKey
{
	const char* name;
	enum
	{
		Checksum,
		Float,
		Integer
	} kind;
	// Used for Checksum keys and null for the numeric kinds, whose value is in `number`. Node
	// hashes the text, so a raw checksum such as 0x100 cannot be passed this way and is added to
	// the structure by hand.
	const char* text = nullptr;
	float number = 0.0f;
};
SKey C(const char* name, const char* value) { return {name, SKey::Checksum, value}; }
SKey F(const char* name, float value) { return {name, SKey::Float, nullptr, value}; }
// The integer travels in the float field and Node casts it back. A float holds every whole number
// exactly only up to 16777216, which is far above what the tests pass.
SKey I(const char* name, int value) { return {name, SKey::Integer, nullptr, static_cast<float>(value)}; }

// Allocates a structure with its type, its keys and its children. The caller takes the returned
// pointer; the children are handed on to the array and the array to the node, so the tests keep
// just the root in a unique_ptr and must not delete a child themselves.
Script::CStruct* Node(const char* type, std::initializer_list<SKey> keys = {},
                      std::initializer_list<Script::CStruct*> children = {})
{
	auto* node = new Script::CStruct;
	node->AddChecksum("type"_crc, Name(type));
	for (const SKey& key : keys)
	{
		// A name that starts with '#' is read as a hexadecimal checksum instead of being hashed,
		// so "#9D5E2C7C" becomes 0x9D5E2C7C. This reaches keys for which the test has a number and
		// no text.
		const uint32_t name =
		    key.name[0] == '#' ? static_cast<uint32_t>(std::stoul(key.name + 1, nullptr, 16)) : Name(key.name);
		if (key.kind == SKey::Checksum)
			node->AddChecksum(name, Name(key.text));
		else if (key.kind == SKey::Float)
			node->AddFloat(name, key.number);
		else
			node->AddInteger(name, static_cast<int>(key.number));
	}
	// A leaf gets no array at all, rather than an empty one.
	if (children.size() > 0)
	{
		auto* array = new Script::CArray;
		// Size and element type are set before the loop because SetStructure fills places that
		// already exist.
		array->SetSizeAndType(static_cast<uint32_t>(children.size()), Script::ESymbolType::Structure);
		uint32_t i = 0;
		for (Script::CStruct* child : children)
			array->SetStructure(i++, child);
		// Name 0 marks an unnamed member, which is where the factory finds a node's children.
		node->AddArrayPointer(0, array);
	}
	return node;
}

// "walk" sampled at a phase shifted by `offset`: bone 0's x is 4 x offset at phase 0.
Script::CStruct* Walk(float offset)
{
	return Node("FrameFactorOffset", {F("frame_factor_offset", offset)}, {Node("Source", {C("anim", "walk")})});
}

// Works in two modes. Without `fault` a refusal fails the test and prints the reason; with it the
// caller expects a refusal, so the null result passes silently and the reason is left in the
// string. `params` are the tree parameters that names inside the structure resolve through.
std::unique_ptr<Anm::CBaseAnimNode> Build(CTreeOwner& owner, Script::CStruct* tree, std::string* fault = nullptr,
                                          Script::CStruct* params = nullptr)
{
	std::string why;
	std::unique_ptr<Anm::CBaseAnimNode> node =
	    Anm::CreateAnimNode(owner, {tree, params, nullptr}, "tree test_tree", fault != nullptr ? fault : &why);
	// The failure is recorded but the test goes on, so callers still assert that the node is not
	// null before using it.
	EXPECT_TRUE(fault != nullptr || node != nullptr) << why;
	return node;
}

// The pose of the tree after an update of dt: bone 0's translation x and weight, and the jobs queued.
struct SPose
{
	float x = 0.0f;
	float weight = 0.0f;
	int jobs = 0;
};
// Time moves by dt first, so the pose shows the state after the update. With the default of 0 no
// time passes and the call can be repeated just to read the pose. A missing pose is reported as a
// failure and leaves the zeros of SPose.
SPose PoseOf(CTreeOwner& owner, Anm::CBaseAnimNode& root, float dt = 0.0f)
{
	root.Update(dt);
	Anm::CPosePass pass;
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
	EXPECT_NE(pose, nullptr);
	SPose out;
	if (pose != nullptr)
	{
		out.x = pose->translations[0].x;
		// The bone's own weight times the buffer's: a faded branch may carry its strength in
		// either, and an empty pose comes out as 0.
		out.weight = pose->boneWeights[0] * pose->bufferWeight;
		out.jobs = pass.GetJobCount();
	}
	// Comes after x, weight and job count are copied out, so nothing reads the pass's buffer once
	// the pass has ended.
	pass.EndJobPass();
	return out;
}

// ---- Blend and switch nodes against hand-computed poses. A is "walk" at 0.25 (x = 1), B at 0.75 (x = 3).

TEST(AnimTree, BlendAndSwitchNodesGiveTheirPoses)
{
	struct SCase
	{
		const char* what;
		// A function rather than a ready structure: each case allocates its tree inside the loop,
		// where a unique_ptr takes it. Structures made in the table itself would be raw pointers
		// without an owner.
		Script::CStruct* (*tree)();
		std::vector<std::pair<const char*, float>> values;
		float x;
		float weight;
		// Tells apart poses with the same x. One sampled animation is one job; two samples and the
		// job that combines them are three. A child whose result cannot count should not be
		// sampled, so "alone" cases expect 1.
		int jobs;
	};
	const SCase cases[] = {
	    {"blend 0: A alone",
	     [] {
		     return Node("Blend", {F("blend_factor", 0)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     1.0f,
	     1.0f,
	     1},
	    {"blend 1: B alone",
	     [] {
		     return Node("Blend", {F("blend_factor", 1)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     3.0f,
	     1.0f,
	     1},
	    {"blend 0.25",
	     [] {
		     // x is 1 + 0.25 x (3 - 1) = 1.5, with both children sampled and one blend job.
		     return Node("Blend", {F("blend_factor", 0.25f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     1.5f,
	     1.0f,
	     3},
	    {"blend of three children uses two",
	     [] {
		     // The third child has x = 2 as well, so here the job count of 3 is what shows that it
		     // was not sampled.
		     return Node("Blend", {F("blend_factor", 0.5f)}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)});
	     },
	     {},
	     2.0f,
	     1.0f,
	     3},
	    {"blend to partial 0.5",
	     [] {
		     return Node("BlendToPartial", {F("blend_factor", 0.5f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     2.0f,
	     1.0f,
	     3},
	    {"partial switch on: the partial A over the base",
	     [] {
		     // A wins outright with x = 1, yet the base is sampled too: the partial pose is laid
		     // over it, hence three jobs and not one.
		     return Node("PartialSwitch", {C("state", "on")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     1.0f,
	     1.0f,
	     3},
	    {"partial switch off: the base alone",
	     [] {
		     // Without a state key the switch starts off, so the first child is not sampled.
		     return Node("PartialSwitch", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     3.0f,
	     1.0f,
	     1},
	    {"apply partial 0.25 onto the base",
	     [] {
		     // The strength pulls the base B towards A: 3 + 0.25 x (1 - 3) = 2.5. The roles are
		     // reversed from Blend, where the factor leads from A to B.
		     return Node("ApplyPartial", {F("strength", 0.25f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     2.5f,
	     1.0f,
	     3},
	    {"add",
	     [] {
		     return Node("Add", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     4.0f,
	     1.0f,
	     3},
	    {"add without A: B alone",
	     [] {
		     // The key given by its checksum takes A out of the sum when it is 0; with A gone
		     // there is nothing to add, so B passes through in a single job.
		     return Node("Add", {F("#9D5E2C7C", 0)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     3.0f,
	     1.0f,
	     1},
	    {"choose at 0.5: B",
	     [] {
		     // The threshold belongs to B: exactly 0.5 chooses the second child, and the next case
		     // shows 0.49 choosing the first.
		     return Node("ChooseOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 0.5f}},
	     3.0f,
	     1.0f,
	     1},
	    {"choose below 0.5: A",
	     [] {
		     return Node("ChooseOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 0.49f}},
	     1.0f,
	     1.0f,
	     1},
	    {"blend on a value of 0.25",
	     [] {
		     return Node("BlendOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 0.25f}},
	     1.5f,
	     1.0f,
	     3},
	    {"blend on a value of 1: B alone",
	     [] {
		     return Node("BlendOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 1.0f}},
	     3.0f,
	     1.0f,
	     1},
	    {"value through bounds: 15 of 10..30 is 0.25",
	     []
	     {
		     // The bounds map the raw value to a factor before blending: (15 - 10) / (30 - 10) =
		     // 0.25, which gives the same x = 1.5 as a plain value of 0.25.
		     return Node(
		         "BlendOnActiveValue",
		         {C("active_value_source", "v"), F("active_value_lower_bound", 10), F("active_value_upper_bound", 30)},
		         {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 15.0f}},
	     1.5f,
	     1.0f,
	     3},
	    {"N active at 0.25: the first two, half each",
	     [] {
		     // Three children sit at 0, 0.5 and 1 along the value. 0.25 is halfway between the
		     // first two, so x = (1 + 3) / 2 = 2.
		     return Node("BlendNActive", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)});
	     },
	     {{"v", 0.25f}},
	     2.0f,
	     1.0f,
	     3},
	    {"N active at 0.5: the second alone",
	     [] {
		     return Node("BlendNActive", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)});
	     },
	     {{"v", 0.5f}},
	     3.0f,
	     1.0f,
	     1},
	    {"N active at 1: the last alone",
	     [] {
		     // x = 2 is also the result at 0.25, but there it comes from a blend with three jobs;
		     // one job proves that the last child alone was sampled.
		     return Node("BlendNActive", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)});
	     },
	     {{"v", 1.0f}},
	     2.0f,
	     1.0f,
	     1},
	    {"modulate on a value of 0: nothing queued, weight 0",
	     [] { return Node("ModulateOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f)}); },
	     {{"v", 0.0f}},
	     0.0f,
	     0.0f,
	     0},
	    {"add on a value of 1: the first alone",
	     [] {
		     return Node("AddOnActiveValue", {C("active_value_source", "v")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{"v", 1.0f}},
	     1.0f,
	     1.0f,
	     1},
	    {"time range switch: phase 0.125 plays the first at 0.5",
	     []
	     {
		     // Below MID the phase is stretched over the first child: 0.125 / 0.25 = 0.5, so the
		     // plain source gives x = 2.
		     return Node(
		         "FrameFactorOffset", {F("frame_factor_offset", 0.125f)},
		         {Node("TimeRangeSwitch", {F("MID", 0.25f)}, {Node("Source", {C("anim", "walk")}), Walk(0.25f)})});
	     },
	     {},
	     2.0f,
	     1.0f,
	     1},
	    {"time range switch: phase 0.625 plays the second at 0.5",
	     []
	     {
		     // Above MID the rest of the range is stretched over the second child: (0.625 - 0.25)
		     // / (1 - 0.25) = 0.5. That child adds its own offset of 0.25 and samples at 0.75,
		     // hence x = 3.
		     return Node(
		         "FrameFactorOffset", {F("frame_factor_offset", 0.625f)},
		         {Node("TimeRangeSwitch", {F("MID", 0.25f)}, {Node("Source", {C("anim", "walk")}), Walk(0.25f)})});
	     },
	     {},
	     3.0f,
	     1.0f,
	     1},
	    {"frame factor offset wraps past 1",
	     [] { return Node("FrameFactorOffset", {F("frame_factor_offset", 0.5f)}, {Walk(0.75f)}); },
	     {},
	     1.0f,
	     1.0f,
	     1},
	    {"blank is empty", [] { return Node("Blank"); }, {}, 0.0f, 0.0f, 0},
	    {"a blank B leaves A alone",
	     [] {
		     // An empty partner does not halve the weight: A keeps weight 1 and no blend job is
		     // queued, although the factor is 0.5.
		     return Node("Blend", {F("blend_factor", 0.5f)}, {Walk(0.25f), Node("Blank")});
	     },
	     {},
	     1.0f,
	     1.0f,
	     1},
	    {"identity", [] { return Node("Identity"); }, {}, 0.0f, 1.0f, 1},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A new owner for each case, so that values, registered ids and shared strengths cannot
		// leak from one tree into the next.
		CTreeOwner owner;
		for (const auto& [name, value] : c.values)
			owner.Value(name).value = value;
		std::unique_ptr<Script::CStruct> tree(c.tree());
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		const SPose pose = PoseOf(owner, *root);
		EXPECT_NEAR(pose.x, c.x, 1e-4f);
		EXPECT_FLOAT_EQ(pose.weight, c.weight);
		EXPECT_EQ(pose.jobs, c.jobs);
	}
}

// ---- Nodes that lay a pose over their child. "walk" at phase 0 (the overlay's and the difference's own samples at the
// root) has x = 0.

TEST(AnimTree, DifferenceOverlayAndRotateNodesChangeTheirChildsPose)
{
	struct SCase
	{
		const char* what;
		Script::CStruct* (*tree)();
		float x;
		int jobs;
	};
	const SCase cases[] = {
	    {"apply difference 0.5: half of A added onto the base B",
	     [] {
		     // A difference is added, not blended towards: 3 + 0.5 x 1 = 3.5. ApplyPartial at the
		     // same strength would give 2.
		     return Node("ApplyDifference", {F("strength", 0.5f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     3.5f, 3},
	    {"apply difference 0: the base alone, A not queued",
	     [] {
		     return Node("ApplyDifference", {F("strength", 0.0f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     3.0f, 1},
	    {"difference: the animation's first frame applied onto A",
	     [] { return Node("Difference", {C("anim", "walk")}, {Walk(0.25f)}); }, 1.0f, 2},
	    {"difference 0: A alone",
	     [] {
		     return Node("Difference", {C("anim", "walk"), F("strength", 0.0f)}, {Walk(0.25f)});
	     },
	     1.0f, 1},
	    {"overlay 0.5: halfway from A to the animation",
	     [] {
		     // The overlay's own sample is taken at phase 0, where x = 0, so halfway from A is 1 +
		     // 0.5 x (0 - 1) = 0.5.
		     return Node("Overlay", {C("anim", "walk"), F("blend_factor", 0.5f)}, {Walk(0.25f)});
	     },
	     0.5f, 3},
	    {"overlay without an animation: switched off, A alone",
	     [] { return Node("Overlay", {F("blend_factor", 0.5f)}, {Walk(0.25f)}); }, 1.0f, 1},
	    {"rotate: the root's translation stays", [] { return Node("Rotate", {}, {Walk(0.25f)}); }, 1.0f, 2},
	    {"add N: every further child added onto the first",
	     [] {
		     // The sum is 1 + 3 + 2 = 6, and the jobs are three samples and two additions.
		     return Node("AddN", {}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)});
	     },
	     6.0f, 5},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		std::unique_ptr<Script::CStruct> tree(c.tree());
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		const SPose pose = PoseOf(owner, *root);
		EXPECT_NEAR(pose.x, c.x, 1e-4f);
		EXPECT_EQ(pose.jobs, c.jobs);
	}

	// An overlay built switched off lays its animation over the child once the commands name one and switch it on.
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(Node("Overlay", {}, {Walk(0.25f)}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	Script::CStruct anim;
	anim.AddChecksum("anim"_crc, Name("walk"));
	anim.AddFloat("blend"_crc, 0.5f);
	// The command stores the animation and the blend but does not switch the node on: the pose
	// checked next is still the child's x = 1.
	ASSERT_TRUE(root->CallMemberFunction(0x8C73A2F1, &anim, nullptr));
	EXPECT_NEAR(PoseOf(owner, *root).x, 1.0f, 1e-4f);
	Script::CStruct on;
	// The word goes in as an unnamed checksum, the way a script passes a bare flag.
	on.AddChecksum(0, Name("on"));
	ASSERT_TRUE(root->CallMemberFunction(0x4779AF46, &on, nullptr));
	EXPECT_NEAR(PoseOf(owner, *root).x, 0.5f, 1e-4f);

	// A rotate node turns the root by its angle (half a turn without one) about a converted axis: over the identity
	// pose the root's w is the cosine of half the angle.
	const struct
	{
		Script::CStruct* (*tree)();
		// The cosine of half the angle: 0 for the default half turn (90 degrees) and 0.7071 for an
		// angle of 90 degrees (45 degrees).
		float w;
	} turns[] = {{[] { return Node("Rotate", {}, {Node("Identity")}); }, 0.0f},
	             {[] { return Node("Rotate", {F("angle", 90.0f)}, {Node("Identity")}); }, 0.70710677f}};
	for (const auto& [make, w] : turns)
	{
		std::unique_ptr<Script::CStruct> turn(make());
		std::unique_ptr<Anm::CBaseAnimNode> node = Build(owner, turn.get());
		ASSERT_NE(node, nullptr);
		node->Update(0.0f);
		Anm::CPosePass pass;
		Anm::CPoseBuffer* pose = pass.BuildPose(owner, *node);
		ASSERT_NE(pose, nullptr);
		// Compared without its sign because a quaternion and its negative stand for the same
		// rotation.
		EXPECT_NEAR(std::fabs(pose->rotations[0].w), w, 1e-5f);
		pass.EndJobPass();
	}
}

// A modulate node fades its child in by the blends scripts start; a newer blend takes over while the older one fades
// out over its length. The strength is shared with the owner under the node's id.
TEST(AnimTree, ModulateFadesItsChildByTheBlendsStarted)
{
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(Node("Modulate", {C("id", "fade"), I("sync", 0)}, {Walk(0.25f)}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	// The starting strength of 1 is published under the id as soon as the node is built, before
	// any update.
	EXPECT_FLOAT_EQ(owner.sync[Name("fade")], 1.0f);
	Anm::CBaseAnimNode* node = owner.Named("fade");
	ASSERT_NE(node, nullptr);
	struct SStep
	{
		const char* what;
		const char* command; // null: none
		SKey param;
		float dt;
		float weight;
		float shared; // the owner's value under the id: published while blends run
	};
	// The steps run on one node and each starts from the state the previous one left. For example,
	// the second blend gets 0.25 s of its 0.5 s in one step and the rest in the next, reaching 1.
	// Setting the strength to 0 leaves the shared value at 1, since no blend is running to publish
	// it. The last blend takes 2 s from "long", so 0.5 s gives 0.25.
	const SStep steps[] = {
	    {"a blend of 0.5 s halfway", "modulate_StartBlend", F("blendtime", 0.5f), 0.25f, 0.5f, 0.5f},
	    {"a second blend halfway, the first faded out halfway", "modulate_StartBlend", F("blendtime", 0.5f), 0.25f,
	     0.5f, 0.5f},
	    {"the second blend done", nullptr, {}, 0.25f, 1.0f, 1.0f},
	    {"a blend of 0 ends every fade and keeps the strength", "modulate_StartBlend", F("blendtime", 0.0f), 0.25f,
	     1.0f, 1.0f},
	    {"strength set to 0: nothing queued", "modulate_SetStrength", F("strength", 0.0f), 0.25f, 0.0f, 1.0f},
	    {"a blend over the length of an animation of 2 s", "modulate_StartBlend", C("anim", "long"), 0.5f, 0.25f,
	     0.25f},
	};
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.what);
		// A step without a command has an empty SKey whose name is null, and Node reads the first
		// character of each name, so it must not be called for such a step.
		if (step.command != nullptr)
		{
			std::unique_ptr<Script::CStruct> params(Node("params", {step.param}));
			EXPECT_TRUE(node->CallMemberFunction(Name(step.command), params.get(), nullptr));
		}
		// The command comes before the update, so a blend started in a step already receives that
		// step's whole dt.
		const SPose pose = PoseOf(owner, *root, step.dt);
		EXPECT_NEAR(pose.weight, step.weight, 1e-5f);
		// No jobs exactly when the weight is 0: a child that has faded out completely is not
		// sampled.
		EXPECT_EQ(pose.jobs == 0, step.weight == 0.0f);
		EXPECT_NEAR(owner.sync[Name("fade")], step.shared, 1e-5f);
	}
}

// A timed switch plays its first child until the length of its animation has passed, then its second; without an
// animation it switches at the first update that moves time on. A timed blend moves from its first child to its
// second over its blend-in time (straight without a curve; at once with no time).
TEST(AnimTree, TimedSwitchAndTimedBlendTurnToTheirSecondChild)
{
	struct SCase
	{
		const char* what;
		Script::CStruct* (*tree)();
		// Applied in turn to one tree, so the times add up; each x is the pose right after its own
		// update.
		std::vector<std::pair<float, float>> updates; // dt, x after it
	};
	const SCase cases[] = {
	    {"switch after the animation of 1 s",
	     [] {
		     // Exactly 1 s played is still the first child; the switch happens once the time is
		     // past the length, here at 1.1 s.
		     return Node("TimedSwitch", {C("anim", "walk")}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{0.5f, 1.0f}, {0.5f, 1.0f}, {0.1f, 3.0f}}},
	    {"switch without an animation",
	     [] {
		     // An update of 0 does not switch; the first positive one does, however small.
		     return Node("TimedSwitch", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{0.0f, 1.0f}, {0.01f, 3.0f}}},
	    {"blend over 1 s without a curve",
	     [] {
		     // Elapsed 0.25 s gives 1 + 0.25 x 2 = 1.5 and 0.75 s gives 2.5. At 1.25 s the blend
		     // is past its end and stays on the second child.
		     return Node("TimedBlend", {F("blendInTime", 1.0f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{0.25f, 1.5f}, {0.5f, 2.5f}, {0.5f, 3.0f}}},
	    {"blend without a time",
	     [] {
		     return Node("TimedBlend", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {{0.01f, 3.0f}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		std::unique_ptr<Script::CStruct> tree(c.tree());
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		for (const auto& [dt, x] : c.updates)
			EXPECT_NEAR(PoseOf(owner, *root, dt).x, x, 1e-4f) << dt;
	}
}

// Two ways of leaving a branch over time. The switch reports itself off as soon as it is told,
// while its partial child still fades; the degenerate blend keeps old branches as children until
// the newest has faded in, so its child count shows when they are deleted.
TEST(AnimTree, PartialSwitchFadesOffAndDegenerateBlendFadesBranchesOut)
{
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(
	    Node("PartialSwitch", {C("state", "on"), C("id", "switch")}, {Walk(0.25f), Walk(0.75f)}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	Script::CStruct off;
	off.AddChecksum(0, "off"_crc);
	off.AddFloat("blendduration"_crc, 0.5f);
	EXPECT_TRUE(owner.Named("switch")->CallMemberFunction(0xBA5C975D, nullptr, nullptr));
	root->CallMemberFunction(0x3F56AB45, &off, nullptr);
	// The answer changes with the command and not with the fade, which has not moved yet.
	EXPECT_FALSE(root->CallMemberFunction(0xBA5C975D, nullptr, nullptr));
	EXPECT_NEAR(PoseOf(owner, *root, 0.25f).x, 2.0f, 1e-4f); // half faded: A blended over B by 0.5
	// The 0.5 s are used up: the base is alone again and the partial child is no longer sampled,
	// hence one job.
	const SPose done = PoseOf(owner, *root, 0.25f);
	EXPECT_NEAR(done.x, 3.0f, 1e-4f);
	EXPECT_EQ(done.jobs, 1);

	// A degenerate blend started twice with 0.5 s: the first branch takes no fade, the second fades in linearly.
	std::unique_ptr<Script::CStruct> blendTree(Node("DegenerateBlend", {C("id", "body")}));
	std::unique_ptr<Anm::CBaseAnimNode> body = Build(owner, blendTree.get());
	ASSERT_NE(body, nullptr);
	EXPECT_EQ(PoseOf(owner, *body).weight, 0.0f); // no branch yet: empty
	// Starts a branch that plays "walk" at the given offset, always asking for a fade of 0.5 s.
	// The call's result tells whether the branch's structure was accepted.
	auto start = [&](float offset)
	{
		Script::CStruct params;
		params.AddStructurePointer("tree"_crc, Walk(offset));
		params.AddFloat("blendduration"_crc, 0.5f);
		return body->CallMemberFunction(0x167F93A5, &params, nullptr);
	};
	ASSERT_TRUE(start(0.25f));
	ASSERT_TRUE(start(0.75f));
	EXPECT_EQ(body->GetChildCount(), 2u);
	// 0.25 s of 0.5 s is a factor of 0.5 between the branches: 1 + 0.5 x (3 - 1) = 2.
	EXPECT_NEAR(PoseOf(owner, *body, 0.25f).x, 2.0f, 1e-4f);
	// Hold freezes the fade for exactly one update.
	body->CallMemberFunction(0x290D266C, nullptr, nullptr);
	// The update passes 0.25 s, but x does not move. Without the hold this one would already have
	// finished the fade and left a single child.
	EXPECT_NEAR(PoseOf(owner, *body, 0.25f).x, 2.0f, 1e-4f);
	EXPECT_EQ(body->GetChildCount(), 2u);
	// The held time was dropped, not saved up: the fade needs this further 0.25 s to finish, and
	// the older branch is deleted in the same update.
	const SPose faded = PoseOf(owner, *body, 0.25f);
	EXPECT_EQ(body->GetChildCount(), 1u);
	EXPECT_NEAR(faded.x, 3.0f, 1e-4f);
	// A start with duration 0 deletes every older branch at once.
	Script::CStruct pending;
	// Set ahead of the start, this duration of 0 takes precedence over the 0.5 that start passes:
	// the count is 1 right after the start, before any update.
	pending.AddFloat(0, 0.0f);
	body->CallMemberFunction(0x36ADB38E, &pending, nullptr);
	ASSERT_TRUE(start(0.5f));
	EXPECT_EQ(body->GetChildCount(), 1u);
	EXPECT_NEAR(PoseOf(owner, *body).x, 2.0f, 1e-4f);
	// A branch whose structure is refused is not started; the node keeps what it has.
	Script::CStruct bad;
	bad.AddStructurePointer("tree"_crc, Node("NoSuchNode"));
	EXPECT_FALSE(body->CallMemberFunction(0x167F93A5, &bad, nullptr));
	EXPECT_EQ(body->GetChildCount(), 1u);
}

// ---- The factory

TEST(AnimTree, FactoryRefusesBadStructuresWithTheirName)
{
	struct SCase
	{
		const char* what;
		Script::CStruct* (*tree)();
		// A piece of the expected message, searched for anywhere in it, so the wording around it
		// can change without breaking the case.
		const char* says;
	};
	const SCase cases[] = {
	    {"an unknown node type",
	     [] {
		     // The bad node is a child with a valid sibling and parent: one refusal anywhere
		     // brings down the whole tree. Having no tree key, the type cannot stand for a global
		     // tree either, unlike the "Unlisted" cases below.
		     return Node("Blend", {}, {Walk(0.5f), Node("Blendd")});
	     },
	     "unknown node type"},
	    {"a missing animation", [] { return Node("Source", {C("anim", "run")}); }, "is not loaded"},
	    {"a source without its animation", [] { return Node("Source"); }, "without the animation key"},
	    {"an IK node without its chains", [] { return Node("IK"); }, "IK node without the name of its chain array"},
	    {"a tree that names a missing global", [] { return Node("Unlisted", {C("tree", "nowhere")}); },
	     "does not exist"},
	    {"a cycle of global trees", [] { return Node("Unlisted", {C("tree", "loop_a")}); }, "cycle of references"},
	    {"a blend over N values with one child",
	     [] { return Node("BlendNActive", {C("active_value_source", "v")}, {Walk(0.5f)}); }, "at least two"},
	    {"a degenerate blend with children of its own", [] { return Node("DegenerateBlend", {}, {Walk(0.5f)}); },
	     "children of its own"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		// Two global trees that lead to each other, the second through a node with an id.
		// Following them without a check would never end, and the id gives the clean-up something
		// to undo.
		owner.globals[Name("loop_a")].reset(Node("Unlisted", {C("tree", "loop_b")}));
		owner.globals[Name("loop_b")].reset(
		    Node("Null", {C("id", "inner")}, {Node("Unlisted", {C("tree", "loop_a")})}));
		std::unique_ptr<Script::CStruct> tree(c.tree());
		std::string fault;
		EXPECT_EQ(Build(owner, tree.get(), &fault), nullptr);
		// rfind from position 0 is a starts-with test: the name handed to the factory must open
		// the message.
		EXPECT_EQ(fault.rfind("tree test_tree: ", 0), 0u) << fault;
		EXPECT_NE(fault.find(c.says), std::string::npos) << fault;
		EXPECT_TRUE(owner.named.empty()); // what was built before the refusal is gone again
	}
}

// A key may hold a name in place of its value, and the name is looked up in the parameters,
// repeatedly if need be: "which" leads to "first", and that to 0.25.
TEST(AnimTree, ParametersResolveThroughTheTreeAndExtraParameters)
{
	CTreeOwner owner;
	// The type and the id through the tree parameters; extra parameters override for the subtree only.
	Script::CStruct params;
	params.AddChecksum("blend_type"_crc, "Blend"_crc);
	params.AddChecksum("body_id"_crc, "body_node"_crc);
	params.AddChecksum("which"_crc, "first"_crc);
	params.AddFloat("first"_crc, 0.25f);
	params.AddFloat("second"_crc, 0.75f);
	params.AddFloat("mix"_crc, 0.0f);
	// Extra parameters for A's subtree: with "which" pointing to "second", A's offset becomes
	// 0.75, while B still resolves to "first".
	auto* left = new Script::CStruct;
	left->AddChecksum("which"_crc, "second"_crc);
	Script::CStruct* a =
	    Node("FrameFactorOffset", {C("frame_factor_offset", "which")}, {Node("Source", {C("anim", "walk")})});
	a->AddStructurePointer(Anm::kExtraParamsKey, left);
	Script::CStruct* b =
	    Node("FrameFactorOffset", {C("frame_factor_offset", "which")}, {Node("Source", {C("anim", "walk")})});
	std::unique_ptr<Script::CStruct> tree(new Script::CStruct);
	// Even the node's type is a parameter name here: "blend_type" leads to "Blend".
	tree->AddChecksum("type"_crc, "blend_type"_crc);
	tree->AddChecksum("id"_crc, "body_id"_crc);
	tree->AddChecksum("blend_factor"_crc, "mix"_crc);
	auto* children = new Script::CArray;
	children->SetSizeAndType(2, Script::ESymbolType::Structure);
	children->SetStructure(0, a);
	children->SetStructure(1, b);
	tree->AddArrayPointer(0, children);
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get(), nullptr, &params);
	ASSERT_NE(root, nullptr);
	// The type and the id below are checked after the look-up: the node is registered under
	// "body_node", not under the "body_id" written in its structure.
	EXPECT_EQ(root->GetType(), 0x54628ED7u);
	EXPECT_EQ(owner.Named("body_node"), root.get());
	// A (blend 0) reads "which" = "second" = 0.75: x = 3; its sibling would read 0.25.
	EXPECT_NEAR(PoseOf(owner, *root).x, 3.0f, 1e-4f);
	params.AddFloat("mix"_crc, 1.0f); // read once at init: the tree keeps its blend
	EXPECT_NEAR(PoseOf(owner, *root).x, 3.0f, 1e-4f);

	// A type outside the table builds the named global tree in its place, with the parameters in force there.
	owner.globals[Name("shared_tree")].reset(
	    Node("FrameFactorOffset", {C("frame_factor_offset", "which")}, {Node("Source", {C("anim", "walk")})}));
	// The factor of 1 shows B alone, so the pose is the global tree's own. There "which" is
	// "first" again, 0.25, giving x = 1; the override given to A earlier has no effect here.
	std::unique_ptr<Script::CStruct> user(
	    Node("Blend", {F("blend_factor", 1.0f)}, {Node("Blank"), Node("SharedTree", {C("tree", "shared_tree")})}));
	std::unique_ptr<Anm::CBaseAnimNode> other = Build(owner, user.get(), nullptr, &params);
	ASSERT_NE(other, nullptr);
	EXPECT_NEAR(PoseOf(owner, *other).x, 1.0f, 1e-4f);
	// Destroying a tree unregisters its named nodes.
	root.reset();
	EXPECT_EQ(owner.Named("body_node"), nullptr);
}

// ---- Blend functions and the active-value reader

TEST(AnimTree, BlendFunctionsAndTheActiveValueReader)
{
	struct SCase
	{
		std::vector<float> points;
		float t;
		float expected;
	};
	// The result is 1 minus the curve at t, with the points spread evenly over 0 to 1. For {0,
	// 0.5, 1} at 0.75 the curve gives 0.75 and the function 0.25. A single point is constant: 1 -
	// 0.2 = 0.8 at any t.
	const SCase curves[] = {
	    {{0.0f, 1.0f}, 0.25f, 0.75f},     {{0.0f, 1.0f}, 1.0f, 0.0f}, {{0.0f, 0.5f, 1.0f}, 0.75f, 0.25f},
	    {{0.0f, 0.5f, 1.0f}, 0.5f, 0.5f}, {{0.2f}, 0.7f, 0.8f},
	};
	for (const SCase& c : curves)
		EXPECT_NEAR(Anm::CCurveBlendFunction(c.points).Evaluate(c.t), c.expected, 1e-6f) << c.t;
	EXPECT_FLOAT_EQ(Anm::CLinearBlendFunction().Evaluate(0.3f), 0.3f);

	struct SReaderCase
	{
		float value;
		float lower;
		float upper;
		float expected;
	};
	// The value's place between the bounds, clamped to 0..1: 3 in 2..6 is 1/4. Swapped bounds turn
	// the direction round: 3 in 6..2 is (3 - 6) / (2 - 6) = 0.75. Equal bounds give 0 instead of a
	// division by zero.
	const SReaderCase readers[] = {
	    {2.0f, 2.0f, 6.0f, 0.0f},  {7.0f, 2.0f, 6.0f, 1.0f}, {3.0f, 2.0f, 6.0f, 0.25f},
	    {3.0f, 6.0f, 2.0f, 0.75f}, {3.0f, 4.0f, 4.0f, 0.0f},
	};
	CTreeOwner owner;
	for (const SReaderCase& c : readers)
	{
		owner.Value("speed").value = c.value;
		// The frame counter stays the same between the cases, so without this the reader would get
		// the previous case's cached value.
		owner.Value("speed").ClearCache();
		Anm::CActiveValueReader reader;
		reader.Init(owner, Name("speed"), c.lower, c.upper, nullptr);
		EXPECT_NEAR(reader.GetValue(), c.expected, 1e-6f) << c.value << " in " << c.lower << ".." << c.upper;
	}
	// The value is computed once per frame however often it is read; a name the object lacks reads 0.
	Anm::CActiveValueReader reader;
	reader.Init(owner, Name("speed"), 0.0f, 10.0f, nullptr);
	// Taken as a starting point because the cases above have already raised the count.
	const int before = owner.Value("speed").computed;
	// A new frame makes the cached value stale; of the two reads that follow, the first computes
	// and the second reuses.
	++owner.frame;
	reader.GetValue();
	reader.GetValue();
	EXPECT_EQ(owner.Value("speed").computed, before + 1);
	Anm::CActiveValueReader missing;
	missing.Init(owner, Name("nothing"), 0.0f, 1.0f, nullptr);
	EXPECT_FALSE(missing.HasSource());
	EXPECT_FLOAT_EQ(missing.GetValue(), 0.0f);
}

// ---- Timers

TEST(AnimTree, TimersLoopClampAndBounceAtTheirEnds)
{
	struct SCase
	{
		const char* what;
		const char* type;
		std::vector<SKey> keys;
		std::vector<float> steps;
		// The position as a share of the animation's length, so 1 s of "long" (2 s) is 0.5.
		float phase;
		// Set by reaching an end, not by standing still there: a cycle that has wrapped counts as
		// complete although it goes on running.
		bool complete;
	};
	// Worked examples: the cycle from 0.2 over 2.5 s reaches 2.7 and wraps to 0.7. Backwards it
	// falls to 0.2 - 0.5 = -0.3, wraps by the duration to 0.7, then by the end of 0.5 to 0.2. A
	// cycle_length of 4 s for a 2 s animation gives speed 0.5, so 1 s advances 0.25. An end of 0
	// leaves no range to loop over.
	const SCase cases[] = {
	    {"play clamps at its end", "Play", {C("anim", "long")}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1.0f, true},
	    {"play short of its end", "Play", {C("anim", "long")}, {0.5f, 0.5f}, 0.5f, false},
	    {"play backwards from the end clamps at 0",
	     "Play",
	     {C("anim", "long"), F("start", 1.0f), F("speed", -1.0f)},
	     {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
	     0.0f,
	     true},
	    {"play with an end phase", "Play", {C("anim", "long"), F("end", 0.5f)}, {2.0f}, 0.5f, true},
	    {"cycle wraps twice in one long frame", "Cycle", {C("anim", "walk"), F("start", 0.2f)}, {2.5f}, 0.7f, true},
	    {"cycle short of its end", "Cycle", {C("anim", "walk")}, {0.25f, 0.5f}, 0.75f, false},
	    {"cycle backwards past 0 wraps by the duration, then by the end",
	     "Cycle",
	     {C("anim", "walk"), F("end", 0.5f), F("start", 0.2f), F("speed", -1.0f)},
	     {0.5f},
	     0.2f,
	     true},
	    {"cycle with cycle_length: speed 0.5",
	     "Cycle",
	     {C("anim", "long"), F("cycle_length", 4.0f)},
	     {1.0f},
	     0.25f,
	     false},
	    {"cycle with an end of 0 clamps instead of looping",
	     "Cycle",
	     {C("anim", "walk"), F("end", 0.0f)},
	     {0.5f},
	     0.0f,
	     true},
	    {"ping-pong bounces at the end", "PingPong", {C("anim", "walk"), F("start", 0.8f)}, {0.5f}, 0.7f, true},
	    {"ping-pong runs back after a bounce",
	     "PingPong",
	     {C("anim", "walk"), F("start", 0.8f)},
	     {0.5f, 0.5f},
	     0.2f,
	     true},
	    {"ping-pong bounces again at 0",
	     "PingPong",
	     {C("anim", "walk"), F("start", 0.8f)},
	     {0.5f, 0.5f, 0.5f},
	     0.3f,
	     true},
	    {"ping-pong over many round trips in one frame", "PingPong", {C("anim", "walk")}, {200.25f}, 0.25f, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		// Built without keys, which are added in the loop below: Node takes an initializer_list,
		// and the vector of the case cannot be turned into one.
		Script::CStruct* timer = Node(c.type, {}, {Node("Source", {C("anim", "walk")})});
		for (const SKey& key : c.keys)
		{
			if (key.kind == SKey::Checksum)
				timer->AddChecksum(Name(key.name), Name(key.text));
			else
				timer->AddFloat(Name(key.name), key.number);
		}
		std::unique_ptr<Script::CStruct> tree(timer);
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		for (float dt : c.steps)
			root->Update(dt);
		// For the ping-pongs: 0.8 + 0.5 = 1.3 reflects to 0.7, another 0.5 back gives 0.2, and the
		// next goes to -0.3 and reflects to 0.3. 200.25 s are 100 round trips of 2 s and 0.25
		// more, so a long frame must not stop at the first bounce.
		EXPECT_NEAR(root->GetProgress(), c.phase, 1e-5f);
		EXPECT_EQ(root->IsComplete(), c.complete);
		// The source below samples at the timer's phase.
		EXPECT_NEAR(PoseOf(owner, *root).x, 4.0f * c.phase, 1e-3f);
	}
}

// Three timers under one parent receive the same 0.5 s. Speed 0 keeps the first at 0, speed 2
// takes the second to 0.5 x 2 / 2 = 0.5, and the third, beside the speed nodes and not below them,
// gets the plain 0.5 / 2 = 0.25.
TEST(AnimTree, TimeScalesOnlyTheSubtreeBelowASpeedNode)
{
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(
	    Node("Null", {},
	         {Node("AdjustSpeed", {F("speed", 0.0f)}, {Node("Play", {C("anim", "long"), C("id", "frozen")})}),
	          Node("AdjustSpeed", {F("speed", 2.0f)}, {Node("Play", {C("anim", "long"), C("id", "fast")})}),
	          Node("Play", {C("anim", "long"), C("id", "plain")})}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	root->Update(0.5f);
	EXPECT_FLOAT_EQ(owner.Named("frozen")->GetProgress(), 0.0f);
	EXPECT_FLOAT_EQ(owner.Named("fast")->GetProgress(), 0.5f);
	EXPECT_FLOAT_EQ(owner.Named("plain")->GetProgress(), 0.25f);
	// Members: seek, reset, hold.
	Anm::CBaseAnimNode* plain = owner.Named("plain");
	Script::CStruct seek;
	seek.AddFloat("time"_crc, 2.0f);
	// Seeks in seconds: 2.0 is the full length of "long", so the query on the next line answers
	// that the timer is at its end.
	plain->CallMemberFunction(0x88A286E7, &seek, nullptr);
	EXPECT_TRUE(plain->CallMemberFunction(0xE64D6567, nullptr, nullptr));
	plain->CallMemberFunction(0xD2C6BB84, nullptr, nullptr);
	EXPECT_FALSE(plain->IsComplete());
	EXPECT_FLOAT_EQ(plain->GetProgress(), 0.0f);
	plain->CallMemberFunction(0x48609DFC, nullptr, nullptr);
	// A held timer counts as complete even at phase 0, so whatever waits for completion is not
	// kept waiting by a hold.
	EXPECT_TRUE(plain->IsComplete());

	// A model viewer's step runs its subtree one sixtieth of a second (back with "backwards"), then holds it until
	// it plays again.
	CTreeOwner viewing;
	std::unique_ptr<Script::CStruct> viewer(
	    Node("ModelViewer", {C("id", "viewer")}, {Node("Play", {C("anim", "long"), C("id", "viewed")})}));
	std::unique_ptr<Anm::CBaseAnimNode> view = Build(viewing, viewer.get());
	ASSERT_NE(view, nullptr);
	Anm::CBaseAnimNode* control = viewing.Named("viewer");
	Anm::CBaseAnimNode* viewed = viewing.Named("viewed");
	ASSERT_NE(control, nullptr);
	ASSERT_NE(viewed, nullptr);
	const uint32_t play = Name("modelviewer_play");
	const uint32_t step = Name("modelviewer_step");
	const uint32_t stepped = 0x8187551C;
	view->Update(0.5f);
	EXPECT_FLOAT_EQ(viewed->GetProgress(), 0.25f);
	// False while the subtree plays freely; it turns true once a step has been carried out by an
	// update.
	EXPECT_FALSE(control->CallMemberFunction(stepped, nullptr, nullptr));
	Script::CStruct backwards;
	backwards.AddChecksum(0, Name("backwards"));
	EXPECT_TRUE(control->CallMemberFunction(step, &backwards, nullptr));
	view->Update(0.5f);
	// The update's 0.5 s are replaced by the step: 1/60 s over a length of 2 s is 1/120 of the
	// phase.
	EXPECT_NEAR(viewed->GetProgress(), 0.25f - 1.0f / 120.0f, 1e-6f);
	EXPECT_TRUE(control->CallMemberFunction(stepped, nullptr, nullptr));
	// The step was used up by the previous update, so the subtree stays where it is however much
	// time passes.
	view->Update(0.5f);
	EXPECT_NEAR(viewed->GetProgress(), 0.25f - 1.0f / 120.0f, 1e-6f);
	EXPECT_TRUE(control->CallMemberFunction(step, nullptr, nullptr));
	view->Update(0.5f);
	EXPECT_NEAR(viewed->GetProgress(), 0.25f, 1e-6f);
	EXPECT_TRUE(control->CallMemberFunction(play, nullptr, nullptr));
	view->Update(0.5f);
	// Playing again uses the real dt: 0.25 + 0.5 / 2 = 0.5. The time spent held is not caught up.
	EXPECT_NEAR(viewed->GetProgress(), 0.5f, 1e-6f);
}

// A script waiting on a timer: until the phase it asked for (here half of a forward play), and until completion,
// which a dying node ends at once.
TEST(AnimTree, ScriptsWaitOnTimersUntilTheirPhaseOrTheNodesEnd)
{
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(
	    Node("Play", {C("anim", "long"), C("id", "timer")}, {Node("Source", {C("anim", "walk")})}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	static const uint8_t kTokens[] = {1, 36};
	Script::CScript script;
	ASSERT_TRUE(script.SetScriptCopy(Name("waiter"), kTokens, nullptr, nullptr));
	// The member function puts the script into a handler wait; the wait is over when its kind is
	// no longer Handler.
	auto waiting = [&script] { return script.GetWait().GetKind() == Script::EWaitKind::Handler; };

	Script::CStruct half;
	half.AddFloat("percent"_crc, 50.0f);
	EXPECT_TRUE(root->CallMemberFunction(0x2174FB95, &half, &script));
	ASSERT_TRUE(waiting());
	// Adds up to 0.99 s of 2 s, phase 0.495: just short of the 50 percent asked for, so the script
	// must still be waiting after each step.
	const float steps[] = {0.25f, 0.5f, 0.24f};
	for (float dt : steps)
	{
		root->Update(dt);
		// The wait is examined here and not by the node's update, so both calls are needed, the
		// node's first.
		script.UpdateWait();
		EXPECT_TRUE(waiting()) << root->GetProgress();
	}
	root->Update(0.01f); // phase 0.5
	script.UpdateWait();
	EXPECT_FALSE(waiting());

	EXPECT_TRUE(root->CallMemberFunction(0x22787D7C, nullptr, &script));
	script.UpdateWait();
	EXPECT_TRUE(waiting());
	// The node dies while the script still waits on it. The next UpdateWait has to end the wait;
	// otherwise the script would wait for a timer that can never complete.
	root.reset();
	script.UpdateWait();
	EXPECT_FALSE(waiting());
}

// The motion-extracted source pins the root where phase 0 put it and writes the root's travel since the last sample
// into the first extra slot (a direction and a length) and its turn into the second.
TEST(AnimTree, MotionExtractedSourcePinsTheRootAndReportsItsTravel)
{
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(Node("MotionExtractedSource", {C("anim", "walk")}));
	// Declared outside the block so that it outlives the first tree, which shows in the count
	// going from 2 back to 1. The structure it was built from dies with the block as well.
	std::unique_ptr<Anm::CBaseAnimNode> shifted;
	{
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		EXPECT_EQ(owner.motionSources, 1);
		std::unique_ptr<Script::CStruct> half(Node("FrameFactorOffset", {F("frame_factor_offset", 0.5f)}));
		auto* children = new Script::CArray;
		children->SetSizeAndType(1, Script::ESymbolType::Structure);
		children->SetStructure(0, Node("MotionExtractedSource", {C("anim", "walk")}));
		half->AddArrayPointer(0, children);
		shifted = Build(owner, half.get());
		ASSERT_NE(shifted, nullptr);
		EXPECT_EQ(owner.motionSources, 2);
	}
	EXPECT_EQ(owner.motionSources, 1); // the first tree is gone
	shifted->Update(0.0f);
	Anm::CPosePass pass;
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, *shifted);
	ASSERT_NE(pose, nullptr);
	// The animation put the root at x = 2 by phase 0.5; it stays where phase 0 put it.
	EXPECT_NEAR(pose->translations[0].x, 0.0f, 1e-4f);
	EXPECT_NEAR(pose->translations[0].y, 1.0f, 1e-4f);
	// Two bones: slots 2 and 3 hold the travel (2 along its own direction) and the turn.
	EXPECT_FLOAT_EQ(pose->boneWeights[2], 1.0f);
	// The root goes from x = 0 to x = 2 by phase 0.5 with y and z unchanged, a length of 2. The
	// length is stored in z, whatever direction the travel has.
	EXPECT_NEAR(pose->translations[2].z, 2.0f, 1e-3f);
	EXPECT_FLOAT_EQ(pose->boneWeights[3], 1.0f);
	pass.EndJobPass();
	// Destroying the last source brings the owner's count back to 0, so none is left counted after
	// its tree has gone.
	shifted.reset();
	EXPECT_EQ(owner.motionSources, 0);
}

// ---- Pad inputs and the nodes they drive

Anm::SPadReading LeftStickX(uint8_t x)
{
	Anm::SPadReading pad;
	pad.leftX = x;
	return pad;
}

TEST(AnimInputs, SticksMapTheirBytesPastTheDeadZone)
{
	struct SCase
	{
		uint8_t byte;
		int deadZone;
		float value;
	};
	// Past the dead zone the rest of the travel is spread over 0..1. With 40 the edge is 128 + 40
	// = 168, so 169 gives 1 / (127 - 40) = 1/87 and 255 gives 87/87. Downwards the edge is 88, so
	// 87 gives -1/87 and 1 gives -1; byte 0 would be -88/87 and is clamped. With 50 the divisor is
	// 77.
	const SCase cases[] = {
	    {128, 40, 0.0f},
	    {168, 40, 0.0f},
	    {169, 40, 1.0f / 87},
	    {255, 40, 1.0f},
	    {0, 40, -1.0f},
	    {1, 40, -1.0f},
	    {100, 40, 0.0f},
	    {88, 40, 0.0f},
	    {87, 40, -1.0f / 87},
	    {178, 50, 0.0f},
	    {179, 50, 1.0f / 77},
	    {255, 50, 1.0f},
	    {0, 50, -1.0f},
	    // Inside the dead zone the debug stick reads 0 on both sides, never the far side's value.
	    {138, 50, 0.0f},
	    {118, 50, 0.0f},
	};
	for (const SCase& c : cases)
		EXPECT_FLOAT_EQ(Anm::StickValue(c.byte, c.deadZone), c.value) << int{c.byte} << " dead zone " << c.deadZone;
}

TEST(AnimInputs, ButtonsRampAndOscillatorsTurn)
{
	// A button held with blend speed 4 reaches 1 after 0.25 s and stays there; released it falls back at that speed.
	CTreeOwner owner;
	std::unique_ptr<Script::CStruct> tree(
	    Node("BlendButton", {C("button", "circle"), F("blend_speed", 4.0f)}, {Walk(0.25f), Walk(0.75f)}));
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
	ASSERT_NE(root, nullptr);
	Anm::SPadReading pad;
	pad.buttons = 1u << 5; // circle
	owner.pads.Send(pad);
	// 0.125 s at speed 4 is a factor of 0.5, so x = 1 + 0.5 x 2 = 2.
	EXPECT_FLOAT_EQ(PoseOf(owner, *root, 0.125f).x, 2.0f);
	EXPECT_FLOAT_EQ(PoseOf(owner, *root, 0.125f).x, 3.0f);
	EXPECT_FLOAT_EQ(PoseOf(owner, *root, 0.25f).x, 3.0f);
	// A reading carries the whole button state, so circle counts as released because its bit is
	// absent, not because of a separate release event.
	pad.buttons = 1u << 6; // another button: circle is released
	owner.pads.Send(pad);
	// 0.0625 s at speed 4 takes 0.25 off the full factor: 1 + 0.75 x 2 = 2.5. The time held beyond
	// the full ramp has not been stored up.
	EXPECT_FLOAT_EQ(PoseOf(owner, *root, 0.0625f).x, 2.5f);

	// An oscillator of one turn a second starts at 0.5 and rises; a huge step keeps a finite phase.
	std::unique_ptr<Script::CStruct> oscillating(
	    Node("BlendOscillating", {F("rate", 6.2831855f)}, {Walk(0.25f), Walk(0.75f)}));
	std::unique_ptr<Anm::CBaseAnimNode> wave = Build(owner, oscillating.get());
	ASSERT_NE(wave, nullptr);
	EXPECT_FLOAT_EQ(PoseOf(owner, *wave).x, 2.0f);
	// A quarter turn puts the sine at its top, factor 1 and x = 3. Half a turn more reaches the
	// bottom, x = 1, and a last quarter returns to the middle, x = 2.
	EXPECT_NEAR(PoseOf(owner, *wave, 0.25f).x, 3.0f, 1e-4f);
	EXPECT_NEAR(PoseOf(owner, *wave, 0.5f).x, 1.0f, 1e-4f);
	EXPECT_NEAR(PoseOf(owner, *wave, 0.25f).x, 2.0f, 1e-4f);
	const float after = PoseOf(owner, *wave, 1e30f).x;
	// Both comparisons are false for a NaN, so the range check also catches a phase that is no
	// longer finite.
	EXPECT_TRUE(after >= 1.0f && after <= 3.0f) << after;
}

TEST(AnimInputs, InputNodesDriveTheirCombiningNodeByTheAbsoluteValue)
{
	struct SCase
	{
		const char* what;
		Script::CStruct* (*tree)();
		Anm::SPadReading pad;
		float x;
	};
	auto withButtons = [](uint32_t buttons)
	{
		Anm::SPadReading pad;
		pad.buttons = buttons;
		return pad;
	};
	auto withRightY = [](uint8_t y)
	{
		Anm::SPadReading pad;
		pad.rightY = y;
		return pad;
	};
	const SCase cases[] = {
	    {"blend by the stick fully left: B",
	     [] {
		     // Byte 0 reads as -1, and its absolute value 1 gives B alone. Without keys the node
		     // follows the left stick's horizontal axis.
		     return Node("BlendThumbStick", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     LeftStickX(0), 3.0f},
	    {"blend by the stick at rest: A",
	     [] {
		     return Node("BlendThumbStick", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     LeftStickX(128), 1.0f},
	    {"the right stick's vertical axis",
	     [] {
		     return Node("BlendThumbStick", {C("stick", "right"), C("direction", "vertical")},
		                 {Walk(0.25f), Walk(0.75f)});
	     },
	     withRightY(255), 3.0f},
	    {"the right stick does not move a left-stick node",
	     [] {
		     return Node("BlendThumbStick", {}, {Walk(0.25f), Walk(0.75f)});
	     },
	     withRightY(255), 1.0f},
	    {"add B by a held button",
	     [] {
		     // A speed of 100 over the 0.1 s update is 10, clamped to 1, so the button takes full
		     // effect in a single update: 1 + 3 = 4.
		     return Node("AddButton", {C("button", "triangle"), F("blend_speed", 100.0f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     withButtons(1u << 4), 4.0f},
	    {"add without the button: A alone",
	     [] {
		     return Node("AddButton", {C("button", "triangle"), F("blend_speed", 100.0f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     withButtons(0), 1.0f},
	    {"a standing oscillating apply-difference: strength 0.5 of A onto B",
	     [] {
		     // At rate 0 the oscillator stays at its starting value of 0.5 and half of A is added
		     // onto B: 3 + 0.5 x 1 = 3.5.
		     return Node("ApplyDifferenceOscillating", {F("rate", 0.0f)}, {Walk(0.25f), Walk(0.75f)});
	     },
	     {},
	     3.5f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		std::unique_ptr<Script::CStruct> tree(c.tree());
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		// Sent after the build, since the node starts listening when it is built, and before the
		// update that turns the reading into a blend factor.
		owner.pads.Send(c.pad);
		EXPECT_NEAR(PoseOf(owner, *root, 0.1f).x, c.x, 1e-4f);
	}
}

// Unlike the other stick nodes, the sign counts here: -1..1 runs across all the children. With
// two, rest is halfway and x = 2. With three, rest is on B; byte 216 is 38 past the dead zone of
// 50, so the blend from B to the third is 38/77 and x = 3 - 38/77.
TEST(AnimInputs, DebugNodesBlendByTheLeftStickAndLeaveThePadWhenDestroyed)
{
	struct SCase
	{
		const char* what;
		const char* type;
		uint8_t leftX;
		float x;
	};
	// Children: A at x = 1, B at x = 3, the third at x = 2.
	const SCase cases[] = {
	    {"two at rest: half way", "BlendDebugTwo", 128, 2.0f},
	    {"two fully left: A", "BlendDebugTwo", 0, 1.0f},
	    {"two fully right: B", "BlendDebugTwo", 255, 3.0f},
	    {"three at rest: B alone", "BlendDebugThree", 128, 3.0f},
	    {"three fully left: A", "BlendDebugThree", 0, 1.0f},
	    {"three fully right: the third", "BlendDebugThree", 255, 2.0f},
	    {"three part right: B and the third", "BlendDebugThree", 128 + 50 + 38, 3.0f - 38.0f / 77.0f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		// Both types get three children; BlendDebugTwo uses the first two, as its full right
		// deflection giving B's x = 3 shows.
		std::unique_ptr<Script::CStruct> tree(Node(c.type, {}, {Walk(0.25f), Walk(0.75f), Walk(0.5f)}));
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		EXPECT_EQ(owner.pads.listeners.size(), 1u);
		owner.pads.Send(LeftStickX(c.leftX));
		EXPECT_NEAR(PoseOf(owner, *root).x, c.x, 1e-4f);
		root.reset();
		// The tree is destroyed while the owner and its pads still stand, so an empty list means
		// that the node gave up its registration.
		EXPECT_TRUE(owner.pads.listeners.empty());
	}
}

TEST(AnimInputs, AButtonNodeNamingNoSingleButtonIsRefused)
{
	CTreeOwner owner;
	for (const char* button : {"leftstick_up", "upleft", "no_such_button"})
	{
		std::unique_ptr<Script::CStruct> tree(Node("OverlayButton", {C("button", button)}, {Walk(0.25f)}));
		std::string fault;
		EXPECT_EQ(Build(owner, tree.get(), &fault), nullptr) << button;
		EXPECT_NE(fault.find("OverlayButton node names no single button"), std::string::npos) << fault;
		// A refused node must not stay registered: the pads would otherwise call a listener that
		// no longer exists.
		EXPECT_TRUE(owner.pads.listeners.empty());
	}
}

// ---- Constraint bones: bone 0x200 set from bone 0x100, which the child turns a quarter turn about an axis.

TEST(AnimTree, ConstraintBonesTurnTheirBoneByAShareOfTheTarget)
{
	// Half of the target's quarter turn is 45 degrees, and a quaternion holds the sine and cosine
	// of half of that, 22.5 degrees or 0.3926991 radians.
	const float s22 = std::sin(0.3926991f);
	const float c22 = std::cos(0.3926991f);
	struct SCase
	{
		const char* what;
		const char* kind;
		const char* axis;
		float amount;
		// Compared component by component with its sign, since the twist case has to show the turn
		// going the other way.
		Mth::Quat expected;
	};
	const SCase cases[] = {
	    {"split at half: half the target's turn", "Split", "z", 0.5f, {0.0f, 0.0f, s22, c22}},
	    {"split at 0: the bind rotation", "Split", "z", 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
	    {"twist keeps the turn about x, the other way", "twist", "x", 0.5f, {-s22, 0.0f, 0.0f, c22}},
	    {"twist drops a turn about z", "twist", "z", 0.5f, {0.0f, 0.0f, 0.0f, 1.0f}},
	    {"an unknown kind leaves the bone alone", "sideways", "z", 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		auto* entry = new Script::CStruct;
		entry->AddChecksum("type"_crc, Name(c.kind));
		entry->AddChecksum("bone"_crc, 0x200);
		entry->AddChecksum("target"_crc, 0x100);
		entry->AddFloat("amount"_crc, c.amount);
		auto array = std::make_unique<Script::CArray>();
		array->SetSizeAndType(1, Script::ESymbolType::Structure);
		array->SetStructure(0, entry);
		// The owner keeps the array, and it must be in place before Build because the node looks
		// up its name while it is being built.
		owner.arrays[Name("arm_constraints")] = std::move(array);
		Script::CStruct* turn = Node("BoneRotate", {C("axis", c.axis)});
		// Added by hand because C would hash a text, while the skeleton's bone name is the bare
		// number 0x100.
		turn->AddChecksum("bone"_crc, 0x100);
		std::unique_ptr<Script::CStruct> tree(
		    Node("ConstraintBones", {C("ConstraintBones", "arm_constraints")},
		         {Node("FrameFactorOffset", {F("frame_factor_offset", 0.25f)}, {turn})}));
		// The offset of 0.25 above the rotating node puts it at a quarter of its full turn, which
		// gives the target the 90 degrees that the expected values start from.
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, tree.get());
		ASSERT_NE(root, nullptr);
		root->Update(0.0f);
		Anm::CPosePass pass;
		Anm::CPoseBuffer* pose = pass.BuildPose(owner, *root);
		ASSERT_NE(pose, nullptr);
		// Index 1 is bone 0x200, the constrained one; bone 0 is the target and is not checked
		// here.
		const Mth::Quat bone = pose->rotations[1];
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(bone[i], c.expected[i], 1e-5f) << i;
		pass.EndJobPass();
	}
}

TEST(AnimTree, ConstraintBonesRefuseArraysTheyCannotHold)
{
	struct SCase
	{
		const char* what;
		// -1 means that no array is registered at all, which differs from an array with 0 entries.
		int entries;
		uint32_t bone;
		const char* says;
	};
	// 21 is the smallest count over the limit of 20. Its entries are otherwise valid, so the
	// refusal can come only from the count; likewise the 0x999 case is at fault in its bone name
	// alone.
	const SCase cases[] = {
	    {"a missing array", -1, 0x200, "does not exist"},
	    {"a bone the skeleton lacks", 1, 0x999, "does not hold"},
	    {"more than twenty entries", 21, 0x200, "more than 20"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTreeOwner owner;
		if (c.entries >= 0)
		{
			auto array = std::make_unique<Script::CArray>();
			array->SetSizeAndType(static_cast<uint32_t>(c.entries), Script::ESymbolType::Structure);
			for (int i = 0; i < c.entries; ++i)
			{
				auto* entry = new Script::CStruct;
				entry->AddChecksum("type"_crc, "Split"_crc);
				entry->AddChecksum("bone"_crc, c.bone);
				entry->AddChecksum("target"_crc, 0x100);
				array->SetStructure(static_cast<uint32_t>(i), entry);
			}
			owner.arrays[Name("arm_constraints")] = std::move(array);
		}
		std::unique_ptr<Script::CStruct> tree(
		    Node("ConstraintBones", {C("ConstraintBones", "arm_constraints")}, {Walk(0.5f)}));
		std::string fault;
		EXPECT_EQ(Build(owner, tree.get(), &fault), nullptr);
		EXPECT_NE(fault.find(c.says), std::string::npos) << fault;
	}
}

} // namespace AnimTreeTests
