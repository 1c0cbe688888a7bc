/*
 * Gives scripts control of two queues of movies, one for cameras and one for objects, and answers
 * questions about the current camera. Queue commands fetch their manager through Camera or Object,
 * read a name or flags from the parameters and pass the request on. When a manager is missing each
 * command picks its own answer, chosen so that waiting scripts can go on. GetCamOffset is the
 * large exception: it computes the camera's placement relative to an object and writes it back to
 * the calling script.
 */
#include "objects/system/movie_script_functions.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object.h"
#include "objects/cutscenes/movie_manager.h"
#include "objects/system/igc_cam_details.h"
#include "objects/system/object_system.h"
#include "render/core/camera.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

namespace MovieScriptFunctionsDetail
{
namespace
{

using F = CMovieScriptFunctions;

// Several names share a method: the cutscene commands use the same handlers as the skater camera
// ones, so a change to SkaterCamAnimFinished or KillSkaterCamAnim affects both. Names bound to
// DoNothing are accepted and answer true.
constexpr Script::SFunctionRow kRows[] = {
    {"PlayIGCCam", Script::Member<&F::PlayIGCCam>()},
    {"PlaySkaterCamAnim", Script::Member<&F::DoNothing>()},
    {"SkaterCamAnimFinished", Script::Member<&F::SkaterCamAnimFinished>()},
    {"KillSkaterCamAnim", Script::Member<&F::KillSkaterCamAnim>()},
    {"CutsceneFinished", Script::Member<&F::SkaterCamAnimFinished>()},
    {"KillCutscene", Script::Member<&F::KillSkaterCamAnim>()},
    {"KillCamAnim", Script::Member<&F::KillCamAnim>()},
    {"GetSkaterCamAnimParams", Script::Member<&F::GetSkaterCamAnimParams>()},
    {"ViewportUsedByMovieCamera", Script::Member<&F::ViewportUsedByMovieCamera>()},
    {"PlayObjectAnim", Script::Member<&F::DoNothing>()},
    {"ObjectAnimFinished", Script::Member<&F::ObjectAnimFinished>()},
    {"KillObjectAnim", Script::Member<&F::KillObjectAnim>()},
    {"IsMovieQueued", Script::Member<&F::IsMovieQueued>()},
    {"HasMovieStarted", Script::Member<&F::HasMovieStarted>()},
    {"CamDistFromPosLessThan", Script::Member<&F::CamDistFromPosLessThan>()},
    {"WaitMovie", Script::Member<&F::WaitMovie>()},
    {"MovieMembFunc", Script::Member<&F::MovieMembFunc>()},
    {"DumpMovies", Script::Member<&F::DumpMovies>()},
    {"ShowCamOffset", Script::Member<&F::DoNothing>()},
    {"GetCamOffset", Script::Member<&F::GetCamOffset>()},
};

constexpr uint32_t kNameKey = "name"_crc;
constexpr uint32_t kInterruptFlag = "interrupt_current"_crc;
constexpr uint32_t kInsertBeforeKey = "insert_before"_crc;
constexpr uint32_t kInsertAfterKey = "insert_after"_crc;
constexpr uint32_t kCurrentFlag = "current"_crc;
constexpr uint32_t kAllFlag = "all"_crc;
constexpr uint32_t kViewportKey = "viewport"_crc;
constexpr uint32_t kFuncKey = "func"_crc;
constexpr uint32_t kParamsKey = "params"_crc;
constexpr uint32_t kCameraNameKey = "cameraname"_crc;
constexpr uint32_t kBoneKey = "bone"_crc;
constexpr uint32_t kLookAtKey = "lookat"_crc;
constexpr uint32_t kLookAtBoneKey = "lookatbone"_crc;
constexpr uint32_t kLockToKey = "lockto"_crc;
constexpr uint32_t kLockToBoneKey = "locktobone"_crc;
constexpr uint32_t kPosKey = "pos"_crc;
constexpr uint32_t kQuatKey = "quat"_crc;
constexpr uint32_t kFovKey = "fov"_crc;
constexpr uint32_t kScreenOffsetKey = "screenoffset"_crc;
constexpr uint32_t kWorldName = "world"_crc;
constexpr uint32_t kDistKey = "dist"_crc;
// Distances in the scripts' units are 12 of the world's.
constexpr float kScriptUnitsPerWorldUnit = 12.0f;

// KillMovies: the first movie, every movie (without exit scripts) or the named ones.
bool KillMovies(CMovieManager& manager, const Script::CStruct* params)
{
	// The flags are tested in this order, so current wins over all, and both win over a name. The
	// result for current and for a name comes from the manager, while all counts as success in any
	// case.
	if (Script::Lib::HasFlag(params, kCurrentFlag))
		return manager.KillFirst();
	if (Script::Lib::HasFlag(params, kAllFlag))
	{
		manager.AbortAll();
		return true;
	}
	const uint32_t name = Script::Lib::ReadName(params, kNameKey);
	if (name == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "killing movies needs current, all or a name");
		return false;
	}
	return manager.KillMovie(name);
}

// The inverse of `m` (the adjugate over the determinant); the identity when the determinant is below 0.00001.
Mth::Matrix Inverse(const Mth::Matrix& m)
{
	Mth::Matrix out;
	const float determinant = m.Determinant();
	// Keeps the division below from blowing up on a nearly flat matrix. A uniform scale of 0.02
	// has determinant 0.000008 and already falls back to the identity.
	if (std::fabs(determinant) < 0.00001f)
		return out.Ident();
	out.Adjoint(m);
	// With a scale of 2 on three axes the determinant is 8 and the adjugate's entries for those
	// axes are 4, so the division yields 0.5.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			out[r][c] /= determinant;
	return out;
}

// Forces w to 1, so that subtracting two such points leaves w at 0 and the difference behaves as a
// direction.
Mth::Vector Point(const Mth::Vector& v) { return {v[Mth::X], v[Mth::Y], v[Mth::Z], 1.0f}; }

// The object's bone matrix through the skeletons the objects' services reach; false without such a bone.
bool BoneMatrix(const CObjectSystem& objects, CCompositeObject& object, uint32_t bone, Mth::Matrix* out)
{
	// A bone of 0 means none was asked for and skips the lookup. Callers treat false as a request
	// for the object itself.
	return bone != 0 && objects.Services().skeletons.GetBoneMatrix(object, bone, out);
}

} // namespace
} // namespace MovieScriptFunctionsDetail

std::span<const Script::SFunctionRow> CMovieScriptFunctions::Rows() { return MovieScriptFunctionsDetail::kRows; }

// The function argument is the script command's name for the log. A null return is expected by the
// callers, which must test it.
CMovieManager* CMovieScriptFunctions::Camera(const char* function)
{
	CMovieManager* manager = m_managers.CameraMovies();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the camera movies", function);
	return manager;
}

CMovieManager* CMovieScriptFunctions::Object(const char* function)
{
	CMovieManager* manager = m_managers.ObjectMovies();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the object movies", function);
	return manager;
}

bool CMovieScriptFunctions::PlayIGCCam(Script::CStruct* params, Script::CScript*)
{
	using namespace MovieScriptFunctionsDetail;
	CMovieManager* manager = Camera("PlayIGCCam");
	if (manager == nullptr)
		return false;
	Script::CStruct copy;
	if (params != nullptr)
		copy.AppendStructure(params);
	// The queue position starts at the back. Later tests override earlier ones, so insert_after
	// beats insert_before, which beats interrupt_current, and the reference then holds the name
	// read last.
	auto position = CMovieManager::EPosition::Back;
	uint32_t reference = 0;
	if (Script::Lib::HasFlag(params, kInterruptFlag))
		position = CMovieManager::EPosition::Front;
	if (params != nullptr && params->GetChecksum(kInsertBeforeKey, &reference))
		position = CMovieManager::EPosition::Before;
	if (params != nullptr && params->GetChecksum(kInsertAfterKey, &reference))
		position = CMovieManager::EPosition::After;
	// The queueing instructions are taken out of the copy, leaving the movie with parameters about
	// itself. The script's own structure stays unchanged.
	copy.RemoveFlag(kInterruptFlag);
	copy.RemoveComponent(kInsertBeforeKey);
	copy.RemoveComponent(kInsertAfterKey);
	return manager->AddMovie(Script::Lib::ReadName(params, kNameKey), &copy, kIgcCameraType, position, reference);
}

bool CMovieScriptFunctions::HasMovieStarted(Script::CStruct*, Script::CScript*)
{
	CMovieManager* manager = Camera("HasMovieStarted");
	return manager != nullptr && manager->FirstMovieStarted();
}

bool CMovieScriptFunctions::IsMovieQueued(Script::CStruct*, Script::CScript*)
{
	CMovieManager* manager = Camera("IsMovieQueued");
	return manager != nullptr && manager->HasMovies();
}

bool CMovieScriptFunctions::WaitMovie(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t name = Script::Lib::ReadName(params, MovieScriptFunctionsDetail::kNameKey);
	if (name == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "WaitMovie needs the name of a movie");
		return false;
	}
	// The script is handed to the manager, which does the waiting. With no manager there is
	// nothing to wait for, so the script carries on with true; a missing name is the one case that
	// fails.
	if (CMovieManager* manager = Camera("WaitMovie"))
		manager->WaitMovie(script, name);
	return true;
}

bool CMovieScriptFunctions::SkaterCamAnimFinished(Script::CStruct* params, Script::CScript*)
{
	CMovieManager* manager = Camera("SkaterCamAnimFinished");
	// No manager means no movie is running, so the answer is finished. A script that loops until
	// this is true would otherwise never leave its loop.
	return manager == nullptr ||
	       manager->IsFinished(Script::Lib::ReadName(params, MovieScriptFunctionsDetail::kNameKey));
}

bool CMovieScriptFunctions::ObjectAnimFinished(Script::CStruct* params, Script::CScript*)
{
	CMovieManager* manager = Object("ObjectAnimFinished");
	return manager == nullptr ||
	       manager->IsFinished(Script::Lib::ReadName(params, MovieScriptFunctionsDetail::kNameKey));
}

bool CMovieScriptFunctions::GetSkaterCamAnimParams(Script::CStruct* params, Script::CScript* script)
{
	CMovieManager* manager = Camera("GetSkaterCamAnimParams");
	// Results go into the calling script's parameters, so a call without such a structure fails
	// before the manager is asked.
	Script::CStruct* results = Script::Lib::CallerParams(script);
	return manager != nullptr && results != nullptr &&
	       manager->GetParams(Script::Lib::ReadName(params, MovieScriptFunctionsDetail::kNameKey), results);
}

// The outcome of the kill is dropped on purpose of the result: scripts get true whether or not a
// movie was there to kill. KillObjectAnim, by contrast, reports it.
bool CMovieScriptFunctions::KillCamAnim(Script::CStruct* params, Script::CScript*)
{
	if (CMovieManager* manager = Camera("KillCamAnim"))
		MovieScriptFunctionsDetail::KillMovies(*manager, params);
	return true;
}

bool CMovieScriptFunctions::KillSkaterCamAnim(Script::CStruct* params, Script::CScript*)
{
	CMovieManager* manager = Camera("KillSkaterCamAnim");
	if (manager == nullptr)
		return true;
	MovieScriptFunctionsDetail::KillMovies(*manager, params);
	// The test comes after the kill because another queued movie may still hold viewport 0. The
	// restore script runs only when none does, so the normal camera does not cut in between two
	// movies.
	if (!manager->UsesViewport(0))
		Script::RunScript(kRestoreCameraScript, nullptr);
	return true;
}

bool CMovieScriptFunctions::KillObjectAnim(Script::CStruct* params, Script::CScript*)
{
	CMovieManager* manager = Object("KillObjectAnim");
	return manager != nullptr && MovieScriptFunctionsDetail::KillMovies(*manager, params);
}

bool CMovieScriptFunctions::ViewportUsedByMovieCamera(Script::CStruct* params, Script::CScript*)
{
	// Viewport 0 is assumed when the script names none.
	uint32_t viewport = 0;
	Vyn::ReadViewportId(params, MovieScriptFunctionsDetail::kViewportKey, viewport);
	CMovieManager* manager = Camera("ViewportUsedByMovieCamera");
	return manager != nullptr && manager->UsesViewport(viewport);
}

bool CMovieScriptFunctions::MovieMembFunc(Script::CStruct* params, Script::CScript* script)
{
	using namespace MovieScriptFunctionsDetail;
	const uint32_t name = Script::Lib::ReadName(params, kNameKey);
	const uint32_t function = Script::Lib::ReadName(params, kFuncKey);
	if (name == 0 || function == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "MovieMembFunc needs name and func");
		return false;
	}
	CMovieManager* manager = Camera("MovieMembFunc");
	if (manager == nullptr)
		return false;
	// The member function always receives a structure, empty when the script gave no params, and
	// changes it makes do not reach the script's own block.
	Script::CStruct copy;
	if (const Script::CStruct* given = Script::Lib::ReadStructure(params, kParamsKey))
		copy.AppendStructure(given);
	return manager->CallMovieMemberFunction(name, function, &copy, script);
}

bool CMovieScriptFunctions::DumpMovies(Script::CStruct*, Script::CScript*)
{
	if (CMovieManager* manager = Camera("DumpMovies"))
		manager->DumpMovies();
	return true;
}

bool CMovieScriptFunctions::DoNothing(Script::CStruct*, Script::CScript*) { return true; }

bool CMovieScriptFunctions::CamDistFromPosLessThan(Script::CStruct* params, Script::CScript*)
{
	using namespace MovieScriptFunctionsDetail;
	Mth::Vector pos;
	float dist = 0.0f;
	if (params == nullptr || !params->GetVector(kPosKey, &pos) || !params->GetFloat(kDistKey, &dist))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "CamDistFromPosLessThan needs pos and dist");
		return false;
	}
	Vyn::CViewportManager* viewports = m_objects != nullptr ? m_objects->Services().cameras.Viewports() : nullptr;
	const Gfx::Camera* camera = viewports != nullptr ? viewports->GetCurrentCamera() : nullptr;
	if (camera == nullptr)
		return false;
	Mth::Vector offset = camera->GetPos() - pos;
	// Clears w so that the length covers the three axes alone. A camera 108 world units away
	// counts as 9 script units, which is less than a dist of 10; at 120 units the two are equal
	// and the answer is false.
	offset[Mth::W] = 0.0f;
	// Our cameras do not zoom: the zoom factor is 1.
	return dist > offset.Length() / kScriptUnitsPerWorldUnit;
}

// Starts from the camera's world placement, converts it into the space of a named object or bone
// if one is given, then optionally works out where a second object appears on screen. Each failure
// returns before the results are opened, so a failed call leaves nothing half written.
bool CMovieScriptFunctions::GetCamOffset(Script::CStruct* params, Script::CScript* script)
{
	using namespace MovieScriptFunctionsDetail;
	if (m_objects == nullptr)
		return false;
	const CObjectSystem& objects = *m_objects;
	Vyn::CViewportManager* viewports = objects.Services().cameras.Viewports();
	const Gfx::Camera* camera = viewports != nullptr ? viewports->GetCurrentCamera() : nullptr;
	// A named camera object replaces the current camera. An unknown name fails, but an object that
	// has no camera of its own leaves the current one in use.
	if (const uint32_t cameraName = Script::Lib::ReadName(params, kCameraNameKey); cameraName != 0)
	{
		CObject* object = objects.FindObject(cameraName);
		if (object == nullptr)
			return false;
		if (const CCameraComponent* component = GetCameraComponent(object); component && component->GetCamera())
			camera = component->GetCamera();
	}
	if (camera == nullptr)
		return false;

	Mth::Matrix k = camera->GetMatrix();
	// Reversing two axes is a half turn about the third, so the matrix remains a proper rotation
	// that a quaternion can express. The work is done on a copy, and the camera keeps its own
	// matrix.
	k[Mth::RIGHT] = -k[Mth::RIGHT];
	k[Mth::AT] = -k[Mth::AT];
	// These are the answers when no object is named: locked to the world, with the camera's plain
	// world position.
	uint32_t lockTo = kWorldName;
	uint32_t lockToBone = 0;
	Mth::Vector pos = camera->GetPos();
	if (const uint32_t name = Script::Lib::ReadName(params, kNameKey); name != 0)
	{
		auto* object = dynamic_cast<CCompositeObject*>(objects.FindObject(name));
		if (object == nullptr)
			return false;
		lockTo = name;
		Mth::Vector reference = Point(object->GetPos());
		Mth::Matrix m = object->GetMatrix();
		const uint32_t bone = Script::Lib::ReadName(params, kBoneKey);
		Mth::Matrix boneMatrix;
		if (BoneMatrix(objects, *object, bone, &boneMatrix))
		{
			// The bone's position is relative to the object, so it is turned by the object's
			// matrix before being added. The sum of two points spoils w, hence the reset to 1.
			reference = reference + m.Transform(Point(boneMatrix[Mth::POS]));
			reference[Mth::W] = 1.0f;
			// The bone's translation is already in the reference point. It is cleared so that the
			// product carries orientation and does not count the offset twice.
			boneMatrix[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
			m = boneMatrix * m;
			lockToBone = bone;
		}
		// Subtracting first and then undoing the rotation gives the camera in the object's axes.
		// For an unrotated object at x 100 and a camera at x 130 the position is 30 along x.
		const Mth::Matrix inverse = Inverse(m);
		pos = inverse.Transform(Point(camera->GetPos()) - reference);
		k = k * inverse;
	}
	Mth::Quat quat(k);
	// A quaternion and its negative are the same rotation, and just x, y and z are sent. Choosing
	// the form with positive w lets a reader rebuild it: (0.6, 0, 0, -0.8) goes out as -0.6, 0, 0.
	// The sign of w itself can stay, since it is only squared below.
	if (quat.w < 0.0f)
	{
		quat.x = -quat.x;
		quat.y = -quat.y;
		quat.z = -quat.z;
	}
	const float length = std::sqrt(quat.x * quat.x + quat.y * quat.y + quat.z * quat.z + quat.w * quat.w);
	if (length > 0.0f)
	{
		quat.x /= length;
		quat.y /= length;
		quat.z /= length;
	}
	// In double: 59.5 + 0.499999 must stay below 60.
	const auto fov = static_cast<float>(std::trunc(static_cast<double>(camera->GetHorizontalAngle()) + 0.499999));

	uint32_t lookAt = 0;
	uint32_t lookAtBone = 0;
	float screenX = 0.0f;
	float screenY = 0.0f;
	// The look-at part is optional and independent of the lock object, so the two may name
	// different objects.
	if (lookAt = Script::Lib::ReadName(params, kLookAtKey); lookAt != 0)
	{
		auto* object = dynamic_cast<CCompositeObject*>(objects.FindObject(lookAt));
		if (object == nullptr)
			return false;
		Mth::Vector point = Point(object->GetPos());
		const uint32_t bone = Script::Lib::ReadName(params, kLookAtBoneKey);
		Mth::Matrix boneMatrix;
		if (BoneMatrix(objects, *object, bone, &boneMatrix))
		{
			point = point + object->GetMatrix().Transform(Point(boneMatrix[Mth::POS]));
			lookAtBone = bone;
		}
		// Brings the point into the camera's own axes using the unflipped matrix, not k. After
		// normalizing, x and y are sines of the angles off the view direction; a point exactly at
		// the camera skips the normalizing to avoid dividing by zero.
		Mth::Vector v = Inverse(camera->GetMatrix()).Transform(point - Point(camera->GetPos()));
		v[Mth::W] = 0.0f;
		if (v.Length() > 0.0f)
			v.Normalize();
		// Half the horizontal view angle in radians: 90 degrees gives about 0.785.
		const float half = camera->GetHorizontalAngle() * 0.008726646f;
		const float aspect = viewports != nullptr ? viewports->GetScreenAspect() : 1.0f;
		if (half != 0.0f)
		{
			// Offsets are fractions of the half angle. With a 90 degree view, an x of 0.5 is 0.524
			// radians and gives about 0.67; a y of 0.5 with an aspect of 1.5 gives -1. The clamp
			// keeps rounding from pushing a value outside what asin accepts.
			screenX = std::asin(std::clamp(v[Mth::X], -1.0f, 1.0f)) / half;
			screenY = -std::asin(std::clamp(v[Mth::Y], -1.0f, 1.0f)) * aspect / half;
		}
	}

	Script::Lib::CResults results(script);
	results.AddChecksum(kLockToKey, lockTo);
	// A bone is reported only if its matrix was found, so a wrong bone name shows up as a missing
	// entry and not as an error.
	if (lockToBone != 0)
		results.AddChecksum(kLockToBoneKey, lockToBone);
	results.AddVector(kPosKey, Mth::Vector(pos[Mth::X], pos[Mth::Y], pos[Mth::Z], 1.0f));
	// The fourth value is a fixed 1 and not the quaternion's w, which has to be derived from the
	// other three.
	results.AddVector(kQuatKey, Mth::Vector(quat.x, quat.y, quat.z, 1.0f));
	// The angle is rounded to a whole number with halves going down: 72.6 becomes 73 and 59.5
	// becomes 59.
	results.AddFloat(kFovKey, fov);
	if (lookAt != 0)
	{
		results.AddChecksum(kLookAtKey, lookAt);
		if (lookAtBone != 0)
			results.AddChecksum(kLookAtBoneKey, lookAtBone);
		if (Script::CStruct* target = results.Target())
			target->AddPair(kScreenOffsetKey, screenX, screenY);
	}
	return true;
}

} // namespace Obj
