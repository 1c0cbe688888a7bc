/*
 * Turns level nodes into composite objects and lights, and removes them again by name.
 * CLevelNodeInterfaces registers an interface for each node class with a parser; the interface's
 * Create merges the node over its profile and picks a builder by kind. A builder starts from a
 * component description, adds components that the node's flags ask for, and only then finalizes
 * the object. If a component cannot be made or finalizing leaves the object refused, the object is
 * destroyed and the builder yields null, so callers do not receive a half-built one.
 */
#include "objects/level/level_objects.h"

#include <memory>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/light_volume_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/level/level_geometry.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

namespace
{

using namespace Crc::literals;

using Script::CStruct;

constexpr uint32_t LevelObjectName(const char* text) { return Crc::NameChecksum(text); }

// Description arrays and keys known only by their checksums.
constexpr uint32_t kGameObjectComponents = 0x735A20BA;
constexpr uint32_t kGameObjectComponentsAlt = 0x51C7B9E6;
constexpr uint32_t kFlagAltComponents = 0xCD190EAE;
constexpr uint32_t kFlagTypedObject = 0xC4845086;
constexpr uint32_t kTypedObjectType = 0x24080E18;
constexpr uint32_t kCompositeTypePlain = 0xAD1C652B;
constexpr uint32_t kTreeScript = 0xD0D6A020;
constexpr uint32_t kFlagExtraScript = 0x2754407E;
constexpr uint32_t kExtraScript = 0x4620106D;
constexpr uint32_t kFlagSkeleton = 0x09794932;
constexpr uint32_t kFlagInteractive = 0xFA3A3F12;
constexpr uint32_t kInteractiveComponent = 0x59381F65;
constexpr uint32_t kFlagLightVolume = 0x17F21AA9;
constexpr uint32_t kFlagNoPositionMorph = 0xC0BB7D97;
constexpr uint32_t kFlagStream = 0x81C98276;
constexpr uint32_t kTargetComponent = 0x3618B878;
constexpr uint32_t kFlagExtraComponent = 0x2CD2ECC5;
constexpr uint32_t kExtraComponent = 0x5603188B;
constexpr uint32_t kTriggerSetKey = "trigger_checksum"_crc;
constexpr uint32_t kTriggerRadiusKey = "cube_length"_crc;
constexpr uint32_t kFlagObjectProximity = 0xBAA84D21;
constexpr uint32_t kFlagLockObj = 0x6D09024A;
constexpr uint32_t kFlagMotion = 0xC97AAF04;
constexpr uint32_t kInteractiveKey = 0xDB616875;
constexpr uint32_t kBouncyModelFlag = 0x94851832;

// Hands the pointer back unchanged and logs when it is null, which lets callers test and report in
// one condition.
CCompositeObjectManager* ManagerOr(CCompositeObjectManager* manager, uint32_t name)
{
	if (manager == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "level object %08X not made: there is no composite-object manager", name);
	return manager;
}

// A node without a name yields 0. The node itself must not be null.
uint32_t NodeName(const CStruct* node)
{
	uint32_t name = 0;
	node->GetChecksum(LevelObjectName("name"), &name);
	return name;
}

// A new object from the global component array `description` with the node as its parameters; null (logged)
// when the array is missing or a component could not be made.
CCompositeObject* FromDescription(CCompositeObjectManager& manager, uint32_t description, CStruct* node, bool finalize)
{
	const Script::CArray* components = Script::GetArray(description);
	if (components == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "level object %08X not made: its description array %08X is missing", NodeName(node), description);
		return nullptr;
	}
	// Builders that still add components pass false and call Finalize themselves; the others pass
	// true.
	return manager.CreateCompositeObject(components, node, finalize);
}

// Adds a component made from a copy of the node with "component" = type and the extra values of `fill`.
template <typename Fill> bool AddNodeComponent(CCompositeObject& object, const CStruct* node, uint32_t type, Fill fill)
{
	// Working on a copy keeps the type and the extra values out of the node, which the following
	// components read as well. They are added after the node's own values.
	CStruct structure;
	structure.AppendStructure(node);
	structure.AddChecksum(LevelObjectName("component"), type);
	fill(structure);
	return object.CreateComponentFromStructure(&structure, nullptr) != nullptr;
}

bool AddNodeComponent(CCompositeObject& object, const CStruct* node, uint32_t type)
{
	return AddNodeComponent(object, node, type, [](CStruct&) {});
}

// Always returns null, so a builder can log, destroy and leave in one statement. The object must
// not be used after this call.
CCompositeObject* Refuse(CCompositeObject* object, uint32_t name, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "level object %08X not made: %s", name, what);
	DestroyObject(object);
	return nullptr;
}

// A missing Model gives false, the same as a real model; only an explicit "none" gives true.
// Callers that need the key to be present must check that separately.
bool ModelIsNone(const CStruct* node)
{
	uint32_t model = 0;
	return node->GetChecksumOrString(LevelObjectName("Model"), &model) && model == LevelObjectName("none");
}

// The description comes unfinalized because the node's flags still add components. A missing Model
// key counts as a wish for a model here, as only "none" suppresses the component.
CCompositeObject* CreateBouncyObject(CCompositeObjectManager& manager, CStruct* node)
{
	CCompositeObject* object = FromDescription(manager, LevelObjectName("Bouncy_Composite_Structure"), node, false);
	if (object == nullptr)
		return nullptr;
	// Each step is guarded by made, so the first failure skips the remaining components and is
	// handled once, below.
	bool made = true;
	if (node->ContainsFlag(kFlagObjectProximity))
		made = made && AddNodeComponent(*object, node, LevelObjectName("ObjectProximity"));
	if (node->ContainsFlag(kFlagLockObj))
		made = made && AddNodeComponent(*object, node, LevelObjectName("LockObj"),
		                                [](CStruct& s) { s.AddChecksum(0, LevelObjectName("off")); });
	if (node->ContainsFlag(kFlagMotion))
		made = made && AddNodeComponent(*object, node, LevelObjectName("Motion"));
	if (node->ContainsFlag(LevelObjectName("ProximTrigger")))
		made = made && AddNodeComponent(*object, node, LevelObjectName("ProximTrigger"),
		                                [](CStruct& s) { s.AddChecksum(kTriggerSetKey, LevelObjectName("Bouncy")); });
	uint32_t interactive = 0;
	if (node->GetChecksum(kInteractiveKey, &interactive) && interactive == LevelObjectName("Interactive"))
		made = made && AddNodeComponent(*object, node, kInteractiveComponent);
	if (!ModelIsNone(node))
		made = made && AddNodeComponent(*object, node, LevelObjectName("Model"),
		                                [](CStruct& s) { s.AddChecksum(0, kBouncyModelFlag); });
	if (!made)
		return Refuse(object, NodeName(node), "one of its components could not be made");
	// Finalizing waits until all components exist, as they may require one another. Whether one of
	// them objected is known only afterwards, hence the test that follows.
	object->Finalize();
	if (object->IsRefused())
		return Refuse(object, NodeName(node), "a component lacks a component it requires or refused its values");
	return object;
}

// Begins with an empty object and lets the typed description supply the components, instead of
// reading a global component array. The node serves as the parameters.
CCompositeObject* CreateTypedObject(CCompositeObjectManager& manager, CStruct* node, uint32_t type)
{
	CCompositeObject* object = manager.CreateEmptyCompositeObject();
	if (object == nullptr)
		return nullptr;
	if (!object->InitFromDescription(type, node))
		return Refuse(object, NodeName(node), "its typed description could not be built");
	object->Finalize();
	if (object->IsRefused())
		return Refuse(object, NodeName(node), "a component lacks a component it requires or refused its values");
	return object;
}

// Components are made in a fixed order, each step running only if the previous ones succeeded.
// Some steps depend on that order: the light volume step may change the node before the model
// reads it, and the rigid body must precede the model.
CCompositeObject* CreatePlainGameObject(CCompositeObjectManager& manager, CStruct* node)
{
	const uint32_t description =
	    node->ContainsFlag(kFlagAltComponents) ? kGameObjectComponentsAlt : kGameObjectComponents;
	CCompositeObject* object = FromDescription(manager, description, node, false);
	if (object == nullptr)
		return nullptr;
	uint32_t nodeClass = 0;
	node->GetChecksum(LevelObjectName("class"), &nodeClass);
	const bool levelObject = nodeClass == LevelObjectName("LevelObject");
	uint32_t value = 0;
	bool made = true;
	// The "Tree" flag matters only together with the skeleton flag, where it selects AnimTree in
	// place of Skeleton.
	if (node->ContainsFlag(kFlagSkeleton))
		made = AddNodeComponent(*object, node,
		                        node->ContainsFlag(LevelObjectName("Tree")) ? LevelObjectName("AnimTree")
		                                                                    : LevelObjectName("Skeleton"));
	if (made && node->HasComponentNamed(LevelObjectName("ragdollName")))
		made = AddNodeComponent(*object, node, LevelObjectName("Ragdoll"));
	// Both a missing CollisionMode and the value "none" leave the object without a collision
	// component.
	if (made && node->GetChecksumOrString(LevelObjectName("CollisionMode"), &value) && value != LevelObjectName("none"))
		made = AddNodeComponent(*object, node, LevelObjectName("collision"));
	// The interactive flag is honoured only for nodes of class LevelObject; on other classes it is
	// ignored.
	if (made && levelObject && node->ContainsFlag(kFlagInteractive))
		made = AddNodeComponent(*object, node, kInteractiveComponent);
	if (made && node->ContainsFlag(kFlagLightVolume))
	{
		// A beam whose model the global substitutes list names clones another object's geoms (its model component,
		// made below, reads the changed node) instead of loading a model of its own.
		CLightVolumeComponent::SubstituteModel(*node);
		// A follow spot moves its object itself: it gets no position morph.
		if (!node->ContainsFlag(kFlagNoPositionMorph) && !CLightVolumeComponent::HasFollowTarget(*node))
			made = AddNodeComponent(*object, node, LevelObjectName("PositionMorph"));
		made = made && AddNodeComponent(*object, node, LevelObjectName("LightVolume"));
		// Marks the object as a level object whatever its node class is, so a GameObject node with
		// a light volume gets the mark too.
		object->SetFlag(kFlagLevelObject, true);
	}
	// A prop of the level that falls and is pushed: its rigid body is made from the node (hull points, mass, ...) at
	// the node's place, before its model, so that the model draws where the body moved it; values the body refuses
	// refuse the object.
	if (made && node->ContainsFlag(LevelObjectName("RigidBody")))
		made = AddNodeComponent(*object, node, LevelObjectName("RigidBody"));
	// A LevelObject node gets a model component in any case, while other classes need a Model
	// value other than "none". With Model "none", a GameObject node therefore gets no model
	// component, but a LevelObject node still does.
	if (made && (levelObject || (node->HasComponentNamed(LevelObjectName("Model")) && !ModelIsNone(node))))
	{
		made = AddNodeComponent(*object, node, LevelObjectName("Model"));
		if (levelObject)
			object->SetFlag(kFlagLevelObject, true);
	}
	if (made && node->ContainsFlag(kFlagStream))
	{
		made = AddNodeComponent(*object, node, LevelObjectName("Stream"));
		// The description may already have supplied a Sound component; the test avoids making a
		// second one beside it.
		if (made && object->GetComponent(LevelObjectName("Sound")) == nullptr)
			made = AddNodeComponent(*object, node, LevelObjectName("Sound"));
	}
	if (made && node->ContainsFlag(LevelObjectName("Target")))
		made = AddNodeComponent(*object, node, kTargetComponent);
	if (made && node->ContainsFlag(kFlagExtraComponent))
		made = AddNodeComponent(*object, node, kExtraComponent);
	// The set is named "GameObj" here, where the bouncy builder uses "Bouncy", and the trigger
	// also receives a length of 0.4.
	if (made && node->ContainsFlag(LevelObjectName("ProximTrigger")))
		made = AddNodeComponent(*object, node, LevelObjectName("ProximTrigger"),
		                        [](CStruct& s)
		                        {
			                        s.AddChecksum(kTriggerSetKey, LevelObjectName("GameObj"));
			                        s.AddFloat(kTriggerRadiusKey, 0.4f);
		                        });
	// Tested before the scripts below, so they do not run on an object that lacks a component it
	// asked for.
	if (!made)
		return Refuse(object, NodeName(node), "one of its components could not be made");
	// Both scripts start while the object has its components but is not finalized yet. This test
	// looks for a value named "Tree", whereas the skeleton step above tests a flag of that name.
	if (node->HasComponentNamed(LevelObjectName("Tree")))
		object->RunScript(kTreeScript, 0, node);
	if (node->ContainsFlag(kFlagExtraScript))
		object->RunScript(kExtraScript, 0, node);
	object->Finalize();
	if (object->IsRefused())
		return Refuse(object, NodeName(node), "a component lacks a component it requires or refused its values");
	return object;
}

// Calls the script function through its registered name instead of linking to it, so this code
// works only where that function has been registered. The object is identified by name alone.
void SetObjectColor(uint32_t name, int32_t color)
{
	const Script::CFunction function = Script::GetScriptFunction(LevelObjectName("SetObjectColor"));
	if (function == nullptr)
	{
		// The level's node functions register it wherever level objects are made; without them the colour is
		// dropped, said once.
		Core::LogOnce(Core::LogChannel::Object, "SetObjectColor", Core::LogLevel::Error,
		              "SetObjectColor: the script function is not registered; level objects keep their colour");
		return;
	}
	CStruct params;
	params.AddChecksum(LevelObjectName("name"), name);
	params.AddInteger(LevelObjectName("color"), color);
	function(&params, nullptr);
}

} // namespace

CCompositeObject* CreateLevelLightObject(CStruct* node, CCompositeObjectManager* manager)
{
	// The order inside the condition matters: NodeName reads the node, so the null test must come
	// first. A null node fails silently, a null manager is logged.
	if (node == nullptr || (manager = ManagerOr(manager, NodeName(node))) == nullptr)
		return nullptr;
	// Nothing is added after the description, so the object is finalized during creation; type and
	// flag are set on the finished object.
	CCompositeObject* object = FromDescription(*manager, LevelObjectName("LevelLight_Composite_Structure"), node, true);
	if (object != nullptr)
	{
		object->SetType(LevelObjectName("LevelLight"));
		object->SetFlag(kFlagLevelObject, true);
	}
	return object;
}

CCompositeObject* CreateConstraintObject(CStruct* node, CCompositeObjectManager* manager)
{
	if (node == nullptr || (manager = ManagerOr(manager, NodeName(node))) == nullptr)
		return nullptr;
	return FromDescription(*manager, LevelObjectName("Constraint_Composite_Structure"), node, true);
}

CCompositeObject* CreateParticleObject(CStruct* node, CCompositeObjectManager* manager)
{
	if (node == nullptr || (manager = ManagerOr(manager, NodeName(node))) == nullptr)
		return nullptr;
	// Two independent choices select one of four descriptions. A FlexParticle node without
	// HasMotion takes "FlexParticle_Composite_Structure"; with the flag it takes the "Moving_"
	// variant. A missing ParticleType counts as not flexible.
	uint32_t type = 0;
	const bool flexible =
	    node->GetChecksum(LevelObjectName("ParticleType"), &type) && type == LevelObjectName("FlexParticle");
	const bool moving = node->ContainsFlag(LevelObjectName("HasMotion"));
	const char* description =
	    flexible ? (moving ? "Moving_FlexParticle_Composite_Structure" : "FlexParticle_Composite_Structure")
	             : (moving ? "Moving_Particle_Composite_Structure" : "Particle_Composite_Structure");
	return FromDescription(*manager, LevelObjectName(description), node, true);
}

// Picks a builder, then starts the node's script and applies its colour. These last two steps are
// common to all builders and happen only for an object that was built completely.
CCompositeObject* CreateGameObject(CStruct* node, CCompositeObjectManager* manager)
{
	if (node == nullptr || (manager = ManagerOr(manager, NodeName(node))) == nullptr)
		return nullptr;
	uint32_t compositeType = 0;
	const bool hasCompositeType = node->GetChecksum(LevelObjectName("Composite_Type"), &compositeType);
	CCompositeObject* object = nullptr;
	// The tests are ordered by precedence: bouncy wins over the typed flag, and that flag wins
	// over a Composite_Type value. A type equal to kCompositeTypePlain, or none at all, ends in
	// the plain builder.
	if (node->ContainsFlag(LevelObjectName("Bouncy")) ||
	    (hasCompositeType && compositeType == LevelObjectName("bouncy_object")))
		object = CreateBouncyObject(*manager, node);
	else if (node->ContainsFlag(kFlagTypedObject))
		object = CreateTypedObject(*manager, node, kTypedObjectType);
	else if (hasCompositeType && compositeType != kCompositeTypePlain)
		object = CreateTypedObject(*manager, node, compositeType);
	else
		object = CreatePlainGameObject(*manager, node);
	if (object == nullptr)
		return nullptr;
	uint32_t trigger = 0;
	if (node->GetChecksum(LevelObjectName("TriggerScript"), &trigger))
	{
		// Stays null when the node has no "params" structure, and the script is then started
		// without parameters.
		CStruct* params = nullptr;
		node->GetStructure(LevelObjectName("params"), &params);
		object->RunScript(trigger, 0, params);
	}
	int32_t color = 0;
	// Presence of the key decides, not its value, so a colour of 0 is applied as well.
	if (node->GetInteger(LevelObjectName("color"), &color))
		SetObjectColor(NodeName(node), color);
	return object;
}

// The caller owns the returned structure and must delete it. A null node gives an empty structure,
// not null, so the result can be dereferenced without a test.
CStruct* MergeNodeOverProfile(const CStruct* node)
{
	auto* merged = new CStruct;
	CStruct* profile = nullptr;
	if (node == nullptr)
		return merged;
	if (node->GetStructure(LevelObjectName("Profile"), &profile))
		merged->AppendStructure(profile);
	// Appended second and replacing, so the node's values win over those of the profile.
	merged->AppendStructureReplacing(node);
	uint32_t model = 0;
	// The exception to that precedence: a node whose Model is "none" takes the profile's model. If
	// the profile says "crate" and the node says "none", the merge above leaves "none" and this
	// block turns it back into "crate".
	if (profile != nullptr && ModelIsNone(node) && profile->GetChecksumOrString(LevelObjectName("Model"), &model))
	{
		merged->RemoveComponent(LevelObjectName("Model"));
		const char* text = nullptr;
		// The model was read as a checksum above, which loses the text. Reading it again as a
		// string keeps the kind of value that the profile used.
		if (profile->GetString(LevelObjectName("Model"), &text))
			merged->AddString(LevelObjectName("Model"), text);
		else
			merged->AddChecksum(LevelObjectName("Model"), model);
	}
	return merged;
}

// Kills each living object with this name, not just the first. Objects that are already dead are
// passed over and do not count as found.
bool DestroyObjectsNamed(uint32_t name, CCompositeObjectManager* manager)
{
	if ((manager = ManagerOr(manager, name)) == nullptr)
		return false;
	// The callback captures nothing, so the name and the result travel through its user pointer.
	// The walk finishes before this local goes out of scope.
	struct SWalk
	{
		uint32_t name;
		bool found;
	} walk{name, false};
	manager->ForEachObject(
	    [](CObject* object, void* user)
	    {
		    auto* w = static_cast<SWalk*>(user);
		    if (object->GetId() == w->name && !object->IsDead())
		    {
			    w->found = true;
			    object->Kill();
		    }
	    },
	    &walk);
	return walk.found;
}

void CLevelObjectNodeInterface::Parse(CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone)
{
	// Only the LevelObject kind deactivates the sector of the same name, and it does so before the
	// base class parses the node, whether or not an object gets created.
	if (m_kind == EKind::LevelObject)
	{
		if (ILevelSector* sector = m_scenes != nullptr ? m_scenes->GetSector(info.name) : nullptr)
			sector->SetActive(false);
	}
	CNodeInterface::Parse(node, info, zone);
}

bool CLevelObjectNodeInterface::Create(CStruct* node, const NodeAr::CNodeInfo& info)
{
	if (node == nullptr)
		return false;
	// Lights are built from the node itself, without merging a profile, and may succeed without
	// any object.
	if (m_kind == EKind::LevelLight)
	{
		// The light object's dynamic light makes the node's light; an object whose description gives it none (or no
		// object at all) leaves the light to be made here, straight into the render core's light manager.
		CCompositeObject* object = CreateLevelLightObject(node, m_objects);
		if (object != nullptr && object->GetComponent(LevelObjectName("DynamicLight")) != nullptr)
			return true;
		Mth::Vector position;
		NodeAr::GetPositionFromNode(node, &position);
		const bool light =
		    m_scenes != nullptr && m_scenes->CreateLevelLight(*node, NodeName(node), info.createdAtStart, position);
		// One of the two is enough: an object lacking a dynamic light still counts when the light
		// manager made nothing.
		return light || object != nullptr;
	}
	// The merged structure is freed when this function returns, so the pointer given to the
	// builders is valid only during the call.
	const std::unique_ptr<CStruct> merged(MergeNodeOverProfile(node));
	switch (m_kind)
	{
	case EKind::Constraint:
		return CreateConstraintObject(merged.get(), m_objects) != nullptr;
	case EKind::ParticleObject:
		return CreateParticleObject(merged.get(), m_objects) != nullptr;
	// GameObject and LevelObject share this builder; the plain path tells them apart by the node's
	// "class" value, not by m_kind.
	default:
		return CreateGameObject(merged.get(), m_objects) != nullptr;
	}
}

bool CLevelObjectNodeInterface::Destroy(CStruct*, uint32_t name, uint32_t)
{
	// The objects first: a light object's dynamic light kills its own light.
	const bool object = DestroyObjectsNamed(name, m_objects);
	// Both removals are evaluated into variables first, so finding an object does not keep the
	// light from being killed.
	const bool light = m_kind == EKind::LevelLight && m_scenes != nullptr && m_scenes->KillLevelLight(name);
	return light || object;
}

// Only passes the services on; no parser knows these interfaces until Register is called.
CLevelNodeInterfaces::CLevelNodeInterfaces(const SLevelNodeServices& services)
    : m_gameObject(CLevelObjectNodeInterface::EKind::GameObject, services.scenes, services.objects),
      m_levelObject(CLevelObjectNodeInterface::EKind::LevelObject, services.scenes, services.objects),
      m_constraint(CLevelObjectNodeInterface::EKind::Constraint, services.scenes, services.objects),
      m_particle(CLevelObjectNodeInterface::EKind::ParticleObject, services.scenes, services.objects),
      m_light(CLevelObjectNodeInterface::EKind::LevelLight, services.scenes, services.objects),
      m_geometry(services.scenes, services.objects), m_occluder(services.scenes)
{
}

// The parser was given pointers to members of this object, so they have to be withdrawn before the
// members go. A registered parser must therefore still exist at this point.
CLevelNodeInterfaces::~CLevelNodeInterfaces() { Unregister(); }

void CLevelNodeInterfaces::Register(NodeAr::CNodeArrayParser& parser)
{
	// Moving to a different parser first withdraws the interfaces from the old one, so at most one
	// parser is remembered. Calling again with the same parser registers without withdrawing
	// first.
	if (m_parser != nullptr && m_parser != &parser)
		ForEach(*m_parser, false);
	m_parser = &parser;
	ForEach(parser, true);
}

void CLevelNodeInterfaces::Unregister()
{
	if (m_parser != nullptr)
		ForEach(*m_parser, false);
	// Forgetting the parser makes a second call, such as the one from the destructor, do nothing.
	m_parser = nullptr;
}

// Adding and removing share this one table, so each interface is withdrawn under the same class
// name it was registered with. A new node class needs its entry only here.
void CLevelNodeInterfaces::ForEach(NodeAr::CNodeArrayParser& parser, bool add)
{
	const std::pair<const char*, NodeAr::CNodeInterface*> interfaces[] = {
	    {"GameObject", &m_gameObject},   {"LevelObject", &m_levelObject}, {"Constraint", &m_constraint},
	    {"ParticleObject", &m_particle}, {"LevelLight", &m_light},        {"LevelGeometry", &m_geometry},
	    {"Occluder", &m_occluder}};
	for (const auto& [name, node] : interfaces)
	{
		if (add)
			parser.RegisterInterface(LevelObjectName(name), node);
		else
			parser.UnregisterInterface(LevelObjectName(name), node);
	}
}

} // namespace Obj
