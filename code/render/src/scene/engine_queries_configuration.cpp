// EngineConfiguration's own keys: the engine-wide values it keeps, read in their order before the platform engine
// settings take the structure.
#include <cmath>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/scene/engine.h"

namespace Vyn
{

namespace EngineConfigurationDetail
{
namespace
{

using Crc::NameChecksum;

void ReadFlag(const Script::CStruct& params, uint32_t key, bool& out)
{
	int32_t value = 0;
	if (params.GetInteger(key, &value))
		out = value != 0;
}

void ReadVector(const Script::CStruct& params, uint32_t key, std::array<float, 3>& out)
{
	Mth::Vector value;
	if (params.GetVector(key, &value))
		out = {value.x, value.y, value.z};
}

// A pair (a, b) stored as a, b, a / 2, b / 2.
void ReadHalvedPair(const Script::CStruct& params, uint32_t key, std::array<float, 4>& out)
{
	float a = 0.0f;
	float b = 0.0f;
	if (params.GetPair(key, &a, &b))
		out = {a, b, a * 0.5f, b * 0.5f};
}

} // namespace
} // namespace EngineConfigurationDetail

bool CEngine::sConfigure(Script::CStruct* params)
{
	using namespace EngineConfigurationDetail;
	if (params == nullptr)
		return m_services.settings.Apply(params);
	const Script::CStruct& in = *params;
	SEngineConfiguration& c = m_configuration;

	if (in.ContainsFlag(NameChecksum("rain")))
		return m_services.settings.SetRainParams(in);
	if (in.GetFloat(NameChecksum("ripplerange"), &c.rippleRange))
	{
		c.rippleRangeSquared = c.rippleRange * c.rippleRange;
		return true;
	}
	in.GetInteger(NameChecksum("LightVolume"), &c.lightVolumeMode);
	ReadFlag(in, 0x6e1ae04fu, c.feedbackFlag);
	ReadFlag(in, 0x0fa33fc8u, c.rainRender);
	ReadFlag(in, NameChecksum("particlelod"), c.particleLod);
	ReadFlag(in, 0x84af9c54u, c.particleJobs);
	ReadFlag(in, NameChecksum("particlesystem"), c.particleSystem);
	ReadFlag(in, 0xcb1f1e15u, c.heightMapReuse);
	ReadVector(in, NameChecksum("smokevelocity"), c.smokeVelocity);
	ReadVector(in, 0x0524c61au, c.smokeSpread);
	uint32_t smoke = 0;
	if (in.GetChecksum(NameChecksum("smoketexture"), &smoke))
		c.smokeTexture = sGetAssetResource(smoke);
	in.GetInteger(0x3455ab78u, &c.rippleMap);
	in.GetFloat(NameChecksum("waterripplespeed"), &c.waterRippleSpeed);
	in.GetFloat(0xcadb7420u, &c.platformScale);
	in.GetFloat(0xf1c7cd05u, &c.spareScale);
	in.GetFloat(NameChecksum("waterflowforce"), &c.disturberFactor);
	in.GetFloat(0x26f5cba5u, &c.swayAmplitude);
	in.GetFloat(0xba138b25u, &c.disturberMaximum);
	in.GetInteger(NameChecksum("waterforcemap"), &c.waterForceMap);
	Mth::Vector flow;
	if (in.GetVector(NameChecksum("waterflow"), &flow))
	{
		c.waterFlow = {flow.x, 0.0f, flow.z};
		c.waterFlowLength = std::sqrt(flow.x * flow.x + flow.z * flow.z);
	}
	in.GetFloat(NameChecksum("rainripples"), &c.rainRipples);
	in.GetFloat(0x842c1b0eu, &c.rainRippleScale);
	in.GetFloat(0x0fc625dbu, &c.rippleForce);
	in.GetFloat(0x718b6529u, &c.swayFrequency);
	in.GetFloat(0x2ed24b1au, &c.waterFlowLimit);
	ReadHalvedPair(in, 0x72177fc2u, c.waterArea);
	float a = 0.0f;
	float b = 0.0f;
	if (in.GetPair(0x172039eeu, &a, &b))
	{
		const float y = c.waterGrid[1];
		c.waterGrid = {a, y, b, a * 0.5f, b * 0.5f, std::sqrt(a * a + y * y + b * b)};
	}
	float spare = 0.0f;
	if (in.GetFloat(0x197b5f60u, &spare))
		c.spareQuad = {spare, spare, spare, spare};
	if (in.GetPair(0x64ceee8au, &a, &b))
	{
		c.rippleExtent = {b, b * a, a};
		c.rippleRangeSquared = b * b + a * a;
		c.rippleRange = std::sqrt(c.rippleRangeSquared);
	}
	// The particle reset flag (0xde025a0b) is the platform settings' to act on: they refresh both particle managers.
	// The particle renderer keeps no pools of its own to reset: what it lists lives in the node lists' per-frame
	// particle buffer, emptied with every frame.
	if (m_services.ripples != nullptr)
		m_services.ripples->Configure(RippleSettings(c));
	return m_services.settings.Apply(params);
}

SRippleSettings RippleSettings(const SEngineConfiguration& c)
{
	SRippleSettings settings;
	settings.enabled = c.rippleMap != 0;
	settings.width = c.rippleExtent[2];
	settings.depth = c.rippleExtent[0];
	settings.density = c.rainRipples;
	settings.rain = c.rainRender;
	settings.dropSize = c.rippleForce;
	settings.intensity = c.rainRippleScale;
	settings.sizeLimit = c.waterFlowLimit;
	settings.scrolling = c.waterForceMap != 0;
	settings.wind = {c.waterFlow[0], 0.0f, c.waterFlow[2], c.waterFlowLength};
	return settings;
}

} // namespace Vyn
