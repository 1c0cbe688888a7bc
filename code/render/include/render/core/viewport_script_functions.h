// The screen-mode and viewport script functions: SetScreenMode,
// GetScreenMode, Set2DIn3DSpaceParams, CreateViewport, DestroyViewport,
// ViewportExists, SetViewportProperties, GetViewport2DPosFrom3D,
// CreateViewportTextureOverride, DestroyViewportTextureOverride,
// AddPrepassViewport, PrepassViewportExists, RemovePrepassViewport and the
// camera functions Get/SetViewportCameraPos and Get/SetViewportCameraOrient.
//
// The rows are members of `Vyn::CViewportScriptFunctions`, which reaches the
// viewports' owner and the texture overrides; the program registers them with
// its one family object (Script::AddScriptFunctions(rows, functions)), a test
// with its own. A call that lacks a required key is refused (false) and says
// which key; one that names a viewport that is not there changes nothing.
//
// The camera functions find their viewport by `viewport` as a name (an id),
// else as an integer (the index among the active viewports, 0 by default), or,
// with `prepass`, the prepass viewport of that number of the viewport named
// by `viewport`. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

class CViewport;
class CViewportManager;

// Texture overrides of viewports, registered under an id.
class IViewportTextureOverrides
{
public:
	virtual ~IViewportTextureOverrides() = default;
	// The texture `texture` (of the dictionary asset `texDict`, or the image
	// asset of that name when 0) shows the viewport; false when it could not
	// be made.
	virtual bool Add(uint32_t id, uint32_t texDict, uint32_t texture, uint32_t viewportId) = 0;
	// Every override registered under the id.
	virtual void Remove(uint32_t id) = 0;
};

// The first key of Set2DIn3DSpaceParams (the distance scale).
inline constexpr uint32_t kDistanceScaleKey = 0x33aa4915u;

class CViewportScriptFunctions
{
public:
	CViewportScriptFunctions(CViewportManager& viewports, IViewportTextureOverrides& overrides)
	    : m_viewports(viewports), m_overrides(overrides)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool SetScreenMode(Script::CStruct* params, Script::CScript* script);
	bool GetScreenMode(Script::CStruct* params, Script::CScript* script);
	bool Set2DIn3DSpaceParams(Script::CStruct* params, Script::CScript* script);
	bool CreateViewport(Script::CStruct* params, Script::CScript* script);
	bool DestroyViewport(Script::CStruct* params, Script::CScript* script);
	bool ViewportExists(Script::CStruct* params, Script::CScript* script);
	bool SetViewportProperties(Script::CStruct* params, Script::CScript* script);
	bool GetViewport2DPosFrom3D(Script::CStruct* params, Script::CScript* script);
	bool CreateViewportTextureOverride(Script::CStruct* params, Script::CScript* script);
	bool DestroyViewportTextureOverride(Script::CStruct* params, Script::CScript* script);
	bool AddPrepassViewport(Script::CStruct* params, Script::CScript* script);
	bool PrepassViewportExists(Script::CStruct* params, Script::CScript* script);
	bool RemovePrepassViewport(Script::CStruct* params, Script::CScript* script);
	bool GetViewportCameraPos(Script::CStruct* params, Script::CScript* script);
	bool GetViewportCameraOrient(Script::CStruct* params, Script::CScript* script);
	bool SetViewportCameraPos(Script::CStruct* params, Script::CScript* script);
	bool SetViewportCameraOrient(Script::CStruct* params, Script::CScript* script);

private:
	// The camera functions' viewport; null (said) when there is none.
	CViewport* ResolveViewport(const Script::CStruct* params, const char* function);

	CViewportManager& m_viewports;
	IViewportTextureOverrides& m_overrides;
};

} // namespace Vyn
