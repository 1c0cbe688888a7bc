// The viewer-object component: the pad's requests and the turn they make.
#include "objects/components/viewer_obj_component.h"

#include <new>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object_manager.h"
#include "packages/cas_preloader.h"
#include "render/scene/model.h"

namespace Obj
{

namespace ViewerObjComponentDetail
{
namespace
{

// Pad button bits the viewer object reads.
constexpr uint32_t kButtonA = 0x8000;
constexpr uint32_t kButtonB = 0x2000;
constexpr uint32_t kTurnHeld = 0x20;
constexpr uint32_t kShoulderLeft = 0x4;
constexpr uint32_t kShoulderRight = 0x1;
constexpr uint32_t kScriptGuard = 0x100;
// Turn made by one Update, so ten Updates with the same turn request add up to 1.0.
constexpr float kTurnStep = 0.1f;

const Script::SMemberEntry kNoMembers[] = {{0, 0, nullptr}};

using Crc::literals::operator""_crc;

constexpr uint32_t kPreviewContext = 0x6F980DC3;
constexpr uint32_t kPreviewScript = 0xED9C1839;

// The timer node of the viewer's one-animation tree.
constexpr uint32_t kViewerAnimTimer = "viewer_anim_timer"_crc;

Ass::CAssMan* AssetsOf(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().assets : nullptr;
}

PakMan::CPakLoader* PakLoaderOf(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().pakLoader : nullptr;
}

} // namespace
} // namespace ViewerObjComponentDetail

CViewerObjComponent::~CViewerObjComponent()
{
	if (m_preloader != nullptr)
		m_preloader->UnloadByKey(0);
	if (m_loaded.GetAsset() != nullptr)
	{
		// Without an asset manager the handle is only released; with one the asset is unloaded
		// first, while the handle still refers to it.
		if (Ass::CAssMan* assets = ViewerObjComponentDetail::AssetsOf(*this))
			assets->UnloadAsset(m_loaded);
		m_loaded.Release();
	}
	// The object under inspection leaves nothing drawn behind it.
	if (CCompositeObject* object = GetObject())
		if (auto* model = dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)))
			model->ClearGeoms();
}

void CViewerObjComponent::InitFromStructure(Script::CStruct*)
{
	// A repeated call keeps the first preloader. It stays null when there is no loader or the
	// allocation fails, which the destructor allows for.
	if (m_preloader != nullptr)
		return;
	if (PakMan::CPakLoader* loader = ViewerObjComponentDetail::PakLoaderOf(*this))
		m_preloader.reset(new (std::nothrow) Cas::CSyncAssetPreloader(*loader));
}

bool CViewerObjComponent::RegisterMembers()
{
	// The table holds nothing but its closing row, so this type adds no script members.
	return Script::RegisterMemberFunctions(kViewerObjComponentType, ViewerObjComponentDetail::kNoMembers);
}

// Collects requests in m_requests; Update acts on them and clears them, so calls made between two
// Updates add up. The viewer pointer is kept as well and must stay valid until Update has used it,
// or be null.
void CViewerObjComponent::ReadPad(IViewerRequests* viewer, uint32_t held, uint32_t pressed, int firstRepeat, int repeat)
{
	using namespace ViewerObjComponentDetail;
	m_viewer = viewer;
	if (m_repeat < 0)
		m_repeat = firstRepeat;
	// A and B: a request on the press, then again after the first delay and every interval while held.
	if ((pressed & (kButtonA | kButtonB)) != 0)
	{
		// A wins when both buttons go down in the same call.
		m_requests |= (pressed & kButtonA) != 0 ? kRequestA : kRequestB;
		m_repeat = firstRepeat;
	}
	else if ((held & (kButtonA | kButtonB)) != 0)
	{
		// With firstRepeat 10 the count reaches 1 on the ninth held call and the request repeats;
		// with repeat 4 it then falls 3, 2, 1 and repeats every third call.
		if (--m_repeat < 2)
		{
			m_requests |= (held & kButtonA) != 0 ? kRequestA : kRequestB;
			m_repeat = repeat;
		}
	}
	else
		m_repeat = firstRepeat;

	// Bits 8 and 2 cancel each other when held together.
	if ((held & 8) != 0 && (held & 2) == 0)
		m_requests |= kViewerRequest2;
	else if ((held & 2) != 0 && (held & 8) == 0)
		m_requests |= kViewerRequest4;
	if ((pressed & 0x1000) != 0)
		m_requests |= kRequestX;
	else if ((pressed & 0x4000) != 0)
		m_requests |= kRequestY;
	if ((held & kTurnHeld) != 0)
	{
		// Shoulders turn the object only while kTurnHeld is down; holding both makes no turn.
		if ((held & kShoulderLeft) != 0 && (held & kShoulderRight) == 0)
			m_requests |= kTurnRight;
		else if ((held & kShoulderRight) != 0 && (held & kShoulderLeft) == 0)
			m_requests |= kTurnLeft;
	}
	// The shoulder scripts stay off while kTurnHeld is down, because the shoulders then turn the
	// object.
	if ((held & (kScriptGuard | kTurnHeld)) == 0)
	{
		if ((pressed & kShoulderLeft) != 0)
			Script::RunScriptByName("UserViewerL1", nullptr);
		else if ((pressed & kShoulderRight) != 0)
			Script::RunScriptByName("UserViewerL2", nullptr);
	}
}

void CViewerObjComponent::Update()
{
	using namespace ViewerObjComponentDetail;
	CCompositeObject* object = GetObject();
	for (const auto& [bit, angle] : {std::pair{kTurnLeft, kTurnStep}, std::pair{kTurnRight, -kTurnStep}})
	{
		if ((m_requests & bit) == 0 || object == nullptr)
			continue;
		Mth::Matrix turn;
		Mth::CreateRotateYMatrix(turn, angle);
		// m_turn keeps the whole turn so far, so the object's matrix is replaced each time; a
		// rotation set elsewhere is lost on the next turn.
		m_turn = m_turn * turn;
		object->SetMatrix(m_turn);
		object->SetDisplayMatrix(m_turn);
	}
	if (m_viewer != nullptr)
		m_viewer->AddRequests(((m_requests & kViewerRequest2) != 0 ? 2u : 0u) |
		                      ((m_requests & kViewerRequest4) != 0 ? 4u : 0u));
	// Requests last for one Update; without this a single press would act again on every later
	// one.
	m_requests = 0;
	// An animated object runs the preview script each frame, in the preview's asset context.
	if (object != nullptr && object->GetComponent(kAnimTreeComponentType) != nullptr)
	{
		const Ass::CScopedAssetContext context(AssetsOf(*this), kPreviewContext);
		Script::RunScript(kPreviewScript, nullptr, object);
	}
}

} // namespace Obj

namespace Obj
{

bool CViewerObjComponent::PlayAnim(uint32_t anim)
{
	using namespace ViewerObjComponentDetail;
	CCompositeObject* object = GetObject();
	auto* tree =
	    object != nullptr ? static_cast<CAnimTreeComponent*>(object->GetComponent(kAnimTreeComponentType)) : nullptr;
	// A tree implies an object, since the lookup gives null without one, so object needs no
	// further test below.
	if (tree == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "viewer object: no animation tree to play animation %08X on", anim);
		return false;
	}
	// { type = Cycle id = viewer_anim_timer anim = <anim> [ { type = Source anim = <anim> } ] }
	Script::CStruct root;
	root.AddChecksum("type"_crc, "Cycle"_crc);
	root.AddChecksum("id"_crc, kViewerAnimTimer);
	root.AddChecksum("anim"_crc, anim);
	// source goes into children and children into root by pointer, and nothing here frees them.
	auto* source = new Script::CStruct;
	source->AddChecksum("type"_crc, "Source"_crc);
	source->AddChecksum("anim"_crc, anim);
	auto* children = new Script::CArray;
	children->SetSizeAndType(1, Script::ESymbolType::Structure);
	children->SetStructure(0, source);
	root.AddArrayPointer(0, children);
	if (object->IsPaused())
		object->Pause(false);
	// The animation is found among the assets of the object's package first.
	const Ass::CScopedAssetContext context(AssetsOf(*this), object->GetAssetContext());
	const uint32_t ids[] = {kViewerAnimTimer};
	Script::CStruct params;
	// m_anim records an animation only if the tree took it, so ReloadAnim can tell whether the one
	// it replaces is playing. An anim of 0 gives false even if the tree is built.
	m_anim = tree->InitTree(&root, &params, ids, "viewer animation") ? anim : 0;
	return m_anim != 0;
}

bool CViewerObjComponent::ReloadAnim(uint32_t anim, const char* fileName)
{
	using namespace ViewerObjComponentDetail;
	Ass::CAssMan* assets = AssetsOf(*this);
	if (assets == nullptr || fileName == nullptr)
		return false;
	// Taken before the tree is destroyed, as it decides at the end whether to start the animation
	// again.
	const bool playing = m_anim == anim;
	// The tree lets go of the animation before its asset goes.
	if (playing)
		if (CCompositeObject* object = GetObject())
			if (auto* tree = static_cast<CAnimTreeComponent*>(object->GetComponent(kAnimTreeComponentType)))
				tree->DestroyTree();
	// The asset from an earlier reload goes first, then whatever is still found under anim, so
	// that the load below can use that key.
	if (m_loaded.GetAsset() != nullptr)
		assets->UnloadAsset(m_loaded);
	m_loaded.Release();
	const Ass::CScopedAssetContext context(assets, GetObject() != nullptr ? GetObject()->GetAssetContext() : 0);
	Ass::CAssetHandle old = assets->GetAsset(anim);
	if (old.GetAsset() != nullptr)
		assets->UnloadAsset(old);
	assets->LoadAsset(m_loaded, fileName, 0, anim);
	if (m_loaded.GetData() == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "viewer object: \"%s\" gives no animation",
		          fileName);
		m_anim = 0;
		return false;
	}
	// If the animation was not playing, loading alone is success and nothing is started.
	return !playing || PlayAnim(anim);
}

void CViewerObjComponent::ResetCamera()
{
	// Update multiplies onto m_turn, so resetting just the object's matrices would bring the old
	// rotation back on the next turn.
	m_turn = Mth::Matrix();
	if (CCompositeObject* object = GetObject())
	{
		object->SetMatrix(m_turn);
		object->SetDisplayMatrix(m_turn);
	}
}

} // namespace Obj
