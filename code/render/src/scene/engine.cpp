/*
 * Engine-level calls are mostly passed on to the services held in m_services (frames, sprites,
 * scenes, scene files, clock, ripples), and the engine keeps a little state of its own: who holds
 * rendering off, the letterbox placement, the shader override lists and the debug settings.
 * Services held as pointers may be null, and the calls that need them then report it or return an
 * empty result. Scene calls turn a name into a checksum before they reach the scene manager. The
 * script functions near the end unpack their parameters and call the same engine methods, and Rows
 * pairs them with their script names.
 */
#include "render/scene/engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_report.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_system.h"
#include "render/core/camera.h"
#include "render/core/gamma.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport.h"
#include "render/platform/texture_services.h"
#include "render/scene/font.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sprite.h"
#include "render/scene/textured_poly.h"

namespace Vyn
{

namespace EngineDetail
{
namespace
{

// Applies to the include list and the exclude list separately, so together they can hold 256
// names.
constexpr uint32_t kShaderOverrideCapacity = 128;

void NoScenes() { SayNotStarted("scenes", "no scene is loaded"); }

// The metrics mode and the 2D switch live in the current script system's records, not in CEngine,
// so the engine's getters and setters need a script system to be current.
Script::SDiagnosticSwitches& Diagnostics() { return Script::CScriptSystem::Current().LibraryRecords().diagnostics; }

} // namespace
} // namespace EngineDetail

SClockReading CSystemLocalClock::ReadLocal()
{
	// The clock is read once, so the seconds and the milliseconds below belong to the same
	// instant.
	const auto now = std::chrono::system_clock::now();
	const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
	std::tm local{};
	// localtime_r writes into the caller's struct, so no static buffer is shared between threads.
	localtime_r(&seconds, &local);
	SClockReading reading;
	// std::tm counts years from 1900 and months from 0: tm_year 110 and tm_mon 11 become year 2010
	// and month 12. The weekday stays as it is, with Sunday as 0.
	reading.year = local.tm_year + 1900;
	reading.month = local.tm_mon + 1;
	reading.day = local.tm_mday;
	reading.weekday = local.tm_wday;
	reading.hour = local.tm_hour;
	reading.minute = local.tm_min;
	reading.second = local.tm_sec;
	// The remainder is the part within the current second: a count of 1234567 ms gives 567.
	reading.milliseconds = static_cast<int32_t>(
	    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
	return reading;
}

// Stands in when no platform settings exist: it reports that and returns false, so a caller can
// tell that nothing was applied.
bool CNullPlatformEngineSettings::Apply(Script::CStruct*)
{
	SayNotStarted("platform engine settings", "the settings are kept as they are");
	return false;
}

bool CNullPlatformEngineSettings::SetRainParams(const Script::CStruct&)
{
	SayNotStarted("platform engine settings", "no rain is set up");
	return false;
}

bool CNullFxMaterialUpdates::Update(Script::CStruct*)
{
	SayNotStarted("FX material updates", "no material is changed");
	return false;
}

// Returns the requester that holds rendering off, or null when nobody does. While one requester
// holds it, calls from another change nothing and get the holder back, so a caller learns from the
// result whether it was blocked. The holder itself may call again, and its enable call clears the
// hold.
const void* CEngine::sSetRenderingEnabled(bool enable, const void* requester)
{
	if (m_renderingHolder != nullptr && m_renderingHolder != requester)
		return m_renderingHolder;
	// Work in progress is finished before the frame service is told to stop; enabling has nothing
	// to wait for.
	if (!enable)
		sFinishRendering();
	m_renderingHolder = enable ? nullptr : requester;
	m_services.frames.SetRenderingEnabled(enable);
	return m_renderingHolder;
}

void CEngine::sScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture)
{
	m_services.frames.RequestScreenShot(name, mode, texture);
}

std::unique_ptr<CSprite> CEngine::sCreateSprite(const CWindow2D* window)
{
	return m_services.sprites.CreateSprite(window);
}

// Ownership comes in by value, so the sprite is destroyed here and the caller's pointer is already
// empty. A null sprite also returns true.
bool CEngine::sDestroySprite(std::unique_ptr<CSprite> sprite)
{
	sprite.reset();
	return true;
}

// The nothrow new gives a null pointer when memory runs out, so callers must check the result.
std::unique_ptr<CTextured3dPoly> CEngine::sCreateTextured3dPoly()
{
	return std::unique_ptr<CTextured3dPoly>(new (std::nothrow) CXboxTextured3dPoly(m_services.polys));
}

bool CEngine::sDestroyTextured3dPoly(std::unique_ptr<CTextured3dPoly> poly)
{
	poly.reset();
	return true;
}

std::unique_ptr<CXboxFont> CEngine::NewPlatformFont(CFontContext& context, std::span<const uint8_t> image)
{
	return Vyn::NewPlatformFont(context, image);
}

int CEngine::sGetScreenWidth() const { return static_cast<int>(m_services.values.GetScreenWidth()); }

int CEngine::sGetScreenHeight() const { return static_cast<int>(m_services.values.GetScreenHeight()); }

// The clock's month runs from 1 to 12 but this struct's runs from 0 to 11, so December arrives as
// 12 and leaves as 11. The other fields are copied unchanged.
SEngineLocalTime CEngine::sGetLocalTime() const
{
	const SClockReading reading = m_services.clock.ReadLocal();
	SEngineLocalTime time;
	time.minute = reading.minute;
	time.year = reading.year;
	time.second = reading.second;
	time.month = reading.month - 1;
	time.weekday = reading.weekday;
	time.day = reading.day;
	time.hour = reading.hour;
	time.milliseconds = reading.milliseconds;
	return time;
}

int CEngine::sToggleRenderMode()
{
	const int next = m_renderMode + 1;
	m_renderMode = m_renderMode == 3 ? 0 : next;
	return next;
}

void CEngine::sSetMetricsMode(int mode) { EngineDetail::Diagnostics().metricsMode = mode; }

int CEngine::sGetMetricsMode() const { return EngineDetail::Diagnostics().metricsMode; }

// Switches between 0 and 1 only: a mode of 3 goes to 0, and the next toggle gives 1, not 3 again.
int CEngine::sToggleMetrics()
{
	int32_t& mode = EngineDetail::Diagnostics().metricsMode;
	mode = mode == 0 ? 1 : 0;
	return mode;
}

void CEngine::sSet2dEnabled(bool enabled) { EngineDetail::Diagnostics().draw2d = enabled; }

bool CEngine::sIs2dEnabled() const { return EngineDetail::Diagnostics().draw2d; }

void CEngine::sSetDebugRenderIgnore(int a, int b)
{
	m_debugIgnore[0] = a;
	m_debugIgnore[1] = b;
}

// Applies the distances at once to the cameras the walk visits and stores nothing in the engine.
void CEngine::sSetClippingDistances(float nearClip, float farClip)
{
	ForEachActiveCamera(
	    [&](CViewport&, Gfx::Camera& camera)
	    {
		    camera.SetNearClip(nearClip);
		    camera.SetFarClip(farClip);
	    });
}

// Slot 0 is the include list and slot 1 the exclude list, here and in the three methods below.
// Duplicates are not filtered: adding a name twice uses two places and needs two removals.
bool CEngine::sAddShaderOverride(bool include, uint32_t shader)
{
	std::vector<uint32_t>& list = m_shaderOverrides[include ? 0 : 1];
	// Tested before the push, so the 128th name still fits and the 129th is refused with the list
	// unchanged.
	if (list.size() >= EngineDetail::kShaderOverrideCapacity)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "shader overrides: the %s list holds %u names; 0x%08x is refused", include ? "include" : "exclude",
		          EngineDetail::kShaderOverrideCapacity, shader);
		return false;
	}
	list.push_back(shader);
	return true;
}

// Erases the first match and keeps the order of the rest; a name that is not listed is ignored.
void CEngine::sRemoveShaderOverride(bool include, uint32_t shader)
{
	std::vector<uint32_t>& list = m_shaderOverrides[include ? 0 : 1];
	const auto found = std::find(list.begin(), list.end(), shader);
	if (found != list.end())
		list.erase(found);
}

void CEngine::sClearShaderOverrides(bool include) { m_shaderOverrides[include ? 0 : 1].clear(); }

// The span points into the vector itself, so an add, remove or clear on the same list can
// invalidate it.
std::span<const uint32_t> CEngine::sGetShaderOverrides(bool include) const
{
	return m_shaderOverrides[include ? 0 : 1];
}

void CEngine::sSetGamma(float r, float g, float b) { VynXenon::SetGamma(m_services.device, r, g, b); }

void CEngine::sGetGamma(float& r, float& g, float& b) const
{
	const std::array<float, 3> values = VynXenon::GetGamma(m_services.device);
	r = values[0];
	g = values[1];
	b = values[2];
}

// Squeezes the picture to three quarters of its height and shifts it down by an eighth. With 720
// lines the step is 90 and the picture 540, which leaves 90 above and 90 below.
void CEngine::sSetLetterbox(bool on)
{
	// The offset is changed by a relative step, so a repeated call with the same state must stop
	// here or the shift would add up.
	if (on == m_letterbox)
		return;
	const float step = static_cast<float>(sGetScreenHeight() >> 3);
	m_verticalOffset += on ? step : -step;
	m_verticalScale = on ? 0.75f : 1.0f;
	m_letterbox = on;
}

// The vectors gain a fourth component here: 1 for the position, a point, and 0 for the velocity, a
// direction.
bool CEngine::sCreateWaterRipple(const float position[3], const float velocity[3], float force)
{
	if (m_services.ripples == nullptr)
	{
		SayNotStarted("water ripples", "no ripple is made");
		return false;
	}
	return m_services.ripples->AddSplash({position[0], position[1], position[2], 1.0f},
	                                     {velocity[0], velocity[1], velocity[2], 0.0f}, force);
}

// Checks run from the scene manager to the name, then the file source and the read, and a failure
// at any of them logs and returns null before the manager is asked to load.
CScene* CEngine::sLoadScene(const char* name, bool sky, bool net)
{
	if (m_services.scenes == nullptr)
	{
		EngineDetail::NoScenes();
		return nullptr;
	}
	char fileName[256];
	if (!sGetSceneFileName(fileName, sizeof(fileName), name, net))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "scene \"%s\" refused: not a plain level name",
		          name != nullptr ? name : "");
		return nullptr;
	}
	if (m_services.sceneFiles == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "scene files",
		                     "no scene is loaded by name");
		return nullptr;
	}
	std::vector<uint8_t> image;
	if (!m_services.sceneFiles->ReadWhole(fileName, image))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "scene %s: the file cannot be read", fileName);
		return nullptr;
	}
	// The scene is named by the checksum of the whole built path, not of the short level name.
	// sGetScene hashes its argument as given, so the short name leads to a different checksum.
	return m_services.scenes->LoadScene(Crc::NameChecksum(fileName), image, {}, sky, false);
}

CScene* CEngine::sCreateEmptyScene(const char* name)
{
	if (m_services.scenes == nullptr)
	{
		EngineDetail::NoScenes();
		return nullptr;
	}
	return name != nullptr ? m_services.scenes->CreateEmptyScene(Crc::NameChecksum(name)) : nullptr;
}

// Without a manager, a null scene returns false silently, while a real pointer also logs that
// scenes are not started.
bool CEngine::sUnloadScene(CScene* scene, bool)
{
	if (m_services.scenes != nullptr)
		return m_services.scenes->UnloadScene(scene);
	// No scene is ever in the loaded list, so there is no node to delete.
	if (scene != nullptr)
		EngineDetail::NoScenes();
	return false;
}

CScene* CEngine::sFindScene(uint32_t name) const
{
	return m_services.scenes != nullptr ? m_services.scenes->FindScene(name) : nullptr;
}

// The first listed scene without the sky flag wins, so list order decides when there are several.
// sGetSkyScene makes the opposite test.
CScene* CEngine::sGetMainScene() const
{
	for (CScene* scene : sGetSceneList())
		if ((scene->GetFlags() & kSceneSky) == 0)
			return scene;
	return nullptr;
}

CScene* CEngine::sGetSkyScene() const
{
	for (CScene* scene : sGetSceneList())
		if ((scene->GetFlags() & kSceneSky) != 0)
			return scene;
	return nullptr;
}

CScene* CEngine::sGetScene(const char* name) const
{
	return name == nullptr ? nullptr : sFindScene(Crc::NameChecksum(name));
}

bool CEngine::sSetScenePermanent(const char* name, bool permanent)
{
	// Without a scene manager no scene is in either list.
	return name != nullptr && m_services.scenes != nullptr &&
	       m_services.scenes->SetScenePermanent(Crc::NameChecksum(name), permanent);
}

bool CEngine::sAddToMaterialLibrary(const char* name)
{
	if (m_services.scenes == nullptr)
	{
		EngineDetail::NoScenes();
		return false;
	}
	return name != nullptr && m_services.scenes->AddToMaterialLibrary(Crc::NameChecksum(name));
}

void CEngine::sToggleAddScenes()
{
	if (m_services.scenes != nullptr)
		m_services.scenes->ToggleAddScenes();
	else
		EngineDetail::NoScenes();
}

uint32_t CEngine::sNewSectorChecksum()
{
	if (m_services.scenes != nullptr)
		return m_services.scenes->NewSectorChecksum();
	// With no scene loaded no name is taken; the counter still never hands
	// out the same name twice.
	return m_sectorChecksum++;
}

// Copies src into dst, cutting it to fit, then ends it at the first ".skin" and at the first
// ".mdl" still left. Returns true only when ".skin" was found, so "a.mdl" becomes "a" but gives
// false. The buffers must not overlap, because dst is cleared before src is read.
bool CEngine::sStripModelExtension(const char* src, char* dst, std::size_t size)
{
	if (dst == nullptr || size == 0)
		return false;
	dst[0] = '\0';
	if (src == nullptr)
		return false;
	std::string_view name(src);
	// One byte is kept for the terminator. The cut comes before the search: with size 8,
	// "guitar.skin" is copied as "guitar.", no extension is found and the result is false.
	name = name.substr(0, std::min(name.size(), size - 1));
	std::memcpy(dst, name.data(), name.size());
	dst[name.size()] = '\0';
	char* skin = std::strstr(dst, ".skin");
	if (skin != nullptr)
		*skin = '\0';
	if (char* model = std::strstr(dst, ".mdl"); model != nullptr)
		*model = '\0';
	return skin != nullptr;
}

// For the name "abc" with net set, the path starts levels\abc\abc_net.scn. and ends with the
// platform extension. A null name returns false without touching the buffer, so its contents count
// only after true.
bool CEngine::sGetSceneFileName(char* buffer, std::size_t size, const char* name, bool net) const
{
	if (buffer == nullptr || size == 0 || name == nullptr)
		return false;
	// The name goes into a path twice: only a plain name (no separator, no "..") may steer it.
	if (!Mem::IsDumpBaseName(name))
	{
		buffer[0] = '\0';
		return false;
	}
	const int written =
	    std::snprintf(buffer, size, "levels\\%s\\%s%s.scn.%s", name, name, net ? "_net" : "", sGetPlatformExtension());
	// snprintf returns the length the full text needs, so a value equal to size already means the
	// last character was lost. A cut path could name another file, so it is emptied instead.
	if (written < 0 || static_cast<std::size_t>(written) >= size)
	{
		buffer[0] = '\0';
		return false;
	}
	return true;
}

// The BVS registration is in engine_bvs.cpp.

bool CEngine::EngineConfiguration(Script::CStruct* params, Script::CScript*) { return sConfigure(params); }

// The defaults are set before the parameters are read, so a call with null params still makes a
// ripple request at the origin, at rest, with the configured force.
bool CEngine::EngineCreateWaterRipple(Script::CStruct* params, Script::CScript*)
{
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector velocity{0.0f, 0.0f, 0.0f, 0.0f};
	float force = m_configuration.rippleForce;
	if (params != nullptr)
	{
		params->GetVector(Crc::NameChecksum("position"), &position);
		params->GetVector(Crc::NameChecksum("velocity"), &velocity);
		params->GetFloat(Crc::NameChecksum("force"), &force);
	}
	const float at[3] = {position.x, position.y, position.z};
	const float moving[3] = {velocity.x, velocity.y, velocity.z};
	// The splash may be refused (outside the map's area); the script goes on all the same.
	sCreateWaterRipple(at, moving, force);
	return true;
}

bool CEngine::EngineUpdateFXMaterial(Script::CStruct* params, Script::CScript*)
{
	return m_services.fxMaterials.Update(params);
}

bool CEngine::ToggleAddScenes(Script::CStruct*, Script::CScript*)
{
	// Without a scene manager the toggle says scenes are not built and the script is told it did nothing.
	sToggleAddScenes();
	return m_services.scenes != nullptr;
}

// The three Tesla functions return false to the script while no Tesla object is attached.
bool CEngine::CreateTeslaEffectObject(Script::CStruct* params, Script::CScript*)
{
	return m_tesla != nullptr && m_tesla->ScriptCreate(params);
}

bool CEngine::SetTeslaEffectObject(Script::CStruct* params, Script::CScript*)
{
	return m_tesla != nullptr && m_tesla->ScriptSet(params);
}

bool CEngine::DeleteTeslaEffectObject(Script::CStruct* params, Script::CScript*)
{
	return m_tesla != nullptr && m_tesla->ScriptDelete(params);
}

// The table is static, so the returned span stays valid after the call.
std::span<const Script::SFunctionRow> CEngine::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"EngineConfiguration", Script::Member<&CEngine::EngineConfiguration>()},
	    // The short name is the same function.
	    {"EngineConfig", Script::Member<&CEngine::EngineConfiguration>()},
	    {"EngineCreateWaterRipple", Script::Member<&CEngine::EngineCreateWaterRipple>()},
	    {"EngineUpdateFXMaterial", Script::Member<&CEngine::EngineUpdateFXMaterial>()},
	    {"ToggleAddScenes", Script::Member<&CEngine::ToggleAddScenes>()},
	    {"CreateTeslaEffectObject", Script::Member<&CEngine::CreateTeslaEffectObject>()},
	    {"SetTeslaEffectObject", Script::Member<&CEngine::SetTeslaEffectObject>()},
	    {"DeleteTeslaEffectObject", Script::Member<&CEngine::DeleteTeslaEffectObject>()},
	};
	return kRows;
}

} // namespace Vyn
