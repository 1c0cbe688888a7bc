/*
 * Script functions that drive the video capture device. The row table at the end ties each script
 * name to a member, which takes its arguments from the parameter struct and passes them on to the
 * one device the family holds. Missing arguments are no failure to the script: the member skips
 * the device call or uses a default and still answers true. StartVideoCapture alone hands back the
 * device's own answer. Setting the destination texture also goes through the asset manager, which
 * may be absent.
 */
#include "app/capture_script_functions.h"

#include <cstdint>
#include <optional>

#include "assets/ass_man.h"
#include "assets/asset.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"

namespace App
{

namespace CaptureScriptDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kKeyAllocBuffer = "alloc_buffer"_crc;
constexpr uint32_t kKeyArg0 = "arg0"_crc;
constexpr uint32_t kKeyArg1 = "arg1"_crc;

} // namespace
} // namespace CaptureScriptDetail

bool CCaptureScriptFunctions::LoadLibraries(Script::CStruct*, Script::CScript*)
{
	m_device.SetLibrariesLoaded(true);
	return true;
}

bool CCaptureScriptFunctions::UnloadLibraries(Script::CStruct*, Script::CScript*)
{
	m_device.SetLibrariesLoaded(false);
	return true;
}

bool CCaptureScriptFunctions::Startup(Script::CStruct* params, Script::CScript*)
{
	// Without "alloc_buffer" the value reads 0 and the device starts with no buffer; a script can
	// then ask for one through SetupCaptureBitmapBuffer. A value other than 0 allocates it at
	// once.
	m_device.Startup(Script::Lib::ReadInteger(params, CaptureScriptDetail::kKeyAllocBuffer, 0) != 0);
	return true;
}

bool CCaptureScriptFunctions::Shutdown(Script::CStruct*, Script::CScript*)
{
	m_device.Shutdown();
	return true;
}

bool CCaptureScriptFunctions::SetupBitmapBuffer(Script::CStruct*, Script::CScript*)
{
	m_device.SetupBitmapBuffer();
	return true;
}

bool CCaptureScriptFunctions::SetAttribute(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	int32_t first = 0;
	// The name is tested first, so params is dereferenced only after a checksum was found in it.
	// "arg0" is required, while "arg1" falls back to 0: a name with arg0 = 5 alone passes 5 and 0
	// to the device.
	if (name && params->GetInteger(CaptureScriptDetail::kKeyArg0, &first))
	{
		const int32_t second = Script::Lib::ReadInteger(params, CaptureScriptDetail::kKeyArg1, 0);
		m_device.SetAttribute(Sys::GetCaptureAttributeIndex(*name), first, second);
	}
	return true;
}

bool CCaptureScriptFunctions::GetAttribute(Script::CStruct* params, Script::CScript* script)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	if (!name)
		return true;
	// Both start at 0 because the device's GetAttribute leaves them untouched; the script
	// therefore gets arg0 = 0 and arg1 = 0 for a given name. Without a name no results are added
	// at all.
	int first = 0;
	int second = 0;
	m_device.GetAttribute(Sys::GetCaptureAttributeIndex(*name), &first, &second);
	Script::Lib::CResults results(script);
	results.AddInteger(CaptureScriptDetail::kKeyArg0, first);
	results.AddInteger(CaptureScriptDetail::kKeyArg1, second);
	return true;
}

bool CCaptureScriptFunctions::StartVideoCapture(Script::CStruct*, Script::CScript*)
{
	return m_device.StartVideoCapture();
}

bool CCaptureScriptFunctions::StopVideoCapture(Script::CStruct*, Script::CScript*)
{
	m_device.StopVideoCapture();
	return true;
}

bool CCaptureScriptFunctions::SetDestTexture(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	// A call without a name keeps the present destination texture; it does not clear it.
	if (!name)
		return true;
	if (m_assets == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
		                     "the capture device keeps its destination texture");
		return true;
	}
	// The image asset's texture, loaded when it is not yet; none when there is no such image.
	const Ass::CAssetHandle handle = m_assets->GetAsset(*name);
	const Ass::CAsset* asset = handle.GetAsset();
	// The null test must stay first, as the type and load state are read through the pointer. An
	// asset that is absent, of another type or not loaded gives 0, which replaces the earlier
	// destination instead of keeping it.
	const bool image = asset != nullptr && asset->GetType() == Ass::AssetType::kImage && asset->IsLoaded();
	m_device.SetDestTexture(image ? reinterpret_cast<uintptr_t>(asset->GetData()) : 0);
	return true;
}

namespace CaptureScriptDetail
{
namespace
{

// The table stands below the members and is reopened in the detail namespace for them; a new
// script function needs its member and a row here.
constexpr Script::SFunctionRow kCaptureRows[] = {
    {"LoadCaptureDeviceLibraries", Script::Member<&CCaptureScriptFunctions::LoadLibraries>()},
    {"UnloadCaptureDeviceLibraries", Script::Member<&CCaptureScriptFunctions::UnloadLibraries>()},
    {"StartupCaptureDevice", Script::Member<&CCaptureScriptFunctions::Startup>()},
    {"ShutdownCaptureDevice", Script::Member<&CCaptureScriptFunctions::Shutdown>()},
    {"SetupCaptureBitmapBuffer", Script::Member<&CCaptureScriptFunctions::SetupBitmapBuffer>()},
    {"SetCaptureAttribute", Script::Member<&CCaptureScriptFunctions::SetAttribute>()},
    {"GetCaptureAttribute", Script::Member<&CCaptureScriptFunctions::GetAttribute>()},
    {"StartVideoCapture", Script::Member<&CCaptureScriptFunctions::StartVideoCapture>()},
    {"StopVideoCapture", Script::Member<&CCaptureScriptFunctions::StopVideoCapture>()},
    {"SetCaptureDestTexture", Script::Member<&CCaptureScriptFunctions::SetDestTexture>()},
};

} // namespace
} // namespace CaptureScriptDetail

std::span<const Script::SFunctionRow> CCaptureScriptFunctions::Rows() { return CaptureScriptDetail::kCaptureRows; }

} // namespace App
