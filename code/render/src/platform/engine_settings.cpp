#include "render/platform/engine_settings.h"

#include <cmath>

#include "core/crc.h"
#include "core/log_once.h"
#include "core/math.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{
namespace EngineSettingsDetail
{
namespace
{

using namespace Crc::literals;

// One stored setting: an integer read into a flag (value != 0) or a float.
struct SSettingKey
{
	uint32_t name;
	bool SPlatformEngineSettings::*flag;
	float SPlatformEngineSettings::*value;
};

// The scalar settings in the order they are read; "VolumeFog" follows the other volume-fog key, so it wins.
constexpr SSettingKey kSettingKeys[] = {
    {0x00839CC7u, &SPlatformEngineSettings::particleMeshJobs, nullptr},
    {0xAEC917B1u, &SPlatformEngineSettings::renderFlagA, nullptr},
    {0x8A49CC44u, nullptr, &SPlatformEngineSettings::renderValueB},
    {0xC2D59B86u, nullptr, &SPlatformEngineSettings::renderValueC},
    {0x51404A70u, &SPlatformEngineSettings::volumeFog, nullptr},
    {"VolumeFog"_crc, &SPlatformEngineSettings::volumeFog, nullptr},
    {0x5A26F0C7u, nullptr, &SPlatformEngineSettings::fogValueD},
    {0xA839CD6Eu, nullptr, &SPlatformEngineSettings::fogValueE},
    {"GPURain"_crc, &SPlatformEngineSettings::gpuRain, nullptr},
    {"ZPass"_crc, &SPlatformEngineSettings::depthPrepass, nullptr},
    {0x31DECDD9u, &SPlatformEngineSettings::renderFlagF, nullptr},
    {0x84CA3755u, &SPlatformEngineSettings::renderFlagG, nullptr},
    {0x13A8DE82u, &SPlatformEngineSettings::renderFlagH, nullptr},
};

constexpr uint32_t kSelectorKey = 0x0FB37DE7u;
constexpr uint32_t kSectorAlphaKey = 0x2987457Du;
constexpr uint32_t kSectorBlendKey = 0xDD6BB3D5u;
// Both ask the particle managers to refresh everything.
constexpr uint32_t kRefreshFlags[] = {0xDE025A0Bu, 0xC1F3C810u};
constexpr uint32_t kTickFlag = 0x113F2E9Au;

// The colour byte of a sector colour component: the low 8 bits of the negated truncated value, worked out on the
// float so that no value (however large, or not a number) is converted out of an integer's range.
uint8_t SectorColourByte(float component)
{
	if (!std::isfinite(component))
		return 0;
	double byte = std::fmod(-std::trunc(static_cast<double>(component)), 256.0);
	if (byte < 0.0)
		byte += 256.0;
	return static_cast<uint8_t>(byte);
}

} // namespace
} // namespace EngineSettingsDetail

bool CPlatformEngineSettings::SetRainParams(const Script::CStruct& params)
{
	if (m_services.rain == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "rain", "no rain is set up");
		return false;
	}
	return m_services.rain->SetRainParams(params);
}

bool CPlatformEngineSettings::Apply(Script::CStruct* params)
{
	using namespace EngineSettingsDetail;
	if (params == nullptr)
		return true;
	// The wind belongs to the weather: a structure that carries it sets nothing else.
	if (params->HasComponentNamed("Wind"_crc))
		return m_services.weather.SetGlobalWind(*params);
	for (const SSettingKey& key : kSettingKeys)
	{
		if (key.flag != nullptr)
		{
			int32_t value = 0;
			if (params->GetInteger(key.name, &value))
				m_settings.*key.flag = value != 0;
		}
		else
		{
			params->GetFloat(key.name, &(m_settings.*key.value));
		}
	}
	Mth::Vector colour;
	if (params->GetVector("vFogColor"_crc, &colour))
	{
		for (int i = 0; i < 3; ++i)
			m_settings.fogColor[static_cast<size_t>(i)] = colour[i];
	}
	int32_t selected = 0;
	if (params->GetInteger(kSelectorKey, &selected))
	{
		for (size_t i = 0; i < m_settings.selector.size(); ++i)
			m_settings.selector[i] = selected == static_cast<int32_t>(i) + 1;
	}
	// "Pix" would set the frame controller's two capture flags, which its own bookkeeping overwrites each frame;
	// this version's frame controller keeps no such flags, so the key is left unread.
	ApplySector(*params);
	RunParticleOperations(*params);
	return true;
}

void CPlatformEngineSettings::ApplySector(const Script::CStruct& params)
{
	using namespace EngineSettingsDetail;
	const char* sectorName = nullptr;
	if (!params.GetString("sector"_crc, &sectorName) || sectorName == nullptr)
		return;
	SSectorEdit edit;
	Mth::Vector colour;
	if (params.GetVector("Color"_crc, &colour))
		edit.colour = std::array<uint8_t, 3>{SectorColourByte(colour[0]), SectorColourByte(colour[1]),
		                                     SectorColourByte(colour[2])};
	float density = 0.0f;
	if (params.GetFloat("density"_crc, &density))
		edit.density = density;
	int32_t alpha = 0;
	if (params.GetInteger(kSectorAlphaKey, &alpha))
		edit.alpha = static_cast<uint8_t>(static_cast<uint32_t>(alpha) & 0xFFu);
	uint32_t blendMode = 0;
	if (params.GetChecksum(kSectorBlendKey, &blendMode))
		edit.blendMode = blendMode;
	// A name no loaded sector has skips the sector keys.
	m_services.scenes.EditSector(Crc::GenerateChecksumValue(sectorName), edit);
}

void CPlatformEngineSettings::RunParticleOperations(const Script::CStruct& params)
{
	using namespace EngineSettingsDetail;
	for (uint32_t flag : kRefreshFlags)
	{
		if (params.ContainsFlag(flag))
			m_services.particles.RefreshAll();
	}
	if (params.ContainsFlag(kTickFlag))
		m_services.particles.TickAll();
}

bool CNullWeatherWind::SetGlobalWind(const Script::CStruct&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "weather", "the global wind is not set");
	return false;
}

bool CNullEngineSectors::EditSector(uint32_t, const SSectorEdit&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "scenes", "no sector is edited");
	return false;
}

void CNullEngineParticles::RefreshAll()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "particles",
	                     "no particle system is refreshed or ticked");
}

void CNullEngineParticles::TickAll()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "particles",
	                     "no particle system is refreshed or ticked");
}

} // namespace Vyn
