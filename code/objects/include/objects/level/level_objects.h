// Level node objects: the builders that turn a level's "GameObject", "LevelObject", "Constraint", "ParticleObject"
// and "LevelLight" nodes into composite objects, and the node interfaces of those classes (with the level-geometry
// ones of level_geometry.h) that the node-array parser calls.
//
// Each kind of object starts from a global array of component structures (its description): a builder whose array
// is missing makes no object (logged). A plain game object then gets further components by what its node holds
// (model, skeleton, collision, sound stream, proximity trigger, ...): each is made from a copy of the node with
// "component" added; the flag "RigidBody" makes the object a rigid body of the physics world from the node's values
// (Obj::CRigidBodyComponent). The composite-object manager's rules hold throughout: a component type without a class
// refuses the object, which is then not made at all.
//
// "GameObject", "Constraint" and "ParticleObject" nodes are built from the node merged over its "Profile" (the
// node's own values win, except that a "Model" of none takes the profile's model). Destroying any of these nodes
// kills every object whose identifier is the node's name. "LevelObject" nodes first switch the scene sector of
// their name off when they are parsed.
//
// The builders create through the composite-object manager given (null: none, and they make nothing). Main thread
// only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"
#include "objects/level/level_geometry.h"
#include "objects/level/level_scene.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{

class CCompositeObject;
class CCompositeObjectManager;

// Object flag of objects that stand for a piece of the level (lights, level objects, light volumes).
inline constexpr uint32_t kFlagLevelObject = 1u << 5;

CCompositeObject* CreateLevelLightObject(Script::CStruct* node, CCompositeObjectManager* manager = nullptr);
CCompositeObject* CreateConstraintObject(Script::CStruct* node, CCompositeObjectManager* manager = nullptr);
// "ParticleType" FlexParticle picks the flexible variant, the flag "HasMotion" the moving one.
CCompositeObject* CreateParticleObject(Script::CStruct* node, CCompositeObjectManager* manager = nullptr);
// A bouncy object ("Bouncy", or "Composite_Type" bouncy_object), a typed one ("Composite_Type" naming a
// composite-object description, or the flag 0xC4845086), else a plain game object; then the node's
// "TriggerScript" runs on it with "params", and an integer "color" goes to the script function SetObjectColor.
CCompositeObject* CreateGameObject(Script::CStruct* node, CCompositeObjectManager* manager = nullptr);

// A copy of the node over its "Profile" (see above); the caller owns it.
Script::CStruct* MergeNodeOverProfile(const Script::CStruct* node);

// Kills every object of the manager whose identifier is `name`; false when there was none.
bool DestroyObjectsNamed(uint32_t name, CCompositeObjectManager* manager = nullptr);

class CLevelObjectNodeInterface final : public NodeAr::CNodeInterface
{
public:
	enum class EKind
	{
		GameObject,
		LevelObject,
		Constraint,
		ParticleObject,
		LevelLight,
	};

	// Null scenes: the installed ones, looked up at each call; null objects: no objects are made.
	explicit CLevelObjectNodeInterface(EKind kind, ILevelScenes* scenes = nullptr,
	                                   CCompositeObjectManager* objects = nullptr)
	    : m_kind(kind), m_scenes(scenes), m_objects(objects)
	{
	}

	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override;
	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo& info) override;
	bool Destroy(Script::CStruct* node, uint32_t name, uint32_t argument) override;

private:
	EKind m_kind;
	ILevelScenes* m_scenes;
	CCompositeObjectManager* m_objects;
};

// What the level's node interfaces work on: the program's scenes (null: none) and the composite-object manager
// (null: none, and the nodes make no objects).
struct SLevelNodeServices
{
	ILevelScenes* scenes = nullptr;
	CCompositeObjectManager* objects = nullptr;
};

// The interfaces of "GameObject", "LevelObject", "Constraint", "ParticleObject", "LevelLight", "LevelGeometry" and
// "Occluder", owned by the program part that made its scenes: registered with a parser, and taken out of it again
// when the owner goes, so no parser keeps an interface (or the scenes behind it) that is gone.
class CLevelNodeInterfaces
{
public:
	explicit CLevelNodeInterfaces(const SLevelNodeServices& services);
	~CLevelNodeInterfaces();
	CLevelNodeInterfaces(const CLevelNodeInterfaces&) = delete;
	CLevelNodeInterfaces& operator=(const CLevelNodeInterfaces&) = delete;

	void Register(NodeAr::CNodeArrayParser& parser);
	// Takes the interfaces out of the parser they were registered with (nothing when none).
	void Unregister();

private:
	void ForEach(NodeAr::CNodeArrayParser& parser, bool add);

	CLevelObjectNodeInterface m_gameObject;
	CLevelObjectNodeInterface m_levelObject;
	CLevelObjectNodeInterface m_constraint;
	CLevelObjectNodeInterface m_particle;
	CLevelObjectNodeInterface m_light;
	CLevelGeometryNodeInterface m_geometry;
	COccluderNodeInterface m_occluder;
	NodeAr::CNodeArrayParser* m_parser = nullptr;
};

} // namespace Obj
