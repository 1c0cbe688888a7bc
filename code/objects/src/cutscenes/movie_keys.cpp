/*
 * Carries out the custom keys of an animation while a movie plays: camera changes, script runs,
 * and the creation and killing of objects. The argument is the camera to change and may be null,
 * in which case camera keys have no effect. The result says whether the key's type is handled
 * here, not whether the key achieved anything.
 */
#include "objects/cutscenes/movie_keys.h"

#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"
#include "objects/model/tracker.h"
#include "render/core/camera.h"

namespace Obj
{

namespace MovieKeysDetail
{
namespace
{

constexpr float kDegreesPerRadian = 57.295776f;
constexpr uint32_t kNameKey = "name"_crc;

} // namespace
} // namespace MovieKeysDetail

bool CMovieKeys::ExecuteKey(const Gfx::CCustomAnimKey& key, void* argument)
{
	using namespace MovieKeysDetail;
	auto* camera = static_cast<Gfx::Camera*>(argument);
	switch (key.GetType())
	{
	case Gfx::CustomKeyType::kChangeFov:
		// The key holds radians and the camera takes degrees: 1.5708 becomes about 90.
		if (camera != nullptr)
			camera->SetHorizontalAngle(key.fov * kDegreesPerRadian);
		return true;
	case Gfx::CustomKeyType::kChangeCameraRT:
	// Both types place the camera in the same way; nothing here treats the hold differently.
	case Gfx::CustomKeyType::kChangeCameraRTHold:
		if (camera != nullptr)
		{
			Mth::Matrix matrix;
			key.rotation.GetMatrix(matrix);
			camera->SetPos(key.position);
			camera->SetMatrix(matrix);
		}
		return true;
	case Gfx::CustomKeyType::kEmpty:
		return true;
	case Gfx::CustomKeyType::kRunScript:
		Script::RunScript(key.checksum, nullptr);
		return true;
	case Gfx::CustomKeyType::kCreateObject:
		// The key names a structure, which is passed as parameters to a common creation script. An
		// unknown structure is skipped without a message.
		if (const Script::CStruct* structure = Script::GetStructure(key.checksum))
			Script::RunScript(kCreateFromStructureScript, structure);
		return true;
	case Gfx::CustomKeyType::kKillObject:
	{
		const Script::CStruct* structure = Script::GetStructure(key.checksum);
		uint32_t name = 0;
		if (structure == nullptr)
			return true;
		if (!structure->GetChecksum(kNameKey, &name))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "a kill key's structure %#010x names no object (\"name\" is required)", key.checksum);
			return true;
		}
		// The object may have gone or died before the key's time, so both are accepted without an
		// error.
		if (CObject* object = m_tracker.GetObject(name); object != nullptr && !object->IsDead())
			object->Kill();
		return true;
	}
	default:
		return false;
	}
}

} // namespace Obj
