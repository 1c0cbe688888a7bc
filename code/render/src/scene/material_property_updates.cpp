// Timed changes of a material parameter on level sectors.
#include "render/scene/material_property_updates.h"

#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/scene/geom.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"

namespace Vyn
{

namespace MaterialPropertyUpdatesDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kKeyObject = "object"_crc;
constexpr uint32_t kKeyPrefix = "prefix"_crc;
constexpr uint32_t kKeyMaterial = "material"_crc;
constexpr uint32_t kKeyParameter = "parameter"_crc;
constexpr uint32_t kKeyValue = "value"_crc;
constexpr uint32_t kKeyTime = "time"_crc;
constexpr float kByteToUnit = 0.003921569f; // 1/255

// The value given under "value": an array of 3 or 4 colour bytes (alpha 1 when there are 3), a vector, an integer
// or a float (in x, the rest 0). False for anything else (an array of fewer than 3 numbers among them).
bool ReadValue(const Script::CStruct* params, std::array<float, 4>& value)
{
	// Cleared first, so components that a form does not give read as 0.
	value = {};
	if (const Script::CArray* array = Script::Lib::ReadArray(params, kKeyValue))
	{
		const Script::ESymbolType type = array->GetType();
		if (array->GetSize() < 3 || (type != Script::ESymbolType::Integer && type != Script::ESymbolType::Float))
			return false;
		// Alpha is preset and a fourth element overwrites it: {255, 128, 0} gives about {1, 0.502,
		// 0, 1}. Float elements are scaled by 1/255 too, and elements past the fourth are ignored.
		value[3] = 1.0f;
		for (uint32_t i = 0; i < array->GetSize() && i < value.size(); ++i)
			value[i] =
			    (type == Script::ESymbolType::Float ? array->GetFloat(i) : static_cast<float>(array->GetInteger(i))) *
			    kByteToUnit;
		return true;
	}
	Mth::Vector vector;
	// From here on the numbers are taken as they stand; only the array form is scaled from bytes.
	if (params->GetVector(kKeyValue, &vector))
	{
		value = {vector[0], vector[1], vector[2], vector[3]};
		return true;
	}
	int32_t integer = 0;
	if (params->GetInteger(kKeyValue, &integer))
	{
		value[0] = static_cast<float>(integer);
		return true;
	}
	return params->GetFloat(kKeyValue, &value[0]);
}

void Refuse(const char* why)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "UpdateMaterialProperty: %s", why);
}

} // namespace
} // namespace MaterialPropertyUpdatesDetail

CGeom* CSceneSectorGeometry::FindSectorGeometry(uint32_t sector)
{
	CSector* found = m_scenes != nullptr ? m_scenes->GetSector(sector) : nullptr;
	return found != nullptr ? found->GetGeometry() : nullptr;
}

CMaterialPropertyUpdates::CMaterialPropertyUpdates(const SMaterialPropertyServices& services)
    : m_services(services), m_updateTask(&CMaterialPropertyUpdates::Process, *this)
{
}

// The task holds a reference to this object, so it is taken out before the members it works on are
// destroyed.
CMaterialPropertyUpdates::~CMaterialPropertyUpdates() { m_updateTask.Remove(); }

std::span<const Script::SFunctionRow> CMaterialPropertyUpdates::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"UpdateMaterialProperty", Script::Member<&CMaterialPropertyUpdates::UpdateMaterialProperty>()},
	};
	return kRows;
}

// Checks all parameters before anything is queued, so a refused call logs its reason, gives false
// and changes nothing. "object" names one sector and wins over "prefix", which takes all the nodes
// listed under it. The material itself is first written by a later Process.
bool CMaterialPropertyUpdates::UpdateMaterialProperty(Script::CStruct* params, Script::CScript*)
{
	using namespace MaterialPropertyUpdatesDetail;
	if (params == nullptr)
	{
		Refuse("no parameters");
		return false;
	}
	SMaterialPropertyUpdate update;
	uint32_t name = 0;
	if (params->GetChecksum(kKeyObject, &name))
		update.sectors.push_back(name);
	else if (params->GetChecksum(kKeyPrefix, &name))
	{
		const std::span<const uint32_t> listed = m_services.names.GetIndexedNodes(name);
		update.sectors.assign(listed.begin(), listed.end());
	}
	if (update.sectors.empty())
	{
		Refuse("no sector name was given or found under the prefix");
		return false;
	}
	if (!params->GetChecksum(kKeyMaterial, &update.material) || !params->GetChecksum(kKeyParameter, &update.parameter))
	{
		Refuse("\"material\" and \"parameter\" are required");
		return false;
	}
	if (!ReadValue(params, update.value))
	{
		Refuse("\"value\" must be an array of 3 or 4 numbers, a vector, an integer or a float");
		return false;
	}
	int32_t seconds = 0;
	float secondsFloat = 0.0f;
	// A float time is cut to whole seconds: 2.9 becomes 2, and 0.5 becomes 0, which leaves the new
	// value in place for good.
	if (params->GetInteger(kKeyTime, &seconds))
		update.durationSeconds = seconds;
	else if (params->GetFloat(kKeyTime, &secondsFloat))
		update.durationSeconds = static_cast<int32_t>(secondsFloat);
	Add(std::move(update));
	return true;
}

// Stamps the start time and reads the old value from the first sector only. If that sector has no
// geometry now, or lacks the parameter, the duration drops to 0 and the new value is never taken
// back.
void CMaterialPropertyUpdates::Add(SMaterialPropertyUpdate update)
{
	update.startTimeMs = m_services.clock.GetGameTimeNowMs();
	update.done = update.sectors.empty();
	if (!update.done)
	{
		CGeom* first = m_services.sectors.FindSectorGeometry(update.sectors.front());
		if (first == nullptr || !first->GetMaterialParam(update.material, update.parameter, update.savedValue))
			update.durationSeconds = 0; // nothing to restore
	}
	m_pending.push_back(std::move(update));
}

void CMaterialPropertyUpdates::Process()
{
	// Finished updates leave at the start of the next run, so Apply can mark one done while the
	// loop below walks the list.
	m_pending.remove_if([](const SMaterialPropertyUpdate& update) { return update.done; });
	for (SMaterialPropertyUpdate& update : m_pending)
		Apply(update);
}

// Moves one update a step on: the first run with geometry present writes the new value, and later
// runs wait for the time to pass and then write the saved one. Sectors are looked up again on each
// run, so no geometry pointer is kept between runs; when none is found the update ends without a
// restore.
void CMaterialPropertyUpdates::Apply(SMaterialPropertyUpdate& update)
{
	std::vector<CGeom*> found;
	for (uint32_t sector : update.sectors)
		if (CGeom* geometry = m_services.sectors.FindSectorGeometry(sector))
			found.push_back(geometry);
	if (found.empty())
	{
		update.done = true;
		return;
	}
	if (!update.applied)
	{
		for (CGeom* geometry : found)
			geometry->SetMaterialParam(update.material, update.parameter, update.value);
		update.applied = true;
		return;
	}
	if (update.durationSeconds <= 0)
	{
		update.done = true;
		return;
	}
	// Unsigned subtraction stays right when the millisecond count wraps: a start of 0xFFFFFF00 and
	// a present time of 0x100 give 512.
	const uint32_t elapsed = m_services.clock.GetGameTimeNowMs() - update.startTimeMs;
	// The duration is above 0 here, so the cast cannot turn a negative count into a huge one; 3
	// seconds wait for 3000 ms, counted from Add and not from the first write.
	if (elapsed < static_cast<uint32_t>(update.durationSeconds) * 1000u)
		return;
	// The one saved value goes to every sector found, whatever each held before.
	for (CGeom* geometry : found)
		geometry->SetMaterialParam(update.material, update.parameter, update.savedValue);
	update.done = true;
}

} // namespace Vyn
