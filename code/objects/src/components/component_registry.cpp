// The component types in their fixed registry order, each registered with its class's create function and member
// table (kBuiltComponents: every type of the order has its class). A type missing from that table would be
// registered without a create function: a structure naming it is refused with a message naming the type, and the
// object that asked for it is not created.
#include "objects/components/component_registry.h"

#include "core/crc.h"
#include "objects/components/ad_component.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/attach_component.h"
#include "objects/components/camera_component.h"
#include "objects/components/cinematic_camera_component.h"
#include "objects/components/constraint_component.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/fam_component.h"
#include "objects/components/floating_label_component.h"
#include "objects/components/input_components.h"
#include "objects/components/light_volume_component.h"
#include "objects/components/lock_object_component.h"
#include "objects/components/model_component.h"
#include "objects/components/motion_component.h"
#include "objects/components/node_array_component.h"
#include "objects/components/particle_chain_component.h"
#include "objects/components/particle_component.h"
#include "objects/components/particle_spline_component.h"
#include "objects/components/position_morph_component.h"
#include "objects/components/ragdoll_component.h"
#include "objects/components/rigid_body_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/components/small_components.h"
#include "objects/components/sound_components.h"
#include "objects/components/suspend_component.h"
#include "objects/components/viewer_obj_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/hook_manager_component.h"
#include "objects/proximity/proxim_object_component.h"
#include "objects/proximity/proxim_trigger.h"
#include "objects/proximity/proximity_component.h"

namespace Obj
{

namespace
{

// Registration is driven by this table: its rows are walked from top to bottom, and each type
// value is looked up in kBuiltComponents to obtain the class's functions, which go to the manager
// together with the row's name. The two tables are joined by the type value alone, so their rows
// need not line up: AnimTree is second here and eleventh there. Moving a row here changes the
// order in which the manager sees the types, while moving one in the other table changes nothing
// as long as its types stay distinct. A new component needs a row in both.
constexpr SComponentTypeName kComponentTypes[] = {
    {"ObjectProximity", 0x1D5B1AE6},
    {"AnimTree", 0x8536DBA5},
    {"ViewerObj", 0xB38129F1},
    {"Proximity", 0xE54DB2EE},
    {"Model", 0x286A8D26},
    {"Skeleton", 0x222756D5},
    {"Sound", 0x07713C7B},
    {"ProximTrigger", 0x98952FB6},
    {"LockObj", 0x5CB5CB7E},
    {"Attach", 0x2136837E},
    {"Motion", 0x0A015E17},
    {"Suspend", 0xCE0CA665},
    {"RigidBody", 0xFFB39248},
    {"ParticleChain", 0x6DCFEC46},
    {"Stream", 0x0F1641E3},
    {"NodeArray", 0xC472ECC5},
    {"ObjectHookManager", 0x27443708},
    {"Camera", 0xC4E311FA},
    {"FloatingLabel", 0xEADA1621},
    {"Input", 0x27D7CD28},
    {"Particle", 0xA9DB601E},
    {"FlexibleParticle", 0xC5BCEB9E},
    {"MovableContact", 0x408D2AA9},
    {"SetDisplayMatrix", 0x1BBF844D},
    {"WaitAndDie", 0x03AC8065},
    {"CutsceneUpdate", 0x208353AC},
    {"CinematicCamera", 0xEA0EEAFB},
    {"MatrixManipulation", 0x252FC4D6},
    {"AnimInfo", 0xF981B42E},
    {"Constraint", 0xC6B5710D},
    {"Hover", 0x0527482B},
    {"DisplayOrientationDebug", 0x62AE2346},
    {"OrbelanAd", 0x5AFE844E},
    {"Ragdoll", 0x8B5D73B0},
    {"AnimPreview", 0x55CB41F3},
    {"LightVolume", 0xC837AA70},
    {"DynamicLight", 0xD8BFC9F7},
    {"PositionMorph", 0x4EA42EAC},
    // After the fixed order: the facial-animation component, which the animation tree's FAM nodes listen to.
    {"FAM", 0x0301D67C},
};

// The component classes: their create function and member-table registration.
struct SBuiltComponent
{
	// The key matched against the type value of a kComponentTypes row. The match is on the full 32
	// bits, so a constant that differs from the number listed there leaves this row unused, with
	// no message from the lookup.
	uint32_t type;
	// Set in every row of the table below. A null create function therefore reaches the manager
	// only when the lookup finds no row at all.
	CCompositeObjectManager::CreateFunction create;
	// May be null. A row such as the one for kAttachComponentType has a create function but no
	// member registration, and that null is handed on to the manager as it stands.
	CCompositeObjectManager::RegisterMembersFunction registerMembers;
};

// The row order carries no meaning, because rows are found by type and not by position. A class
// listed here whose type has no row in kComponentTypes would not be registered, since nothing
// walks this table by itself.
constexpr SBuiltComponent kBuiltComponents[] = {
    {kObjectProximityType, &CObjectProximityComponent::Create, &CObjectProximityComponent::RegisterMembers},
    {kProximTriggerType, &CProximTriggerComponent::Create, &CProximTriggerComponent::RegisterMembers},
    {kObjectHookManagerComponentType, &CObjectHookManagerComponent::Create, nullptr},
    {kCameraComponentType, &CCameraComponent::Create, &CCameraComponent::RegisterMembers},
    {kModelComponentType, &CModelComponent::Create, &CModelComponent::RegisterMembers},
    {kSkeletonComponentType, &CSkeletonComponent::Create, &CSkeletonComponent::RegisterMembers},
    {kCinematicCameraComponentType, &CCinematicCameraComponent::Create, &CCinematicCameraComponent::RegisterMembers},
    {kDynamicLightComponentType, &CDynamicLightComponent::Create, &CDynamicLightComponent::RegisterMembers},
    {kPositionMorphComponentType, &CPositionMorphComponent::Create, &CPositionMorphComponent::RegisterMembers},
    {kLightVolumeComponentType, &CLightVolumeComponent::Create, &CLightVolumeComponent::RegisterMembers},
    {kAnimTreeComponentType, &CAnimTreeComponent::Create, &CAnimTreeComponent::RegisterMembers},
    {kAnimInfoComponentType, &CAnimInfoComponent::Create, &CAnimInfoComponent::RegisterMembers},
    {kAnimPreviewComponentType, &CAnimPreviewComponent::Create, &CAnimPreviewComponent::RegisterMembers},
    {kMotionComponentType, &CMotionComponent::Create, &CMotionComponent::RegisterMembers},
    {kAttachComponentType, &CAttachComponent::Create, nullptr},
    {kLockObjComponentType, &CLockObjComponent::Create, &CLockObjComponent::RegisterMembers},
    {kSuspendComponentType, &CSuspendComponent::Create, &CSuspendComponent::RegisterMembers},
    {kWaitAndDieComponentType, &CWaitAndDieComponent::Create, nullptr},
    {kHoverComponentType, &CHoverComponent::Create, &CHoverComponent::RegisterMembers},
    {kSetDisplayMatrixComponentType, &CSetDisplayMatrixComponent::Create, nullptr},
    {kCutsceneUpdateComponentType, &CCutsceneUpdateComponent::Create, nullptr},
    {kDisplayOrientationDebugComponentType, &CDisplayOrientationDebugComponent::Create, nullptr},
    {kMatrixManipulationComponentType, &CMatrixManipulationComponent::Create, nullptr},
    {kMovableContactComponentType, &CMovableContactComponent::Create, nullptr},
    {kFlexibleParticleComponentType, &CFlexibleParticleComponent::Create, &CFlexibleParticleComponent::RegisterMembers},
    {kSplineParticleComponentType, &CSplineParticleComponent::Create, &CSplineParticleComponent::RegisterMembers},
    {kViewerObjComponentType, &CViewerObjComponent::Create, &CViewerObjComponent::RegisterMembers},
    {kRigidBodyComponentType, &CRigidBodyComponent::Create, &CRigidBodyComponent::RegisterMembers},
    {kConstraintComponentType, &CConstraintComponent::Create, nullptr},
    {kRagdollComponentTypeId, &CRagdollComponent::Create, &CRagdollComponent::RegisterMembers},
    {kSoundComponentType, &CSoundComponent::Create, &CSoundComponent::RegisterMembers},
    {kStreamComponentType, &CStreamComponent::Create, &CStreamComponent::RegisterMembers},
    {kNodeArrayComponentType, &CNodeArrayComponent::Create, nullptr},
    {kFloatingLabelComponentType, &CFloatingLabelComponent::Create, nullptr},
    {kProximityComponentType, &CProximityComponent::Create, &CProximityComponent::RegisterMembers},
    {kInputComponentType, &CInputComponent::Create, &CInputComponent::RegisterMembers},
    {kAdComponentType, &CAdComponent::Create, nullptr},
    {kFAMComponentType, &CFAMComponent::Create, &CFAMComponent::RegisterMembers},
    {kParticleChainComponentType, &CParticleChainComponent::Create, &CParticleChainComponent::RegisterMembers},
};

// Returns a pointer into the constant table, so the result stays valid for the whole run and the
// caller must not free it.
const SBuiltComponent* FindBuilt(uint32_t type)
{
	// A linear scan is enough here: it runs once for each registered type, over a table of 39
	// rows. The first match wins, so a second row with the same type would never be reached.
	for (const SBuiltComponent& built : kBuiltComponents)
		if (built.type == type)
			return &built;
	// Null means that no class is listed for the type. The caller has to test for it before
	// reading either function.
	return nullptr;
}

} // namespace

// The span views the constant table itself, so it can be kept without copying. It gives the types
// in registration order, with FAM last, and can be read before or after registration because it
// does not depend on the manager.
std::span<const SComponentTypeName> ComponentTypeNames() { return kComponentTypes; }

// Returns false at the first type the manager refuses. Nothing is rolled back: if the fifth row,
// Model, were refused, the four before it would already have been passed to the manager and the 34
// after it would not be tried.
bool RegisterAllComponents(CCompositeObjectManager& manager)
{
	// The vibration component is not in the registry (no structure adds it); its members are there for code that
	// makes one, registered as the registry's own are (a refusal is logged and changes nothing else).
	CVibrationComponent::RegisterMembers();
	// The walk goes over the names and not over the classes, which keeps the fixed order and lets
	// a type without a class still reach the manager under its name.
	for (const SComponentTypeName& entry : kComponentTypes)
	{
		// Looked up once for each row and used for both function arguments below, so the two
		// always come from the same class.
		const SBuiltComponent* built = FindBuilt(entry.type);
		// Both arguments need their own null test, because built itself may be null. A null member
		// function alone does not show that the class is missing, as it also occurs in rows that
		// were found; only a null create function does.
		if (!manager.RegisterComponent(entry.type, built != nullptr ? built->create : nullptr,
		                               built != nullptr ? built->registerMembers : nullptr, entry.name))
			return false;
	}
	// Reached only when the manager accepted every row. The result does not tell whether each type
	// had a class, since a lookup that finds nothing is not counted as a failure here.
	return true;
}

} // namespace Obj
