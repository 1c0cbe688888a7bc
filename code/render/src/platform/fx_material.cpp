/*
 * Turns script structures into changes on materials. Update walks the script's material_array, and
 * each entry is parsed into a complete request before any material is looked up, so a malformed
 * entry is refused without changing a material. Apply then resolves the request through the scenes
 * interface, gathers the materials in the member list m_matches, which it clears on entry, and
 * writes them one by one. The null scenes implementation finds nothing and logs that scenes are
 * not started, so the same path runs harmlessly without them.
 */
#include "render/platform/fx_material.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/effect_pass_state.h"
#include "render/platform/material.h"

namespace VynXenon
{
namespace FxMaterialDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kTypeInt = "int"_crc;
constexpr uint32_t kTypeFloat = "float"_crc;
constexpr uint32_t kTypeBool = "bool"_crc;
constexpr uint32_t kTypeTexture = "texture"_crc;
constexpr uint32_t kTypeVector = "vector"_crc;
constexpr uint32_t kVectorKeys[4] = {"vector_x"_crc, "vector_y"_crc, "vector_z"_crc, "vector_w"_crc};

// A material structure's name without a blend mode gets this blend name (drawn as blend mode 0).
constexpr uint32_t kDefaultBlend = "diffuse"_crc;

// Used for error text only. ReadParam passes just the int, float, bool and texture keys, so the
// default branch is the vector name.
const char* TypeName(uint32_t key)
{
	switch (key)
	{
	case kTypeInt:
		return "int";
	case kTypeFloat:
		return "float";
	case kTypeBool:
		return "bool";
	case kTypeTexture:
		return "texture";
	default:
		return "vector";
	}
}

enum class EParamRead
{
	Added,
	Skipped,
	BadType,
};

// One parameter structure: its name, the value under each type key (the last type key present decides the
// type). `badKey` names the key whose value was of the wrong kind.
EParamRead ReadParam(const Script::CStruct& entry, sFXMaterialParam& out, const char** badKey)
{
	// A text name is held aside until the loop ends, so it wins over name_checksum whichever of
	// the two comes first in the structure.
	uint32_t textName = 0;
	bool hasTextName = false;
	bool hasNameChecksum = false;
	for (const Script::CComponent* component = entry.GetNextComponent(nullptr); component != nullptr;
	     component = entry.GetNextComponent(component))
	{
		switch (component->name)
		{
		case "name"_crc:
			if (component->GetType() == Script::ESymbolType::String && component->value.string != nullptr)
			{
				textName = Crc::NameChecksum(component->value.string);
				hasTextName = true;
			}
			break;
		case "name_checksum"_crc:
			hasNameChecksum = Script::GetComponentChecksum(component, &out.name);
			break;
		// A string component drops the whole entry without an error. Components are read in order,
		// so a bad value that stands before the string is still reported as BadType.
		case "string"_crc:
			return EParamRead::Skipped;
		case kTypeInt:
		case kTypeFloat:
		case kTypeBool:
		case kTypeTexture:
		{
			bool read = false;
			if (component->name == kTypeInt)
			{
				int32_t value = 0;
				read = Script::GetComponentInteger(component, &value);
				out.values[0] = static_cast<uint32_t>(value);
			}
			else if (component->name == kTypeFloat)
			{
				float value = 0.0f;
				read = Script::GetComponentFloat(component, &value);
				// The bits are kept, not the number: 1.0f is stored as 0x3f800000, and
				// WriteMaterial copies the words back into floats unchanged.
				out.values[0] = std::bit_cast<uint32_t>(value);
			}
			else if (component->name == kTypeBool)
			{
				int32_t value = 0;
				uint32_t checksum = 0;
				// A bool may be an integer, where any non-zero value becomes 1, or the checksum of
				// true or false. Any other checksum leaves read false and refuses the entry.
				if (Script::GetComponentInteger(component, &value))
				{
					read = true;
					out.values[0] = value != 0 ? 1 : 0;
				}
				else if (Script::GetComponentChecksum(component, &checksum) &&
				         (checksum == Script::kTrueChecksum || checksum == Script::kFalseChecksum))
				{
					read = true;
					out.values[0] = checksum == Script::kTrueChecksum ? 1 : 0;
				}
			}
			else
			{
				// The texture checksum goes into its own field, so a texture entry does not touch
				// values.
				read = Script::GetComponentChecksum(component, &out.texture);
			}
			if (!read)
			{
				*badKey = TypeName(component->name);
				return EParamRead::BadType;
			}
			out.type = component->name;
			break;
		}
		default:
			// Each axis has its own key, so vector_y = 2 fills values[1] alone and an absent axis
			// keeps what the parameter started with. A key that matches no axis is ignored.
			for (uint32_t axis = 0; axis < 4; ++axis)
			{
				if (component->name != kVectorKeys[axis])
					continue;
				float value = 0.0f;
				if (!Script::GetComponentFloat(component, &value))
				{
					*badKey = "vector";
					return EParamRead::BadType;
				}
				out.values[axis] = std::bit_cast<uint32_t>(value);
				out.type = kTypeVector;
			}
			break;
		}
	}
	if (hasTextName)
		out.name = textName;
	// This test comes before the type test, so an entry without a name is skipped quietly even
	// when it has no type either.
	if (!hasTextName && !hasNameChecksum)
		return EParamRead::Skipped;
	// The type is still 0 only if no type key was read, which relies on the caller passing a
	// freshly made parameter.
	if (out.type == 0)
	{
		*badKey = "type";
		return EParamRead::BadType;
	}
	return EParamRead::Added;
}

uint32_t IntegerOr(const Script::CStruct& entry, uint32_t key)
{
	// Starting from 0 gives an optional key its default. The cast keeps the bits, so a script
	// value of -1 becomes 0xffffffff.
	int32_t value = 0;
	entry.GetInteger(key, &value);
	return static_cast<uint32_t>(value);
}

// Name lookups also search dynamically loaded assets while the guard lives.
class CDynamicLookupGuard
{
public:
	// SetDynamicLookup hands back the setting it replaces. Keeping that, instead of assuming
	// false, lets guards nest without switching off an outer one.
	explicit CDynamicLookupGuard(IFXMaterialScenes& scenes) : m_scenes(scenes), m_old(scenes.SetDynamicLookup(true)) {}
	~CDynamicLookupGuard() { m_scenes.SetDynamicLookup(m_old); }
	// A copy would restore the old setting a second time, possibly after someone else had changed
	// it.
	CDynamicLookupGuard(const CDynamicLookupGuard&) = delete;
	CDynamicLookupGuard& operator=(const CDynamicLookupGuard&) = delete;

private:
	IFXMaterialScenes& m_scenes;
	bool m_old;
};

void SayNoScenes()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "scenes", "FX material updates");
}

} // namespace
} // namespace FxMaterialDetail

bool BuildFXMaterialRequest(const Script::CStruct& entry, sFXMaterialRequest& out, std::string& error)
{
	using namespace FxMaterialDetail;
	// Clears what a reused request held, since several of the reads below leave their field alone
	// when the key is absent.
	out = sFXMaterialRequest{};
	if (!entry.GetChecksum("name_checksum"_crc, &out.material) || out.material == 0)
	{
		error = "no material named (name_checksum)";
		return false;
	}
	if (!entry.GetChecksum("blendmode"_crc, &out.blend))
		out.blend = kDefaultBlend;
	entry.GetChecksum("Terrain"_crc, &out.terrain);
	const char* sceneName = nullptr;
	// The text name takes precedence over scene_checksum. With neither, the scene stays 0 and
	// Apply searches without naming a scene.
	if (entry.GetString("scene"_crc, &sceneName))
		out.scene = Crc::NameChecksum(sceneName);
	else
		entry.GetChecksum("scene_checksum"_crc, &out.scene);
	out.flags = IntegerOr(entry, "flags"_crc);
	out.alphaCutoff = IntegerOr(entry, "alphacutoff"_crc);
	out.sortGroup = IntegerOr(entry, "sortgroup"_crc);
	out.technique = IntegerOr(entry, "techniqueindex"_crc);
	entry.GetFloat("draworder"_crc, &out.drawOrder);

	Script::CArray* constants = nullptr;
	if (entry.GetArray("shader_constants"_crc, &constants) && constants != nullptr)
	{
		for (uint32_t i = 0; i < constants->GetSize(); ++i)
		{
			const Script::CStruct* paramEntry = constants->GetStructure(i);
			if (paramEntry == nullptr)
				continue;
			sFXMaterialParam param;
			const char* badKey = "";
			switch (ReadParam(*paramEntry, param, &badKey))
			{
			case EParamRead::Added:
				out.params.push_back(param);
				break;
			case EParamRead::Skipped:
				break;
			case EParamRead::BadType:
				// The index counts array elements, skipped ones included, so the message reads
				// like "shader constant 2: bad float value". One bad constant refuses the whole
				// request, and the constants read before it are dropped.
				error = "shader constant " + std::to_string(i) + ": bad " + badKey + " value";
				out.params.clear();
				return false;
			}
		}
	}
	return true;
}

bool CFXMaterialMatches::Add(sMaterial* material)
{
	// A full list keeps the matches it has and counts the one it turned away.
	if (m_count >= kMaxFXMaterialMatches)
	{
		++m_refused;
		return false;
	}
	m_materials[m_count++] = material;
	return true;
}

bool CNullFXMaterialScenes::FindSceneMaterial(uint32_t, uint32_t, sMaterial** out)
{
	FxMaterialDetail::SayNoScenes();
	*out = nullptr;
	return false;
}

sMaterial* CNullFXMaterialScenes::FindMaterial(uint32_t)
{
	FxMaterialDetail::SayNoScenes();
	return nullptr;
}

void CNullFXMaterialScenes::FindAllMaterials(uint32_t, CFXMaterialMatches&) { FxMaterialDetail::SayNoScenes(); }

Vyn::CTexture* CNullFXMaterialScenes::FindTexture(uint32_t)
{
	FxMaterialDetail::SayNoScenes();
	return nullptr;
}

bool CNullFXMaterialScenes::SetDynamicLookup(bool) { return false; }

// The result is true in every case, including absent parameters and refused entries; problems are
// reported through the log alone.
bool CFXMaterialUpdater::Update(Script::CStruct* params)
{
	Script::CArray* entries = nullptr;
	if (params == nullptr || !params->GetArray(Crc::NameChecksum("material_array"), &entries) || entries == nullptr)
		return true;
	for (uint32_t i = 0; i < entries->GetSize(); ++i)
	{
		// The array's type is checked first, so GetStructure is called only on an array of
		// structures. For other types each element is logged and passed over.
		const Script::CStruct* entry =
		    entries->GetType() == Script::ESymbolType::Structure ? entries->GetStructure(i) : nullptr;
		if (entry == nullptr)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "EngineUpdateFXMaterial: material_array entry %u is not a structure", i);
			continue;
		}
		UpdateOne(*entry);
	}
	return true;
}

uint32_t CFXMaterialUpdater::UpdateOne(const Script::CStruct& entry)
{
	sFXMaterialRequest request;
	std::string error;
	if (!BuildFXMaterialRequest(entry, request, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "EngineUpdateFXMaterial: refused: %s", error.c_str());
		return 0;
	}
	return Apply(request);
}

// Returns how many materials were written. A named scene is the only place searched, with no
// fallback when it lacks the material. Without one, the single lookup is tried first, and the
// search for all matches runs only if that finds nothing.
uint32_t CFXMaterialUpdater::Apply(const sFXMaterialRequest& request)
{
	m_matches.Clear();
	if (request.scene != 0)
	{
		sMaterial* material = nullptr;
		if (!m_scenes.FindSceneMaterial(request.scene, request.material, &material) || material == nullptr)
			return 0;
		m_matches.Add(material);
	}
	else if (sMaterial* material = m_scenes.FindMaterial(request.material))
	{
		m_matches.Add(material);
	}
	else
	{
		m_scenes.FindAllMaterials(request.material, m_matches);
	}

	// Raised only after the materials are found, so it affects the texture lookups in
	// WriteMaterial and not the material search above. It falls back on return.
	FxMaterialDetail::CDynamicLookupGuard lookup(m_scenes);
	uint32_t written = 0;
	for (uint32_t i = 0; i < m_matches.GetCount(); ++i)
	{
		sMaterial& material = *m_matches.Get(i);
		// A match without an effect ends the loop, so the matches after it are neither written nor
		// counted.
		if (material.effect == nullptr)
			break;
		WriteMaterial(material, request);
		++written;
	}
	return written;
}

void CFXMaterialUpdater::WriteMaterial(sMaterial& material, const sFXMaterialRequest& request)
{
	// Whether the material owns its constant blocks is the material's to know, never a script's.
	material.flags = (request.flags & ~kMaterialOwnsConstants) | (material.flags & kMaterialOwnsConstants);
	material.sortPriority = request.drawOrder;
	// Only the low eight bits survive here and in the alpha reference below: a script value of 300
	// is stored as 44.
	material.sortLayer = static_cast<uint8_t>(request.sortGroup);
	material.alphaRef = static_cast<uint8_t>(request.alphaCutoff);
	material.technique = static_cast<int32_t>(request.technique);
	if (request.blend != 0)
		material.blendMode = Vyn::GetBlendMode(request.blend);
	if (request.terrain != 0)
		material.setting4 = request.terrain;

	// A parameter may span several registers: its current value is read whole and only the first register takes
	// the request's four values, so nothing is read past them.
	std::vector<float> value(std::max({material.constantRegisters1, material.constantRegisters2, 1u}) * 4u);
	for (const sFXMaterialParam& param : request.params)
	{
		if (param.type == FxMaterialDetail::kTypeTexture)
		{
			// A texture that cannot be found leaves the material's present texture in place.
			if (Vyn::CTexture* texture = m_scenes.FindTexture(param.texture))
				material.SetTextureParam(param.name, texture);
			continue;
		}
		if (!material.GetParam(param.name, value))
			continue;
		// The buffer holds at least four floats because its register count has a minimum of 1. For
		// a three-register parameter, floats 4 to 11 go back as GetParam read them.
		std::memcpy(value.data(), param.values, sizeof(param.values));
		material.SetParam(param.name, value);
	}
}

} // namespace VynXenon
