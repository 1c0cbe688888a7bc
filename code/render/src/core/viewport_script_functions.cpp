// The screen-mode and viewport script functions over the viewports' owner.
#include "render/core/viewport_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/core/viewport_manager.h"

namespace Vyn
{

namespace ViewportFunctionsDetail
{
namespace
{

// Lets scripts drive screen mode, viewports, texture overrides, prepass viewports and viewport
// cameras. Rows pairs each script name with a member function. A handler reads its arguments from
// the call's structure, then forwards to m_viewports or m_overrides, and getters write their
// answers back into the calling script's own parameters. A missing required argument ends in
// Refuse, which logs a warning and yields false, so a handler can return its result directly. The
// camera functions share ResolveViewport, which turns a name, an index or a prepass index into a
// viewport.
bool Refuse(const char* function, const char* key)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no %s given", function, key);
	return false;
}

// A required name (`key` 0: the unnamed one).
bool RequiredName(const Script::CStruct* params, uint32_t key, uint32_t& out, const char* function, const char* what)
{
	// Cleared first, so a caller sees 0 rather than a leftover value when the name is missing.
	// Null params count as a missing name, so a true result also proves that params is not null,
	// and callers rely on that for their later reads.
	out = 0;
	if (params != nullptr && params->GetChecksum(key, &out))
		return true;
	return Refuse(function, what);
}

// Results go into the script's parameter structure under the given key. With no script or no
// structure the value is dropped silently.
void AddResult(Script::CScript* script, uint32_t key, float value)
{
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddFloat(key, value);
}

} // namespace
} // namespace ViewportFunctionsDetail

std::span<const Script::SFunctionRow> CViewportScriptFunctions::Rows()
{
	using F = CViewportScriptFunctions;
	// Static storage keeps the returned span valid after the call. The strings are the names
	// scripts call by, so renaming a member function must leave its string alone.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"SetScreenMode", Script::Member<&F::SetScreenMode>()},
	    {"GetScreenMode", Script::Member<&F::GetScreenMode>()},
	    {"Set2DIn3DSpaceParams", Script::Member<&F::Set2DIn3DSpaceParams>()},
	    {"CreateViewport", Script::Member<&F::CreateViewport>()},
	    {"DestroyViewport", Script::Member<&F::DestroyViewport>()},
	    {"ViewportExists", Script::Member<&F::ViewportExists>()},
	    {"SetViewportProperties", Script::Member<&F::SetViewportProperties>()},
	    {"GetViewport2DPosFrom3D", Script::Member<&F::GetViewport2DPosFrom3D>()},
	    {"CreateViewportTextureOverride", Script::Member<&F::CreateViewportTextureOverride>()},
	    {"DestroyViewportTextureOverride", Script::Member<&F::DestroyViewportTextureOverride>()},
	    {"AddPrepassViewport", Script::Member<&F::AddPrepassViewport>()},
	    {"PrepassViewportExists", Script::Member<&F::PrepassViewportExists>()},
	    {"RemovePrepassViewport", Script::Member<&F::RemovePrepassViewport>()},
	    {"GetViewportCameraPos", Script::Member<&F::GetViewportCameraPos>()},
	    {"GetViewportCameraOrient", Script::Member<&F::GetViewportCameraOrient>()},
	    {"SetViewportCameraPos", Script::Member<&F::SetViewportCameraPos>()},
	    {"SetViewportCameraOrient", Script::Member<&F::SetViewportCameraOrient>()},
	};
	return kRows;
}

bool CViewportScriptFunctions::SetScreenMode(Script::CStruct* params, Script::CScript*)
{
	// Key 0 reads the unnamed argument, so a script passes the mode as a bare name.
	uint32_t mode = 0;
	if (!ViewportFunctionsDetail::RequiredName(params, 0, mode, "SetScreenMode", "screen mode name"))
		return false;
	m_viewports.SetScreenMode(mode);
	return true;
}

bool CViewportScriptFunctions::GetScreenMode(Script::CStruct*, Script::CScript* script)
{
	// Succeeds even when there is nowhere to write the answer. The mode comes back as a checksum,
	// the same form SetScreenMode takes.
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddChecksum(Crc::NameChecksum("screen_mode"), m_viewports.GetScreenMode());
	return true;
}

bool CViewportScriptFunctions::Set2DIn3DSpaceParams(Script::CStruct* params, Script::CScript*)
{
	if (params == nullptr)
		return true;
	// A reference into the manager's own values: each read below writes straight into them, and a
	// key that is not given leaves its value as it was.
	S2DIn3DParams& values = m_viewports.Get2DIn3DParams();
	params->GetFloat(kDistanceScaleKey, &values.distanceScale);
	params->GetFloat(Crc::NameChecksum("max_scale"), &values.maxScale);
	params->GetFloat(Crc::NameChecksum("min_scale"), &values.minScale);
	return true;
}

bool CViewportScriptFunctions::CreateViewport(Script::CStruct* params, Script::CScript*)
{
	using namespace ViewportFunctionsDetail;
	uint32_t style = 0;
	uint32_t id = 0;
	int32_t priority = 0;
	// Style is checked first because RequiredName also rejects null params, and the priority read
	// below dereferences params without a test of its own.
	if (!RequiredName(params, Crc::NameChecksum("style"), style, "CreateViewport", "style"))
		return false;
	// Priority has no default: leaving it out refuses the whole call, and no viewport is made.
	if (!params->GetInteger(Crc::NameChecksum("priority"), &priority))
		return Refuse("CreateViewport", "priority");
	if (!ReadViewportId(params, Crc::NameChecksum("id"), id))
		return Refuse("CreateViewport", "id");
	// The whole structure is passed along too, so the manager can read further settings from it.
	m_viewports.CreateViewport(id, style, priority, params);
	return true;
}

bool CViewportScriptFunctions::DestroyViewport(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	// Only a missing id is refused. Whether a viewport with that id exists is not checked here,
	// and the function still returns true.
	if (!ReadViewportId(params, Crc::NameChecksum("id"), id))
		return ViewportFunctionsDetail::Refuse("DestroyViewport", "id");
	m_viewports.DestroyViewport(id);
	return true;
}

bool CViewportScriptFunctions::ViewportExists(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	if (!ReadViewportId(params, Crc::NameChecksum("id"), id))
		return ViewportFunctionsDetail::Refuse("ViewportExists", "id");
	const CViewport* viewport = m_viewports.FindViewport(id);
	// A viewport that is found but not active counts as not existing. False can therefore mean
	// unknown, inactive, or no id given, and only the last logs a warning here.
	return viewport != nullptr && viewport->IsActive();
}

bool CViewportScriptFunctions::SetViewportProperties(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	// The key is "viewport" here, while the create, destroy and exists functions use "id".
	if (!ReadViewportId(params, Crc::NameChecksum("viewport"), id))
		return ViewportFunctionsDetail::Refuse("SetViewportProperties", "viewport");
	m_viewports.SetViewportProperties(id, params);
	return true;
}

bool CViewportScriptFunctions::GetViewport2DPosFrom3D(Script::CStruct* params, Script::CScript* script)
{
	using namespace ViewportFunctionsDetail;
	Mth::Vector position;
	if (params == nullptr || !params->GetVector(Crc::NameChecksum("pos"), &position))
		return Refuse("GetViewport2DPosFrom3D", "pos");
	constexpr uint32_t kViewportKey = Crc::NameChecksum("viewport");
	uint32_t id = 0;
	int32_t index = 0;
	CViewport* viewport = nullptr;
	// A name is looked up by id. Otherwise the same key is read as an index among the active
	// viewports, and with no key at all the index stays 0 and picks the first one.
	if (params->GetChecksum(kViewportKey, &id))
		viewport = m_viewports.FindViewport(id);
	else
	{
		params->GetInteger(kViewportKey, &index);
		// A negative index must be stopped before the cast, which would turn -1 into 4294967295.
		viewport = index >= 0 ? m_viewports.GetActiveViewport(static_cast<uint32_t>(index)) : nullptr;
	}
	// An unknown viewport is not an error here: the call succeeds without a warning and adds no
	// posx, posy or posz, so a script must not count on them being present.
	if (viewport == nullptr)
		return true;
	SScreenPoint point;
	viewport->TransformToScreen(position, point, true);
	AddResult(script, Crc::NameChecksum("posx"), point.x);
	AddResult(script, Crc::NameChecksum("posy"), point.y);
	AddResult(script, Crc::NameChecksum("posz"), point.depth);
	return true;
}

bool CViewportScriptFunctions::CreateViewportTextureOverride(Script::CStruct* params, Script::CScript*)
{
	using namespace ViewportFunctionsDetail;
	constexpr const char* kFunction = "CreateViewportTextureOverride";
	uint32_t texture = 0;
	uint32_t viewportId = 0;
	uint32_t id = 0;
	// This check comes first since it also covers null params for the texdict read further down.
	if (!RequiredName(params, Crc::NameChecksum("texture"), texture, kFunction, "texture"))
		return false;
	if (!ReadViewportId(params, Crc::NameChecksum("viewportid"), viewportId))
		return Refuse(kFunction, "viewportid");
	if (!RequiredName(params, Crc::NameChecksum("id"), id, kFunction, "id"))
		return false;
	// The dictionary is optional: without the key, 0 is passed on. Nothing is added until the
	// three required arguments have been read.
	uint32_t texDict = 0;
	params->GetChecksum(Crc::NameChecksum("texdict"), &texDict);
	m_overrides.Add(id, texDict, texture, viewportId);
	return true;
}

bool CViewportScriptFunctions::DestroyViewportTextureOverride(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	// The id is the one given when the override was created, not the id of a viewport.
	if (!ViewportFunctionsDetail::RequiredName(params, Crc::NameChecksum("id"), id, "DestroyViewportTextureOverride",
	                                           "id"))
		return false;
	m_overrides.Remove(id);
	return true;
}

bool CViewportScriptFunctions::AddPrepassViewport(Script::CStruct* params, Script::CScript*)
{
	using namespace ViewportFunctionsDetail;
	uint32_t id = 0;
	uint32_t style = 0;
	// Both arguments are read before the manager is touched, so a refused call changes nothing.
	if (!ReadViewportId(params, Crc::NameChecksum("viewport"), id))
		return Refuse("AddPrepassViewport", "viewport");
	if (!RequiredName(params, Crc::NameChecksum("style"), style, "AddPrepassViewport", "style"))
		return false;
	m_viewports.AddPrepassViewport(id, style);
	return true;
}

bool CViewportScriptFunctions::PrepassViewportExists(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	if (!ReadViewportId(params, Crc::NameChecksum("viewport"), id))
		return ViewportFunctionsDetail::Refuse("PrepassViewportExists", "viewport");
	// False also covers a missing viewport argument, though that case logs a warning.
	return m_viewports.PrepassViewportExists(id);
}

bool CViewportScriptFunctions::RemovePrepassViewport(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	if (!ReadViewportId(params, Crc::NameChecksum("viewport"), id))
		return ViewportFunctionsDetail::Refuse("RemovePrepassViewport", "viewport");
	const CViewport* viewport = m_viewports.FindViewport(id);
	// Removal is only asked for while the viewport itself is active. For an unknown or inactive
	// one the call does nothing and still reports success.
	if (viewport != nullptr && viewport->IsActive())
		m_viewports.RemovePrepassViewports(id);
	return true;
}

// Picks the viewport in one of three ways: "prepass" with a viewport id selects a prepass viewport
// by index, a "viewport" name selects by id, and otherwise "viewport" is an index among the active
// ones, 0 by default. Null params therefore select active viewport 0. Returns null after logging
// one warning that names the calling function.
CViewport* CViewportScriptFunctions::ResolveViewport(const Script::CStruct* params, const char* function)
{
	using namespace ViewportFunctionsDetail;
	constexpr uint32_t kViewportKey = Crc::NameChecksum("viewport");
	CViewport* viewport = nullptr;
	int32_t prepass = 0;
	uint32_t id = 0;
	int32_t index = 0;
	if (params != nullptr && params->GetInteger(Crc::NameChecksum("prepass"), &prepass))
	{
		// A prepass index means nothing without its viewport, so there is no fallback to index 0
		// here. Returning at once also avoids a second warning at the end.
		if (!ReadViewportId(params, kViewportKey, id))
		{
			Refuse(function, "viewport");
			return nullptr;
		}
		viewport = prepass >= 0 ? m_viewports.GetPrepassViewport(id, static_cast<uint32_t>(prepass)) : nullptr;
	}
	else if (params != nullptr && params->GetChecksum(kViewportKey, &id))
		viewport = m_viewports.FindViewport(id);
	else
	{
		if (params != nullptr)
			params->GetInteger(kViewportKey, &index);
		viewport = index >= 0 ? m_viewports.GetActiveViewport(static_cast<uint32_t>(index)) : nullptr;
	}
	if (viewport == nullptr)
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no such viewport", function);
	return viewport;
}

bool CViewportScriptFunctions::GetViewportCameraPos(Script::CStruct* params, Script::CScript* script)
{
	CViewport* viewport = ResolveViewport(params, "GetViewportCameraPos");
	if (viewport == nullptr)
		return false;
	// A viewport without a camera still counts as success, but "pos" is then not added.
	if (viewport->GetCamera() != nullptr && script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddVector(Crc::NameChecksum("pos"), viewport->GetCamera()->GetPos());
	return true;
}

bool CViewportScriptFunctions::GetViewportCameraOrient(Script::CStruct* params, Script::CScript* script)
{
	CViewport* viewport = ResolveViewport(params, "GetViewportCameraOrient");
	if (viewport == nullptr)
		return false;
	if (viewport->GetCamera() != nullptr && script != nullptr && script->GetParams() != nullptr)
	{
		const Mth::Matrix& matrix = viewport->GetCamera()->GetMatrix();
		Script::CStruct& out = *script->GetParams();
		// Matrix rows hold the axes: 0 is left, 1 is up and 2 is at. SetViewportCameraOrient
		// writes the same rows, so the two must change together.
		out.AddVector(Crc::NameChecksum("at"), matrix[2]);
		out.AddVector(Crc::NameChecksum("left"), matrix[0]);
		out.AddVector(Crc::NameChecksum("up"), matrix[1]);
	}
	return true;
}

bool CViewportScriptFunctions::SetViewportCameraPos(Script::CStruct* params, Script::CScript*)
{
	// Null params are stopped before ResolveViewport, which would accept them and choose active
	// viewport 0, leaving the read of "pos" below to dereference null.
	CViewport* viewport = params != nullptr ? ResolveViewport(params, "SetViewportCameraPos") : nullptr;
	if (viewport == nullptr)
		return false;
	Mth::Vector position;
	if (!params->GetVector(Crc::NameChecksum("pos"), &position))
		return ViewportFunctionsDetail::Refuse("SetViewportCameraPos", "pos");
	if (Gfx::Camera* camera = viewport->GetCamera())
	{
		camera->SetPos(position);
		// The position is written twice: through SetPos and as row 3 of the matrix. The matrix is
		// copied after SetPos, and its rotation rows go back as they were.
		Mth::Matrix matrix = camera->GetMatrix();
		matrix[3] = position;
		camera->SetMatrix(matrix);
	}
	return true;
}

bool CViewportScriptFunctions::SetViewportCameraOrient(Script::CStruct* params, Script::CScript*)
{
	CViewport* viewport = params != nullptr ? ResolveViewport(params, "SetViewportCameraOrient") : nullptr;
	if (viewport == nullptr)
		return false;
	Mth::Vector at;
	Mth::Vector left;
	Mth::Vector up;
	// The three axes are required together, and the camera is not touched until they have been
	// read, so a partial set cannot leave a half-changed orientation.
	if (!params->GetVector(Crc::NameChecksum("at"), &at) || !params->GetVector(Crc::NameChecksum("left"), &left) ||
	    !params->GetVector(Crc::NameChecksum("up"), &up))
		return ViewportFunctionsDetail::Refuse("SetViewportCameraOrient", "at, left and up");
	if (Gfx::Camera* camera = viewport->GetCamera())
	{
		// Starting from the current matrix keeps row 3, the position, while the three axis rows
		// are replaced.
		Mth::Matrix matrix = camera->GetMatrix();
		// Directions: no translation part.
		matrix[0] = Mth::Vector(left.x, left.y, left.z, 0.0f);
		matrix[1] = Mth::Vector(up.x, up.y, up.z, 0.0f);
		matrix[2] = Mth::Vector(at.x, at.y, at.z, 0.0f);
		camera->SetMatrix(matrix);
	}
	return true;
}

} // namespace Vyn
