/*
 * Keeps a table of built-in shaders, each row tying a fixed number to an effect, a technique index
 * and a vertex declaration. InitBuiltinShaders must run before the rows are used, since it looks
 * up the names in the effect library and gets the declarations; a later refresh repeats the effect
 * lookup alone. SetBuiltinShader then binds a row through the shared pass state, and the getters
 * read the same rows. Numbers beyond the table are refused or answered with an empty result.
 */
#include "render/platform/builtin_shaders.h"

#include <cctype>

#include "core/log_once.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/platform/vertex_format.h"

namespace VynXenon
{
namespace BuiltinShadersDetail
{
namespace
{

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
	{
		// The casts matter: tolower is undefined for a negative char.
		if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
			return false;
	}
	return true;
}

// The library answers an unknown name with its fallback effect, whose name begins "Invalid".
bool IsFallbackEffect(const Vyn::CEffect& effect)
{
	const std::string_view name = effect.GetName() != nullptr ? effect.GetName() : "";
	return name.size() >= Vyn::kInvalidEffectName.size() &&
	       EqualIgnoringCase(name.substr(0, Vyn::kInvalidEffectName.size()), Vyn::kInvalidEffectName);
}

} // namespace
} // namespace BuiltinShadersDetail

CBuiltinShaders::CBuiltinShaders(const SBuiltinShaderServices& services)
    : m_effects(services.effects), m_passes(services.passes), m_formats(services.formats)
{
}

void CBuiltinShaders::InitBuiltinShaders()
{
	ResolveRows(m_effects);
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
		m_rows[i].declaration = m_formats.GetVertexDeclaration(kBuiltinShaderRows[i].flagWord);
}

void CBuiltinShaders::RefreshBuiltinShaders() { ResolveRows(m_effects); }

// Uses the given library for this lookup alone; m_effects is kept, and a later refresh goes back
// to it.
void CBuiltinShaders::ResolveEffects(Vyn::IEffectLibrary& effects) { ResolveRows(effects); }

void CBuiltinShaders::ResolveRows(Vyn::IEffectLibrary& effects)
{
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
	{
		SRow& row = m_rows[i];
		row.effect = effects.FindEffect(kBuiltinShaderRows[i].effect);
		// Cleared so that an index from an earlier effect cannot outlive it. The fallback effect
		// keeps 0 as well, since the row's technique name is not looked up in it.
		row.technique = 0;
		if (row.effect != nullptr && !BuiltinShadersDetail::IsFallbackEffect(*row.effect))
		{
			const int technique = effects.FindTechnique(*row.effect, kBuiltinShaderRows[i].technique);
			// A negative result also becomes technique 0.
			row.technique = technique > 0 ? static_cast<uint32_t>(technique) : 0;
		}
	}
}

bool CBuiltinShaders::InTable(uint32_t number, const char* call) const
{
	if (number < kBuiltinShaderCount)
		return true;
	Core::LogOnce(Core::LogChannel::Zub, call, Core::LogLevel::Warning, "%s: built-in shader %u is beyond the %u rows",
	              call, number, kBuiltinShaderCount);
	return false;
}

void CBuiltinShaders::SetBuiltinShader(uint32_t number)
{
	if (!InTable(number, "SetBuiltinShader"))
		return;
	const SRow& row = m_rows[number];
	Vyn::CRenderCore& core = m_passes.GetCore();
	// Done before the effect tests, so a row without an effect still drops the last material and
	// sets its declaration.
	m_passes.SetLastBoundMaterial(nullptr);
	core.SetVertexDeclaration(row.declaration);
	if (row.effect == nullptr)
		return;
	const Vyn::sTechnique* technique = row.effect->GetTechnique(row.technique);
	if (technique == nullptr)
		return;
	m_passes.BindTechnique(*technique, 0);
}

Vyn::CEffect* CBuiltinShaders::GetBuiltinEffect(uint32_t number) const
{
	return number < kBuiltinShaderCount ? m_rows[number].effect : nullptr;
}

uint32_t CBuiltinShaders::GetBuiltinTechnique(uint32_t number) const
{
	// 0 is also a valid technique index, so an unknown number cannot be told from this result
	// alone.
	return number < kBuiltinShaderCount ? m_rows[number].technique : 0;
}

Host::DeclarationHandle CBuiltinShaders::GetBuiltinDeclaration(uint32_t number) const
{
	return number < kBuiltinShaderCount ? m_rows[number].declaration : Host::DeclarationHandle{};
}

// Finds where a parameter lives and writes no constant itself. Passes are searched in order,
// ignoring case, and the first match wins; an unresolved row or unknown name gives an empty
// handle.
BuiltinParamHandle CBuiltinShaders::SetBuiltinShaderParam(uint32_t number, std::string_view parameterName) const
{
	if (!InTable(number, "SetBuiltinShaderParam"))
		return {};
	const SRow& row = m_rows[number];
	if (row.effect == nullptr)
		return {};
	const Vyn::sTechnique* technique = row.effect->GetTechnique(row.technique);
	if (technique == nullptr || technique->passes == nullptr)
		return {};
	for (uint32_t pass = 0; pass < technique->passCount; ++pass)
	{
		const Vyn::sPass& record = technique->passes[pass];
		for (uint32_t i = 0; i < record.shaderParamCount; ++i)
		{
			const Vyn::sShaderParam& entry = record.shaderParams[i];
			if (entry.name == nullptr || !BuiltinShadersDetail::EqualIgnoringCase(entry.name, parameterName))
				continue;
			// The handle keeps these as bytes, so they must lie between 0 and 255.
			return {static_cast<uint8_t>(entry.firstRegister), static_cast<uint8_t>(entry.registerCount),
			        static_cast<uint8_t>(entry.shaderFlags), 0};
		}
	}
	return {};
}

void CBuiltinShaders::SetTexture(uint32_t stage, Host::TextureHandle texture)
{
	m_passes.GetCore().SetTexture(stage, texture);
}

} // namespace VynXenon
