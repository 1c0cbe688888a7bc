// UpdateAtmosphere: the atmosphere values of a level, written as material parameters of the geometry of the sector
// that an atmosphere node names.
#include "app/atmosphere_functions.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"
#include "objects/system/object_system.h"
#include "render/scene/geom.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"

namespace App
{

namespace AtmosphereScriptFunctionsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kKeyAtmosphere = "atmosphere"_crc;
constexpr uint32_t kKeyName = "name"_crc;
constexpr uint32_t kKeyMaterial = "material"_crc;

// Script key -> material parameter: the two colour arrays, then the four floats.
struct SParameter
{
	uint32_t key;
	uint32_t parameter;
	bool isArray;
};
constexpr SParameter kParameters[] = {
    {0xee932c1du, 0x7a988336u, true},     {0x05d0914eu, 0xb3dab0d1u, true},  {"phase"_crc, 0x4958656au, false},
    {"strength"_crc, 0x587349eau, false}, {0xa92254edu, 0xdd39fe5eu, false}, {0x4e8f4e66u, 0xcc758777u, false},
};

// Up to four numbers of an array as a 16-byte parameter (missing ones 0); false for an array of anything else.
bool ArrayValue(const Script::CArray& array, std::array<float, 4>& value)
{
	value = {};
	const Script::ESymbolType type = array.GetType();
	if (array.GetSize() != 0 && type != Script::ESymbolType::Float && type != Script::ESymbolType::Integer)
		return false;
	for (uint32_t i = 0; i < array.GetSize() && i < value.size(); ++i)
		value[i] = type == Script::ESymbolType::Float ? array.GetFloat(i) : static_cast<float>(array.GetInteger(i));
	return true;
}

// The parameter's value given by the script as a 16-byte material parameter (a float in x, the rest 0); empty when
// the key is absent or its array holds something other than numbers (logged: that array is left out).
std::optional<std::array<float, 4>> ReadValue(const Script::CStruct* params, const SParameter& entry)
{
	std::array<float, 4> value{};
	if (!entry.isArray)
	{
		if (params == nullptr || !params->GetFloat(entry.key, &value[0]))
			return std::nullopt;
		return value;
	}
	const Script::CArray* array = Script::Lib::ReadArray(params, entry.key);
	if (array == nullptr)
		return std::nullopt;
	if (!ArrayValue(*array, value))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "UpdateAtmosphere: the array 0x%08x holds something other than numbers; left out", entry.key);
		return std::nullopt;
	}
	return value;
}

} // namespace
} // namespace AtmosphereScriptFunctionsDetail

bool CAtmosphereFunctions::UpdateAtmosphere(Script::CStruct* params, Script::CScript*)
{
	using namespace AtmosphereScriptFunctionsDetail;
	const uint32_t nodeName = Script::Lib::ReadChecksum(params, kKeyAtmosphere, 0);
	NodeAr::CNodeArrayManager* nodes = m_objects != nullptr ? m_objects->NodeArrays() : nullptr;
	const Script::CStruct* node = nodeName != 0 ? NodeAr::GetNode(nodes, nodeName) : nullptr;
	if (node == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "UpdateAtmosphere: no atmosphere node 0x%08x",
		          nodeName);
		return false;
	}
	uint32_t sectorName = 0;
	node->GetChecksum(kKeyName, &sectorName);
	Vyn::CSector* sector = m_scenes != nullptr ? m_scenes->GetSector(sectorName) : nullptr;
	Vyn::CGeom* geometry = sector != nullptr ? sector->GetGeometry() : nullptr;
	if (geometry == nullptr)
	{
		// The level is expected to hold the node's sector; one that does not changes nothing.
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "UpdateAtmosphere: the sector 0x%08x of node 0x%08x is not in the loaded scenes", sectorName,
		          nodeName);
		return false;
	}
	const uint32_t material = Script::Lib::ReadChecksum(params, kKeyMaterial, Vyn::kAllMaterials);
	for (const SParameter& entry : kParameters)
		if (const std::optional<std::array<float, 4>> value = ReadValue(params, entry))
			geometry->SetMaterialParam(material, entry.parameter, *value);
	return true;
}

std::span<const Script::SFunctionRow> CAtmosphereFunctions::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"UpdateAtmosphere", Script::Member<&CAtmosphereFunctions::UpdateAtmosphere>()},
	};
	return kRows;
}

} // namespace App
