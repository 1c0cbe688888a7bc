// Material sections of scene images. For any bytes, with offsets from the section's header and from the image: the
// reader refuses with a fault and an empty section, or gives materials whose constant blocks and name arrays can be
// read to their last word, whose slot counts fit the slots, and whose every name is found in the table (as the
// first material of that name); texture lookups for another dictionary answer without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "fuzz_target.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"
#include "render/platform/tex_dict.h"
#include "render_quiet.h"

namespace FuzzTarget_material_section
{

namespace
{

using FuzzRender::Check;
using FuzzRender::NoEffects;

void Walk(VynXenon::CMaterialSection& section, Vyn::CTexDict& other, VynXenon::CTextureSetPool& pool)
{
	for (uint32_t i = 0; i < section.GetCount(); ++i)
	{
		VynXenon::sMaterial& material = *section.GetMaterial(i);
		Check(material.pixelTextureCount <= VynXenon::kPixelTextureSlots);
		Check(material.extraTextureCount <= VynXenon::kExtraTextureSlots);
		Check(!(material.flags & VynXenon::kMaterialOwnsConstants));
		if (material.constantRegisters1 != 0)
		{
			volatile float last = material.constants1[size_t{material.constantRegisters1} * 4 - 1];
			(void)last;
		}
		if (material.constantRegisters2 != 0)
		{
			volatile float last = material.constants2[size_t{material.constantRegisters2} * 4 - 1];
			(void)last;
		}
		for (uint32_t k = 0; k < material.pixelTextureCount; ++k)
		{
			volatile uint32_t name = material.pixelTextureNames[k];
			(void)name;
		}
		for (uint32_t k = 0; k < material.extraTextureCount; ++k)
		{
			volatile uint32_t name = material.extraTextureNames[k];
			(void)name;
		}
		const VynXenon::sMaterial* found = section.FindMaterial(material.name);
		Check(found != nullptr && found->name == material.name && found <= &material);
		material.GetPixelTextureFor(0, &other, pool);
		material.GetExtraTextureFor(0, &other, pool);
		material.FreeTextureSets(pool);
	}
	Check(pool.GetInUse() == 0);
}

} // namespace

ZUB_FUZZ_TARGET(material_section)
{
	const std::span<const uint8_t> input(data, size);
	NoEffects effects;
	Vyn::CTexDict dictionary(1);
	Vyn::CTexDict other(2);
	Vyn::CTexDict* dictionaries[] = {&dictionary};
	VynXenon::CTextureSetPool pool;
	for (const bool fromImage : {false, true})
	{
		Core::CByteReader cursor(input);
		VynXenon::CMaterialSection section;
		Core::SImageError error;
		if (!VynXenon::ReadMaterialSection(cursor, dictionaries, effects, fromImage, section, error))
		{
			Check(error.Failed() && section.GetCount() == 0);
			continue;
		}
		Check(cursor.Offset() <= size);
		Walk(section, other, pool);
	}
	return 0;
}

} // namespace FuzzTarget_material_section
