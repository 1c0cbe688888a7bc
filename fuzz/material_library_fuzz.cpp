// Material library files. For any bytes, in either reading of a file without
// a byte-order mark: the loader refuses with a reason, or gives a library
// whose effects, techniques and passes can all be walked, whose pass
// render-state counts fit the restore stack, and whose every shader record
// with a blob got exactly one entry, its blob readable to the last byte. Lookups on whatever loaded
// answer without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "render/core/material_library.h"

namespace FuzzTarget_material_library
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

// Hands out one entry for every blob, counting them.
class Entries final : public Vyn::IShaderEntries
{
public:
	Vyn::sShaderCacheEntry* VertexEntry(std::span<const uint8_t> blob) override { return Add(blob); }
	Vyn::sShaderCacheEntry* PixelEntry(std::span<const uint8_t> blob) override { return Add(blob); }
	size_t count = 0;

private:
	Vyn::sShaderCacheEntry* Add(std::span<const uint8_t> blob)
	{
		Check(!blob.empty() && blob.data() != nullptr);
		++count;
		return &m_entry;
	}
	Vyn::sShaderCacheEntry m_entry;
};

void WalkShader(const Vyn::sShaderCode& code, size_t& shaders)
{
	if (code.cacheEntry == nullptr)
		return;
	++shaders;
	Check(code.bytecode != nullptr && code.size != 0);
	volatile uint8_t last = code.bytecode[code.size - 1];
	(void)last;
}

void Walk(const Vyn::CMaterialLibrary& library, size_t expectedShaders)
{
	size_t shaders = 0;
	for (uint32_t e = 0; e < library.GetEffectCount(); ++e)
	{
		const Vyn::CEffect& effect = *library.GetEffect(e);
		Check(effect.GetName() != nullptr);
		Check(effect.GetTechniqueCount() == 0 || effect.ClampTechnique(0xFFFFFFFFu) < effect.GetTechniqueCount());
		effect.FindParameterByName("Alpha");
		effect.FindTechnique("Default");
		for (uint32_t t = 0; t < effect.GetTechniqueCount(); ++t)
		{
			const Vyn::sTechnique& technique = *effect.GetTechnique(t);
			effect.GetSortCost(t);
			effect.FindParameterOrAlias(0x12345678u, t);
			for (uint32_t p = 0; p < technique.passCount; ++p)
			{
				const Vyn::sPass& pass = technique.passes[p];
				Check(pass.renderStateCount <= Vyn::kRenderStateRestoreCapacity);
				for (uint32_t c = 0; c < pass.pixelConstantCount; ++c)
				{
					const Vyn::sConstantValue& value = pass.pixelConstants[c];
					if (value.registerCount != 0)
					{
						volatile float last = value.data[size_t{value.registerCount} * 4 - 1];
						(void)last;
					}
				}
				WalkShader(pass.vertexShader, shaders);
				WalkShader(pass.pixelShader, shaders);
			}
			for (const Vyn::sPassVariant& variant : technique.variants)
			{
				WalkShader(variant.vertexShader, shaders);
				WalkShader(variant.pixelShader, shaders);
				for (uint32_t s = 0; s < variant.samplerStateCount; ++s)
					Check(!(variant.samplerStates[s].state == Host::kSampMagFilter &&
					        variant.samplerStates[s].value == Host::kFilterAnisotropic));
			}
		}
	}
	Check(shaders == expectedShaders);
	library.FindEffect("invalid");
	library.FindEffectByChecksum(0);
}

} // namespace

ZUB_FUZZ_TARGET(material_library)
{
	const std::span<const uint8_t> input(data, size);
	for (const bool bigWithoutMark : {true, false})
	{
		Entries entries;
		std::string error;
		std::unique_ptr<Vyn::CMaterialLibrary> library =
		    Vyn::CMaterialLibrary::Load(input, bigWithoutMark, entries, error);
		if (library == nullptr)
		{
			Check(!error.empty() && entries.count == 0);
			continue;
		}
		Walk(*library, entries.count);
	}
	return 0;
}

} // namespace FuzzTarget_material_library
