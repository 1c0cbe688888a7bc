// The entry's steps of physics: the world manager is made with its script functions (they are members of it), its
// world is built by the engine start of the first pass, and both are kept while the entry lives.
#include <memory>

#include "app/shell_physics.h"
#include "assets/ass_man.h"
#include "core/log.h"
#include "core/log_once.h"
#include "entry_internal.h"
#include "gel/physics/model_collision.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/scene_collision.h"
#include "gel/scripting/loading/function_registry.h"
#include "objects/components/model_component.h"
#include "objects/components/rigid_body_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "render/platform/prim_xenon.h"
#include "render/scene/engine.h"
#include "render/scene/scene_fx_materials.h"

namespace App
{
namespace EntryPhysicsDetail
{
namespace
{

// The first call makes the manager (without its world) and what goes with it.
bool CreatePhysicsManager(EntryContext& context)
{
	// The manager's pointer doubles as the mark that the whole set is made. Both
	// AddPhysicsScriptFunctions and StartPhysics call this, so whichever runs first builds the set
	// and the other finds it.
	if (context.physicsParts.physics != nullptr)
		return true;
	// Tested before anything is made, so a refusal leaves no half-built set and a later call
	// starts from the beginning.
	if (context.shellParts.services.state == nullptr)
		return FailStep(context, "no shell state for the physics frame");
	// The order follows the dependencies: the manager is given the frame, and the viewers,
	// phantoms, shell physics, assets and feelers are each given the manager. ReleasePhysics has
	// to keep to the same dependencies when it takes them down.
	context.physicsParts.physicsFrame =
	    std::make_unique<CPhysicsFrame>(*context.shellParts.services.state, context.display.graphicsOptions);
	context.physicsParts.physics = std::make_unique<Phys::Manager>(
	    Phys::SPhysicsServices{*context.physicsParts.physicsFrame, context.physicsParts.physicsSettings});
	context.physicsParts.shapeViewers =
	    std::make_unique<Phys::CShapeViewers>(*context.physicsParts.physics, context.physicsParts.viewerCanvas);
	context.physicsParts.proximPhantoms = std::make_unique<Phys::CProximPhantoms>(*context.physicsParts.physics);
	context.physicsParts.shellPhysics =
	    std::make_unique<CShellPhysics>(*context.physicsParts.physics, context.physicsParts.shapeViewers.get());
	context.physicsParts.physicsAssets = std::make_unique<Phys::CPhysicsAssets>(*context.physicsParts.physics);
	context.physicsParts.feelers = std::make_unique<Phys::CFeelerFunctions>(Phys::SFeelerServices{
	    *context.physicsParts.physics, context.physicsParts.feelerTerrain, &context.physicsParts.feelerScenes});
	return true;
}

} // namespace
} // namespace EntryPhysicsDetail

CShapeViewerCanvas::CShapeViewerCanvas(const SViewerCanvasServices& services)
    : m_services(services), m_materials(std::make_unique<Vyn::CScenePrimMaterials>(services.scenes)),
      m_keys(std::make_unique<std::minstd_rand>())
{
}

CShapeViewerCanvas::~CShapeViewerCanvas() = default;

// Drops the prim alone. The canvas keeps its materials and keys, and the next DrawLines with
// vertices makes a new prim.
void CShapeViewerCanvas::Release() { m_prim.reset(); }

void CShapeViewerCanvas::DrawLines(std::span<const Vyn::SPrimVertex> vertices)
{
	// An empty list means there is nothing to show, so the prim goes, and the lines of the
	// previous call with it.
	if (vertices.empty())
	{
		m_prim.reset();
		return;
	}
	if (m_prim == nullptr)
	{
		// These five are dereferenced below and must be there, while the effects are handed on as
		// they stand. The test runs only as long as there is no prim.
		if (m_services.engine == nullptr || m_services.core == nullptr || m_services.formats == nullptr ||
		    m_services.builtins == nullptr || m_services.binder == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "physics shape viewers",
			                     "there is no render core to draw on");
			// The prim stays null, so the next call with vertices looks for the services again.
			return;
		}
		const Vyn::SPrimServices services{*m_services.core,
		                                  *m_services.formats,
		                                  *m_services.builtins,
		                                  *m_services.binder,
		                                  m_services.effects,
		                                  *m_materials,
		                                  *m_keys};
		m_prim =
		    std::make_unique<Vyn::CXenonPrim>(services, Vyn::kPrimRegistered, &m_services.engine->sGetPrimRegistry());
	}
	const int count = static_cast<int>(vertices.size());
	// Each vertex gets one index of its own, so one count serves for both. A line list reads them
	// in pairs: 6 vertices take the indices 0 to 5 and make 3 separate lines.
	m_prim->Begin(Vyn::kPrimColour, Vyn::kPrimLineList, count, count);
	for (int i = 0; i < count; ++i)
	{
		m_prim->SetVertex(i, &vertices[static_cast<size_t>(i)]);
		m_prim->AddIndex(i);
	}
	m_prim->End();
}

Host::PhysicsShape* CModelCollisionRelay::FindAssetShape(uint32_t name, Ass::CAssetHandle& asset)
{
	// A model is in the asset context of the package that holds it, whichever context is current.
	const bool searchAll = m_assets->GetSearchAllContexts();
	m_assets->SetSearchAllContexts(true);
	Ass::CAsset* found = m_assets->FindAsset(name);
	// Put back straight after the lookup, ahead of every return below, so no path leaves the
	// shared asset manager searching all contexts.
	m_assets->SetSearchAllContexts(searchAll);
	// The name may belong to a collision asset instead of the skin itself. Such an asset is
	// followed one step to its dependency, which must then pass the same skin test as a skin found
	// directly.
	if (found != nullptr && found->GetType() == Ass::AssetType::kCollision)
		found = found->GetDependency();
	// The cast below relies on this test: only a loaded skin's data is read as model geometry.
	if (found == nullptr || found->GetType() != Ass::AssetType::kSkin || !found->IsLoaded() ||
	    found->GetData() == nullptr)
		return nullptr;
	const Phys::CModelCollision* collision =
	    Phys::GetModelCollision(*static_cast<const Vyn::CModelGeometry*>(found->GetData()));
	if (collision == nullptr)
		return nullptr;
	// The shape comes out of this asset's data, so the caller gets the asset along with it. On the
	// null returns the handle is left as it came, which lets GetModelCollisionShape try a second
	// name with it.
	asset.Set(found);
	return collision->GetShape();
}

// Reads the name in two ways: first as an asset's name, then as the id of a composite object,
// whose drawn model gives the asset name. If object A draws a model named B, the search for A
// fails and the search for B supplies the shape.
Host::PhysicsShape* CModelCollisionRelay::GetModelCollisionShape(uint32_t model, Ass::CAssetHandle& asset)
{
	// This test also covers FindAssetShape, which uses the asset manager without a test of its
	// own.
	if (m_assets == nullptr)
		return nullptr;
	if (Host::PhysicsShape* shape = FindAssetShape(model, asset))
		return shape;
	Obj::CCompositeObjectManager* composites = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	auto* object =
	    composites != nullptr ? dynamic_cast<Obj::CCompositeObject*>(composites->GetObjectByID(model)) : nullptr;
	auto* component = object != nullptr
	                      ? dynamic_cast<Obj::CModelComponent*>(object->GetComponent(Obj::kModelComponentType))
	                      : nullptr;
	const Vyn::CModel* drawn = component != nullptr ? component->GetModel() : nullptr;
	// A model whose first name is the name asked for was already searched for above without
	// success, so a second search is skipped.
	if (drawn == nullptr || drawn->GetFirstName() == model)
		return nullptr;
	return FindAssetShape(drawn->GetFirstName(), asset);
}

// Gives null without an engine, for an unknown sector, and for a sector whose collision is absent
// or of another type.
const Phys::CSectorCollision* CObjectPhysics::SectorCollision(uint32_t name) const
{
	Vyn::CSector* sector = m_engine != nullptr ? m_engine->sGetSector(name, nullptr) : nullptr;
	return sector != nullptr ? dynamic_cast<const Phys::CSectorCollision*>(sector->GetCollision()) : nullptr;
}

Host::PhysicsBody* CObjectPhysics::GetCollidableOfObject(uint32_t id)
{
	Obj::CCompositeObjectManager* composites = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	auto* object =
	    composites != nullptr ? dynamic_cast<Obj::CCompositeObject*>(composites->GetObjectByID(id)) : nullptr;
	// Of the collidable components, ours has only the rigid body.
	const auto* rigidBody =
	    object != nullptr
	        ? static_cast<const Obj::CRigidBodyComponent*>(object->GetComponent(Obj::kRigidBodyComponentType))
	        : nullptr;
	// A component can be there without a body. The id is then tried as a sector's name, just as
	// when no object has it.
	if (rigidBody != nullptr && rigidBody->GetBody() != nullptr)
		return rigidBody->GetBody();
	const Phys::CSectorCollision* collision = SectorCollision(id);
	return collision != nullptr ? collision->GetBody() : nullptr;
}

Host::PhysicsRef<Host::PhysicsShape> CObjectPhysics::GetCollisionShapeOfName(uint32_t name, Ass::CAssetHandle& asset)
{
	// A sector's body comes before a model of the same name. In that case the asset handle is not
	// touched; only the model path can set it.
	const Phys::CSectorCollision* collision = SectorCollision(name);
	if (collision != nullptr && collision->GetBody() != nullptr)
		return Host::PhysicsRef<Host::PhysicsShape>::Share(collision->GetBody()->GetShape());
	return Host::PhysicsRef<Host::PhysicsShape>::Share(m_models.GetModelCollisionShape(name, asset));
}

bool CObjectPhysics::AddProximPhantom(uint32_t node)
{
	if (m_phantoms == nullptr)
		return m_fallback.AddProximPhantom(node);
	const Phys::CSectorCollision* collision = SectorCollision(node);
	if (collision == nullptr)
		return false;
	const Host::PhysicsBody* body = collision->GetBody();
	// The mesh comes from the collision and the placement from its body. Without a body the
	// phantom is still added, with a default-constructed position and rotation.
	const Host::PhysicsVector position = body != nullptr ? body->GetPosition() : Host::PhysicsVector{};
	const Host::PhysicsRotation rotation = body != nullptr ? body->GetRotation() : Host::PhysicsRotation{};
	return m_phantoms->AddNode(node, collision->GetMesh(), position, rotation);
}

bool CObjectPhysics::SizeTriggerBody(uint32_t object, float radius)
{
	return m_phantoms != nullptr ? m_phantoms->SizeTrigger(object, radius) : m_fallback.SizeTriggerBody(object, radius);
}

void CObjectPhysics::MoveTriggerBody(uint32_t object, const Mth::Vector& position)
{
	// Unlike SizeTriggerBody, this does not turn to the fallback: without phantoms the move is
	// dropped. Only x, y and z are passed on.
	if (m_phantoms != nullptr)
		m_phantoms->MoveTrigger(object, {position.x, position.y, position.z});
}

void CObjectPhysics::RemoveTriggerBody(uint32_t object)
{
	if (m_phantoms != nullptr)
		m_phantoms->RemoveTrigger(object);
}

void CObjectPhysics::RemoveProximPhantom(uint32_t node)
{
	if (m_phantoms != nullptr)
		m_phantoms->RemoveNode(node);
}

bool CObjectPhysics::GetPhantomClosestPoint(uint32_t node, uint32_t object, Mth::Vector* out)
{
	Host::PhysicsVector point;
	if (m_phantoms == nullptr || !m_phantoms->ClosestPoint(node, object, &point))
		return false;
	*out = Mth::Vector(point.x, point.y, point.z, 1.0f);
	return true;
}

// Appends to the caller's list without clearing it, so entries already there stay. The member list
// is cleared first, so only what this Update reports is passed on.
void CObjectPhysics::TakeProximOverlaps(std::vector<SProximOverlap>& out)
{
	if (m_phantoms == nullptr)
		return;
	m_reports.clear();
	m_phantoms->Update(m_reports);
	for (const Phys::SProximReport& report : m_reports)
		out.push_back({report.object, report.node, report.begin});
}

// The callers must have checked that the manager and its world exist, as both are dereferenced
// here.
bool CObjectFeelers::Cast(const Mth::Vector& start, const Mth::Vector& end, uint32_t layer)
{
	Vyn::CFeeler feeler(start, end);
	return feeler.GetCollision(*m_physics->GetWorld(), layer);
}

bool CObjectFeelers::GetCollision(const Mth::Vector& start, const Mth::Vector& end)
{
	// Both tests are needed: the manager is made along with the script functions, but its world
	// only comes with StartPhysics. Until then the fallback answers.
	if (m_physics == nullptr || m_physics->GetWorld() == nullptr)
		return m_fallback.GetCollision(start, end);
	return Cast(start, end, Vyn::kFeelerLayer);
}

bool CObjectFeelers::GetCameraCollision(const Mth::Vector& start, const Mth::Vector& end)
{
	if (m_physics == nullptr || m_physics->GetWorld() == nullptr)
		return m_fallback.GetCameraCollision(start, end);
	return Cast(start, end, Vyn::kCameraFeelerLayer);
}

bool CObjectFeelers::GetCollisionHit(const Mth::Vector& start, const Mth::Vector& end, Obj::SFeelerHit* out)
{
	if (m_physics == nullptr || m_physics->GetWorld() == nullptr)
		return m_fallback.GetCollisionHit(start, end, out);
	// Cast returns only a yes or no, so a feeler is made here whose hit can be read afterwards. It
	// also gets the object lookup.
	Vyn::CFeeler feeler(start, end, nullptr, &m_objects);
	if (!feeler.GetCollision(*m_physics->GetWorld(), Vyn::kFeelerLayer))
		return false;
	// The details are optional: a caller may pass null just to learn whether something was hit. On
	// a miss nothing is written.
	if (out != nullptr)
	{
		out->point = feeler.GetHitPoint();
		out->normal = feeler.GetHitNormal();
		out->terrain = feeler.GetHitTerrain();
		// The sector the hit collision belongs to.
		out->name = feeler.GetHitNodeInfo();
		out->object = feeler.GetHitObject();
	}
	return true;
}

uint32_t CFeelerTerrainRelay::LookupTerrainType(int index)
{
	// The object system is released at the end of a pass while the feelers stay, so it can be
	// absent here; the answer is then 0.
	return m_objects != nullptr ? m_objects->TerrainTypes().LookupTerrainType(index) : 0;
}

Obj::CObject* CFeelerObjectsRelay::GetObjectByID(uint32_t id)
{
	const Obj::CCompositeObjectManager* objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	return objects != nullptr ? objects->GetObjectByID(id) : nullptr;
}

Vyn::CScene* CFeelerScenesRelay::FindSectorScene(uint32_t sectorName)
{
	Vyn::CScene* scene = nullptr;
	// The engine hands back the scene through the second argument, and it is used only when the
	// sector was found.
	if (m_engine == nullptr || m_engine->sGetSector(sectorName, &scene) == nullptr)
		return nullptr;
	return scene;
}

bool AddPhysicsScriptFunctions(EntryContext& context)
{
	if (!EntryPhysicsDetail::CreatePhysicsManager(context))
		return false;
	if (context.physicsParts.physicsFunctionsBound)
		return true;
	if (!AddUnboundRows(context, Phys::PhysicsScriptFunctionRows(), *context.physicsParts.physics) ||
	    !AddUnboundRows(context, Phys::FeelerScriptFunctionRows(), *context.physicsParts.feelers))
		return false;
	// Set only after both families are accepted. Later passes then return early, and
	// ReleasePhysics knows that there are owners to remove.
	context.physicsParts.physicsFunctionsBound = true;
	return true;
}

bool StartPhysics(EntryContext& context)
{
	if (!EntryPhysicsDetail::CreatePhysicsManager(context))
		return false;
	// Built once; later passes find it. The shape viewers the setting asks for are switched on with it.
	if (context.physicsParts.physics->CreateWorld())
		context.physicsParts.shapeViewers->SetMask(
		    static_cast<uint32_t>(context.physicsParts.physicsSettings.GetNumber(Phys::kShapeViewerSetting, 0)));
	// Done on every pass, also when the world was already built by an earlier one.
	context.physicsParts.physicsAssetsRelay.target = context.physicsParts.physicsAssets.get();
	context.physicsParts.physicsStandIn.Install(context.shellParts.services.physics,
	                                            context.physicsParts.shellPhysics.get());
	return true;
}

void ReleasePhysics(EntryContext& context)
{
	// The shell's slot and the asset relay are put back first, so neither leads to the objects
	// destroyed below.
	context.physicsParts.physicsStandIn.Restore(context.shellParts.services.physics);
	if (context.physicsParts.physicsAssetsRelay.target == context.physicsParts.physicsAssets.get())
		context.physicsParts.physicsAssetsRelay.target = nullptr;
	if (context.physicsParts.physicsFunctionsBound)
	{
		// The rows were bound with the manager and the feelers as owners, so they must leave the
		// registry while both still exist.
		Script::FunctionRegistry().RemoveOwner(context.physicsParts.physics.get());
		Script::FunctionRegistry().RemoveOwner(context.physicsParts.feelers.get());
		context.physicsParts.physicsFunctionsBound = false;
	}
	// The splats' box feelers leave the world before its manager goes.
	context.splats.Release();
	// Whatever was given the manager goes before it, and the frame goes last because the manager
	// was made with it. The canvas belongs to the context, so only its prim is released.
	context.physicsParts.feelers.reset();
	context.physicsParts.physicsAssets.reset();
	context.physicsParts.shellPhysics.reset();
	context.physicsParts.viewerCanvas.Release();
	context.physicsParts.shapeViewers.reset();
	context.physicsParts.proximPhantoms.reset();
	context.physicsParts.physics.reset();
	context.physicsParts.physicsFrame.reset();
}

} // namespace App
