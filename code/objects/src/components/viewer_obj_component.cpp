// The viewer-object component: the pad's requests and the turn they make.
#include "objects/components/viewer_obj_component.h"

#include <new>

#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_component.h"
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
constexpr float kTurnStep = 0.1f;

const Script::SMemberEntry kNoMembers[] = {{0, 0, nullptr}};

} // namespace
} // namespace ViewerObjComponentDetail

CViewerObjComponent::CViewerObjComponent() : CBaseComponent(kViewerObjComponentType) {}

CViewerObjComponent::~CViewerObjComponent()
{
	// The object under inspection leaves nothing drawn behind it.
	if (CCompositeObject* object = GetObject())
		if (auto* model = dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)))
			model->ClearGeoms();
}

CBaseComponent* CViewerObjComponent::Create() { return new (std::nothrow) CViewerObjComponent; }

bool CViewerObjComponent::RegisterMembers()
{
	return Script::RegisterMemberFunctions(kViewerObjComponentType, ViewerObjComponentDetail::kNoMembers);
}

void CViewerObjComponent::ReadPad(IViewerRequests* viewer, uint32_t held, uint32_t pressed, int firstRepeat, int repeat)
{
	using namespace ViewerObjComponentDetail;
	m_viewer = viewer;
	if (m_repeat < 0)
		m_repeat = firstRepeat;
	// A and B: a request on the press, then again after the first delay and every interval while held.
	if ((pressed & (kButtonA | kButtonB)) != 0)
	{
		m_requests |= (pressed & kButtonA) != 0 ? kRequestA : kRequestB;
		m_repeat = firstRepeat;
	}
	else if ((held & (kButtonA | kButtonB)) != 0)
	{
		if (--m_repeat < 2)
		{
			m_requests |= (held & kButtonA) != 0 ? kRequestA : kRequestB;
			m_repeat = repeat;
		}
	}
	else
		m_repeat = firstRepeat;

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
		if ((held & kShoulderLeft) != 0 && (held & kShoulderRight) == 0)
			m_requests |= kTurnRight;
		else if ((held & kShoulderRight) != 0 && (held & kShoulderLeft) == 0)
			m_requests |= kTurnLeft;
	}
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
		m_turn = m_turn * turn;
		object->SetMatrix(m_turn);
		object->SetDisplayMatrix(m_turn);
	}
	if (m_viewer != nullptr)
		m_viewer->AddRequests(((m_requests & kViewerRequest2) != 0 ? 2u : 0u) |
		                      ((m_requests & kViewerRequest4) != 0 ? 4u : 0u));
	m_requests = 0;
}

} // namespace Obj
