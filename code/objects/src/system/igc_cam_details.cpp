/*
 * Plays an in-game camera as a movie: it makes a camera object, shows its camera and steps a
 * camera script on it until the script finishes. `InitFromStruct` builds these in order and stops
 * at the first failure, leaving what was already made for the destructor to remove. `Update` then
 * drives the script and ends the movie when the script is done or the object has gone. The object
 * is held through its alive reference and fetched again for each use.
 */
#include "objects/system/igc_cam_details.h"

#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/instance_manager.h"
#include "objects/system/object_system.h"

namespace Obj
{

namespace IgcCamDetailsDetail
{
namespace
{

constexpr uint32_t kNameKey = "name"_crc;
constexpr uint32_t kTrueName = "true"_crc;
constexpr uint32_t kFalseName = "false"_crc;

// Logs the reason together with the movie's name and returns false, so that each failure is one
// return.
bool Refuse(uint32_t name, const char* why)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "in-game camera %#010x: %s", name, why);
	return false;
}

} // namespace
} // namespace IgcCamDetailsDetail

CIGCCamDetails::CIGCCamDetails(uint32_t name, CObjectSystem& objects)
    : CMovieDetails(name, objects.Services().cameras), m_objects(objects)
{
}

CIGCCamDetails::~CIGCCamDetails()
{
	// The order matters: the view lets go of the camera before the object that carries it is
	// killed, and the script goes before the object it runs on.
	ShowCamera(nullptr);
	m_cameraScript.reset();
	if (CObject* object = GetCameraObject())
		object->Kill();
	m_cameraObject.Release();
}

CObject* CIGCCamDetails::GetCameraObject() const
{
	// Goes through the alive reference, so callers must expect null both before the object is made
	// and after it has gone.
	const auto* alive = m_cameraObject.GetAs<CObject::CAliveRefCounted>();
	return alive != nullptr ? alive->GetOwner() : nullptr;
}

bool CIGCCamDetails::InitFromStruct(Script::CStruct* params)
{
	using namespace IgcCamDetailsDetail;
	m_pausable = params == nullptr || !params->ContainsFlag(kIgcCamNoPauseFlag);
	Script::CStruct objectParams;
	if (params != nullptr)
		objectParams.AppendStructure(params);
	// "name" is the movie's own and must not reach the camera object. The copy also leaves the
	// caller's structure unchanged.
	objectParams.RemoveComponent(kNameKey);
	// The flag is the opposite of pausable: a camera marked as not pausable gets "true" under the
	// game time key.
	objectParams.AddChecksum(kIgcCamGameTimeKey, m_pausable ? kFalseName : kTrueName);

	const Script::CArray* components = Script::GetArray(kIgcCamComponentsGlobal);
	if (components == nullptr)
		return Refuse(GetName(), "the camera objects' component list is not in the script data");
	CCompositeObject* object = nullptr;
	CCompositeObjectInstanceManager* instances = m_objects.Instances();
	// The camera pool is preferred when it exists. If creation in it fails there is no second try
	// as an ordinary composite object.
	if (instances != nullptr && instances->FindPool(kIgcCamPoolKey) != nullptr)
		object = instances->CreateInstance(components, &objectParams, 0, kIgcCamPoolKey, true);
	else if (CCompositeObjectManager* composites = m_objects.CompositeObjects())
		object = composites->CreateCompositeObject(components, &objectParams, true);
	if (object == nullptr)
		return Refuse(GetName(), "its camera object could not be made");
	// Held before the remaining checks, so that a later refusal still leaves the destructor able
	// to kill the object.
	m_cameraObject.Assign(&object->GetAliveRef());

	const CCameraComponent* camera = GetCameraComponent(object);
	if (camera == nullptr)
		return Refuse(GetName(), "its camera object has no camera component");
	ShowCamera(camera->GetCamera());
	ReadMovieParams(params);
	if (params != nullptr && params->ContainsFlag(kIgcCamLockedFlag))
		object->SetFlag(CObject::kFlagPermanent, true);

	m_cameraScript = std::make_unique<Script::CScript>();
	if (!m_cameraScript->SetScript(kIgcCamScript, params, object))
		return Refuse(GetName(), "the camera script is not in the script data");
	return true;
}

void CIGCCamDetails::Update()
{
	auto* object = dynamic_cast<CCompositeObject*>(GetCameraObject());
	if (object == nullptr || m_cameraScript == nullptr)
	{
		Finish();
		return;
	}
	// Lifts any pause before each step, so that a general pause of all objects does not hold this
	// camera's object beyond its next update.
	object->Pause(false);
	if (m_cameraScript->Update() == Script::EUpdateResult::Finished)
		Finish();
}

void CIGCCamDetails::AddInfo(Script::CStruct* out) const
{
	if (const CObject* object = GetCameraObject())
		out->AddChecksum(kIgcCamObjectIdKey, object->GetId());
}

} // namespace Obj
