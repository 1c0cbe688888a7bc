// The platform's share of a script's EngineConfiguration: the global wind goes to the weather first (a structure
// with "Wind" sets only the wind), then the platform render settings are stored, one sector of the loaded scenes
// is edited and the particle managers are refreshed or ticked on request.
//
// `Vyn::CPlatformEngineSettings` owns the settings block and reaches the weather, the scenes and the particle
// managers through the services it is made with: in the game the weather, the loaded scenes' sectors
// (render/scene/scene_sectors.h) and both particle managers; a run without them (tests) gives the null objects
// below, which say once that none was started. Keys absent from the structure change nothing; an integer read into
// a flag stores (value != 0). Two settings steer drawing once their readers exist: the particle mesh path switch
// and render value C (vertex-shader constant c52 of the platform mesh drawing); the others are kept for scripts.
// Main thread only (script execution).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "render/core/engine_services.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{

// The platform render settings. Settings persist until the next call sets them again.
struct SPlatformEngineSettings
{
	bool particleMeshJobs = true; // particle meshes go through the managers' mesh jobs (else drawn by them)
	bool renderFlagA = false;
	float renderValueB = 0.0f;
	float renderValueC = 0.0f; // all four components of vertex-shader constant c52
	bool volumeFog = false;
	float fogValueD = 0.0f;
	float fogValueE = 0.0f;
	std::array<float, 4> fogColor{}; // x, y, z set by "vFogColor"; the fourth is never touched
	bool gpuRain = false;
	bool depthPrepass = false;
	bool renderFlagF = false;
	bool renderFlagG = false;
	std::array<bool, 4> selector{}; // a one-of-four choice: flag i set for value i + 1, all clear otherwise
	bool renderFlagH = false;
};

// The global wind of the weather.
class IWeatherWind
{
public:
	virtual ~IWeatherWind() = default;
	// Sets the wind from `params` (which hold "Wind"); false when it could not be set.
	virtual bool SetGlobalWind(const Script::CStruct& params) = 0;
};

// The precipitation (weather_rain.h): the rain keys of GPURain and of EngineConfiguration's flag "rain".
class IWeatherRain
{
public:
	virtual ~IWeatherRain() = default;
	virtual bool SetRainParams(const Script::CStruct& params) = 0;
};

// What a structure asks of one sector; an empty value leaves that part of the sector as it is.
struct SSectorEdit
{
	std::optional<std::array<uint8_t, 3>> colour; // red, green, blue bytes
	std::optional<float> density;
	std::optional<uint8_t> alpha;
	std::optional<uint32_t> blendMode; // a blend-mode name checksum, mapped by the sector
};

// The sectors of the loaded scenes.
class IEngineSectors
{
public:
	virtual ~IEngineSectors() = default;
	// Applies `edit` to the sector named `sectorName` (a name checksum); false when no loaded sector has it.
	virtual bool EditSector(uint32_t sectorName, const SSectorEdit& edit) = 0;
};

// Both particle managers (flexible and spline); each operation reaches only the managers that exist.
class IEngineParticles
{
public:
	virtual ~IEngineParticles() = default;
	virtual void RefreshAll() = 0;
	virtual void TickAll() = 0;
};

struct SEngineSettingsServices
{
	IWeatherWind& weather;
	IEngineSectors& scenes;
	IEngineParticles& particles;
	// The rain; null: the rain keys are refused (said once).
	IWeatherRain* rain = nullptr;
};

// No weather given: the wind is not set ("weather: not started").
class CNullWeatherWind final : public IWeatherWind
{
public:
	bool SetGlobalWind(const Script::CStruct& params) override;
};

// No scenes given: no sector is found ("scenes: not started").
class CNullEngineSectors final : public IEngineSectors
{
public:
	bool EditSector(uint32_t sectorName, const SSectorEdit& edit) override;
};

// No particle managers given: nothing is refreshed or ticked ("particles: not started").
class CNullEngineParticles final : public IEngineParticles
{
public:
	void RefreshAll() override;
	void TickAll() override;
};

class CPlatformEngineSettings final : public IPlatformEngineSettings
{
public:
	explicit CPlatformEngineSettings(const SEngineSettingsServices& services) : m_services(services) {}

	// A structure with "Wind" answers whether the weather set the wind, and nothing else is read. Otherwise the
	// settings are read in order (see the source's table) and the answer is true; a null structure sets nothing.
	bool Apply(Script::CStruct* params) override;
	bool SetRainParams(const Script::CStruct& params) override;

	const SPlatformEngineSettings& Settings() const { return m_settings; }

private:
	void ApplySector(const Script::CStruct& params);
	void RunParticleOperations(const Script::CStruct& params);

	SEngineSettingsServices m_services;
	SPlatformEngineSettings m_settings;
};

} // namespace Vyn
