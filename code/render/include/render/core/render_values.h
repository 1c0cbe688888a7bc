// The render core's small values that several subsystems read: the screen
// size of 2D drawing, the scale and offset that map 2D design coordinates to
// the screen, the effect and technique the vertex-colour override draws
// with, and the values the material binding fills while it binds a material
// (binding values, sampler mask, texture-size records).
//
// `Vyn::CRenderValues` is made by the program before the device (the screen
// size is set at program entry, again when the device is made, and by other
// callers later); the 2D scale and offset are set when the device is made.
// It finds effects through the material library it is given
// (effect_library.h), and finds its override effect again when the library
// is loaded anew (it is one of the library's effect holders). The sun and
// lens-flare functions of the scripts reach nothing here: they do nothing on
// this platform. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "render/core/effect_library.h"

namespace Vyn
{

inline constexpr uint32_t kBindingValueCount = 4;
inline constexpr uint32_t kSamplerMaskCount = 8;
inline constexpr uint32_t kTextureSizeRecordCount = 16;

// One entry of a pass's data as the sampler mask reads it: entries of kind
// kPassEntrySampler name a sampler index.
struct SPassEntry
{
	uint32_t kind = 0;
	uint32_t value = 0;
};
inline constexpr uint32_t kPassEntrySampler = 5;

// {width, height, a value the record keeps, a third size}.
struct STextureSizeRecord
{
	float a = 0.0f;
	float b = 0.0f;
	float kept = 0.0f;
	float c = 0.0f;
};

class CRenderValues final : public IEffectHolder
{
public:
	// `effects` outlives the values.
	explicit CRenderValues(IEffectLibrary& effects);

	// Gfx::SetScreenSize and its readers: 1280 x 720 until set.
	void SetScreenSize(float width, float height);
	float GetScreenWidth() const { return m_screenWidth; }
	float GetScreenHeight() const { return m_screenHeight; }

	// The 2D mapping the device's creation decides: x x scale x + offset x,
	// y x scale y + offset y (scale 1 and offset 0 until set).
	void SetScreenScale(float scaleX, float scaleY, float offsetX, float offsetY);
	float ScaleScreenX(float x) const { return x * m_scaleX + m_offsetX; }
	float ScaleScreenY(float y) const { return y * m_scaleY + m_offsetY; }

	// Looks the effect up by name in the material library (an unknown name
	// gives its "Invalid" effect) and keeps it with the index of the named
	// technique; without a library there is no override effect.
	void SelectOverrideTechnique(std::string_view effectName, std::string_view techniqueName);
	CEffect* GetOverrideEffect() const { return m_overrideEffect; }
	int GetOverrideTechnique() const { return m_overrideTechnique; }
	// After the library is loaded again: the selected override effect and
	// technique are looked up anew by the names last selected.
	void ResolveEffects(IEffectLibrary& effects) override;

	// Binding value 0-3; false and nothing stored for another index.
	bool SetBindingValue(uint32_t value, uint32_t index);
	uint32_t GetBindingValue(uint32_t index) const { return index < kBindingValueCount ? m_binding[index] : 0; }

	// Every mask entry 0.0, then 1.0 for each sampler index below 8 that an
	// entry of kind kPassEntrySampler names.
	void SetSamplerMask(std::span<const SPassEntry> passData);
	std::span<const float, kSamplerMaskCount> GetSamplerMask() const { return m_samplerMask; }

	// Record `index` (0-15) becomes {a, b, kept as it was, c}, each unsigned
	// value converted as unsigned; false and nothing stored for another index.
	bool SetTextureSizeRecord(uint32_t index, uint32_t a, uint32_t b, uint32_t c);
	const STextureSizeRecord& GetTextureSizeRecord(uint32_t index) const;

	// The override shader's name; nothing sets it, so the material binding
	// skips its name matching.
	const char* GetOverrideShaderName() const { return nullptr; }

private:
	IEffectLibrary& m_effects;
	float m_screenWidth = 1280.0f;
	float m_screenHeight = 720.0f;
	float m_scaleX = 1.0f;
	float m_scaleY = 1.0f;
	float m_offsetX = 0.0f;
	float m_offsetY = 0.0f;
	CEffect* m_overrideEffect = nullptr;
	int m_overrideTechnique = 0;
	bool m_overrideSelected = false;
	std::string m_overrideEffectName;
	std::string m_overrideTechniqueName;
	uint32_t m_binding[kBindingValueCount] = {};
	float m_samplerMask[kSamplerMaskCount] = {};
	STextureSizeRecord m_textureSizes[kTextureSizeRecordCount] = {};
};

} // namespace Vyn
