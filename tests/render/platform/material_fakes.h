// What the material suites share: textures that only carry a name and a device texture, dictionaries filled with
// them, an effect of one technique built in memory, and the effects a material looks up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "render/core/effect_pass.h"
#include "render/core/material_library.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/ripple_map_passes.h"
#include "render/platform/tex_dict.h"
#include "render/platform/texture.h"

namespace MaterialFakes
{

// The materials a pass looks up by name, from a map the test fills.
struct MaterialsByName final : VynXenon::IFXMaterialScenes
{
	bool FindSceneMaterial(uint32_t, uint32_t, VynXenon::sMaterial**) override { return false; }
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		const auto found = materials.find(name);
		return found != materials.end() ? &found->second : nullptr;
	}
	void FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&) override {}
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	bool SetDynamicLookup(bool) override { return false; }
	std::map<uint32_t, VynXenon::sMaterial> materials;
};

// The ripple map's materials and the effects of our material library that draw them.
inline constexpr std::pair<uint32_t, const char*> kRippleEffects[] = {
    {Vyn::kRippleSplashMaterial, "RippleSplash"},
    {Vyn::kRippleDisturberMaterial, "RippleDisturb"},
    {Vyn::kRippleWaveMaterial, "RippleWave"},
    {Vyn::kRippleNormalMaterial, "RippleNormal"},
    {Vyn::kRippleSurfaceMaskMaterial, "RippleSurfaceMask"},
    {Vyn::kRippleSurfaceDrawMaterial, "RippleSurfaceDraw"},
    {Vyn::kRippleScrollMaterial, "RippleScroll"}};

class FakeTexture final : public Vyn::CTexture
{
public:
	FakeTexture(uint32_t textureName, uint32_t handle)
	{
		SetName(textureName);
		m_handle.value = handle;
	}
	const uint32_t* GetSourcePixels() const override { return nullptr; }
	const uint32_t* GetPixels() const override { return nullptr; }
	uint32_t* GetPixelsForWrite() override { return nullptr; }
	Host::TextureHandle GetDeviceTexture() const override { return m_handle; }

private:
	Host::TextureHandle m_handle;
};

// A dictionary of fake textures: {name checksum, device handle} each.
inline std::unique_ptr<Vyn::CTexDict> Dictionary(uint32_t dictionaryName,
                                                 const std::vector<std::pair<uint32_t, uint32_t>>& textures)
{
	auto dictionary = std::make_unique<Vyn::CTexDict>(dictionaryName);
	for (const auto& [textureName, handle] : textures)
		dictionary->AddTexture(std::make_unique<FakeTexture>(textureName, handle));
	return dictionary;
}

// An effect of one technique with one pass (parameters sorted by checksum) and the given variants' texture maps.
struct FakeEffect
{
	explicit FakeEffect(const char* effectName, const char* techniqueName = "Default",
	                    std::vector<Vyn::sShaderParam> parameters = {})
	    : params(std::move(parameters))
	{
		std::sort(params.begin(), params.end(),
		          [](const Vyn::sShaderParam& a, const Vyn::sShaderParam& b)
		          { return a.nameChecksum < b.nameChecksum; });
		pass.shaderParamCount = static_cast<uint32_t>(params.size());
		pass.shaderParams = params.data();
		technique.name = techniqueName;
		technique.passCount = 1;
		technique.passes = &pass;
		effect.name = effectName;
		effect.nameChecksum = Crc::NameChecksum(effectName);
		effect.techniqueCount = 1;
		effect.techniques = &technique;
	}
	FakeEffect(const FakeEffect&) = delete;
	FakeEffect& operator=(const FakeEffect&) = delete;

	std::vector<Vyn::sShaderParam> params;
	Vyn::sPass pass;
	Vyn::sTechnique technique;
	Vyn::CEffect effect;
};

inline Vyn::sShaderParam Param(const char* paramName, uint32_t flags, uint32_t firstRegister, uint32_t registers,
                               const uint8_t* defaultValue = nullptr)
{
	Vyn::sShaderParam param;
	param.name = paramName;
	param.nameChecksum = Crc::NameChecksum(paramName);
	param.shaderFlags = flags;
	param.firstRegister = firstRegister;
	param.registerCount = registers;
	param.defaultValue = defaultValue;
	return param;
}

// Effects by name checksum; an unknown checksum gets the effect named "Invalid" when there is one.
class FakeEffects final : public VynXenon::IMaterialEffects
{
public:
	void Add(const Vyn::CEffect& effect) { m_effects[effect.GetNameChecksum()] = &effect; }
	const Vyn::CEffect* FindEffectByChecksum(uint32_t checksum) override
	{
		++lookups;
		auto found = m_effects.find(checksum);
		if (found == m_effects.end())
			found = m_effects.find(Vyn::kInvalidEffectChecksum);
		return found != m_effects.end() ? found->second : nullptr;
	}
	int lookups = 0;

private:
	std::map<uint32_t, const Vyn::CEffect*> m_effects;
};

} // namespace MaterialFakes
