// Light-set ranking, SH accumulation and upload.
#include "render/platform/light_sets.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vyn
{
namespace LightSetsDetail
{
namespace
{

// Multiplies the importance of a shadow light so that it outranks ordinary ones: 0.01 becomes 500.
constexpr float kDominant = 50000.0f;
constexpr float kDistanceBias = 0.0001f;
// The main-light scale.
constexpr float kMainScale = 1.0f;

// (to - from) with w = to.w - from.w, normalised in x, y, z when its length is positive.
void DirectionBetween(const float from[4], const float to[4], float out[4])
{
	for (int i = 0; i < 4; ++i)
		out[i] = to[i] - from[i];
	// When both points coincide the length is 0 and the direction stays zero instead of being
	// divided by it.
	const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
	if (length > 0.0f)
		for (int i = 0; i < 3; ++i)
			out[i] /= length;
}

void Normalise3(float v[4])
{
	const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (length > 0.0f)
		for (int i = 0; i < 3; ++i)
			v[i] /= length;
}

void Scaled(const float in[4], float scale, float out[4])
{
	for (int i = 0; i < 4; ++i)
		out[i] = in[i] * scale;
}

} // namespace
} // namespace LightSetsDetail

void AccumulateSH4(std::span<const SSHRecord> records, float sh[4][4])
{
	// Adds to what sh already holds, without clearing it. ComputeLightSet depends on this, because
	// the PRT lights have added their coefficients before this call.
	for (const SSHRecord& record : records)
	{
		for (int c = 0; c < 4; ++c)
		{
			sh[0][c] += record.colour[c] * kSHK0;
			// Directions run from the light to the lit point, and the sign turns them back towards
			// the light: a light shining along (0, -1, 0) adds a positive amount to sh[2].
			sh[1][c] += record.colour[c] * kSHK1 * -record.direction[0];
			sh[2][c] += record.colour[c] * kSHK1 * -record.direction[1];
			sh[3][c] += record.colour[c] * kSHK1 * -record.direction[2];
		}
	}
}

void AccumulateSH9(std::span<const SSHRecord> records, float sh[kSH9Count][4], bool nineCoefficients)
{
	// Unlike AccumulateSH4 this starts from zero, so anything the caller had in sh is lost.
	for (int j = 0; j < kSH9Count; ++j)
		std::fill(sh[j], sh[j] + 4, 0.0f);
	for (const SSHRecord& record : records)
	{
		const float x = -record.direction[0];
		const float y = -record.direction[1];
		const float z = -record.direction[2];
		for (int c = 0; c < 4; ++c)
		{
			const float colour = record.colour[c];
			sh[0][c] += colour * kSHK0;
			sh[1][c] += colour * kSHK1 * x;
			sh[2][c] += colour * kSHK1 * y;
			sh[3][c] += colour * kSHK1 * z;
			// Without the nine coefficients, rows 4 to 8 keep the zeros written above.
			if (!nineCoefficients)
				continue;
			sh[4][c] += colour * kSHK2 * z * x;
			sh[5][c] += colour * kSHK2 * z * y;
			sh[6][c] += colour * kSHK2 * y * x;
			sh[7][c] += colour * kSHK3 * (3.0f * z * z - 1.0f);
			sh[8][c] += colour * kSHK4 * (x * x - y * y);
		}
	}
}

void AccumulateTestLightsSH9(int count, float sh[kSH9Count][4])
{
	struct STestLight
	{
		float colour[4];
		float direction[3];
	};
	static constexpr STestLight kLights[] = {
	    {{0.0f, 0.5f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},    {{0.0f, 0.0f, 0.5f, 0.0f}, {0.0f, -1.0f, 2.0f}},
	    {{0.5f, 0.0f, 0.0f, 0.0f}, {2.0f, -1.0f, 0.0f}},    {{0.0f, 0.25f, 0.5f, 0.0f}, {0.0f, -1.0f, -2.0f}},
	    {{0.65f, 0.25f, 0.0f, 0.0f}, {-2.0f, -1.0f, 0.0f}}, {{0.25f, 0.1f, 0.45f, 0.0f}, {4.0f, -1.0f, -2.0f}},
	    {{0.35f, 0.0f, 0.5f, 0.0f}, {8.0f, -1.0f, -8.0f}},  {{0.0f, 0.5f, 0.25f, 0.0f}, {6.0f, -1.0f, 4.0f}},
	};
	constexpr int kLightCount = static_cast<int>(std::size(kLights));
	SSHRecord records[kLightCount];
	// Out-of-range counts are brought within the table: -3 uses no lights and leaves sh all zero,
	// and 20 uses the eight that exist.
	const int used = std::clamp(count, 0, kLightCount);
	for (int i = 0; i < used; ++i)
	{
		std::copy(kLights[i].colour, kLights[i].colour + 4, records[i].colour);
		std::copy(kLights[i].direction, kLights[i].direction + 3, records[i].direction);
		records[i].direction[3] = 0.0f;
		// The table's directions are not unit length; (0, -1, 2) has length √5. The SH terms need
		// unit vectors.
		LightSetsDetail::Normalise3(records[i].direction);
	}
	AccumulateSH9(std::span<const SSHRecord>(records, static_cast<size_t>(used)), sh, true);
}

void ClearSH4(float sh[4][4])
{
	for (int j = 0; j < 4; ++j)
		std::fill(sh[j], sh[j] + 4, 0.0f);
}

// Ranks the lights by importance at the position, then sorts them by type into main-light slots,
// SH coefficients and ambient. Everything except the ranking is also limited to lights the manager
// still has in its table. The half is rebuilt from zero, so results of an earlier computation do
// not add up.
void ComputeLightSet(SLightSetHalf& half, const float position[4], uint32_t requestFlags,
                     std::span<const CLight* const> lights, std::span<const float> weights,
                     const CLightManager& manager, float modulation)
{
	using LightSetsDetail::Scaled;
	const size_t n = std::min(lights.size(), static_cast<size_t>(kMaxSetLights));
	std::fill(half.ambient, half.ambient + 4, 0.0f);
	// The low seven bits of state hold the main-light count and bit 7 says that SH is on. The bits
	// above them are left alone.
	half.state &= ~0x7fu;
	half.state &= ~0x80u;
	const bool shOn = (requestFlags & 2u) == 0;
	if (shOn)
		half.state |= 0x80u;
	for (auto& coefficient : half.sh)
		std::fill(coefficient, coefficient + 4, 0.0f);

	float base[kMaxSetLights], strength[kMaxSetLights], attenuation[kMaxSetLights], importance[kMaxSetLights];
	for (size_t i = 0; i < n; ++i)
	{
		const sLightData& data = *lights[i]->data;
		// A weight list shorter than the light list is allowed; lights past its end count fully.
		const float weight = i < weights.size() ? weights[i] : 1.0f;
		base[i] = lights[i]->group->intensity * weight * modulation;
		strength[i] = base[i] * data.intensity;
		float d2 = LightSetsDetail::kDistanceBias;
		for (int a = 0; a < 3; ++a)
			d2 += (data.position[a] - position[a]) * (data.position[a] - position[a]);
		// The first attenuation value is compared with a squared distance. With values 100 and
		// 0.02, a light 8 units away gives (100 - 64) * 0.02 = 0.72, one 5 units away is clamped
		// to 1, and one beyond 10 units gives 0.
		attenuation[i] = std::clamp((data.attenuation[0] - d2) * data.attenuation[1], 0.0f, 1.0f);
		const float luminance = 0.299f * data.colour[0] + 0.587f * data.colour[1] + 0.114f * data.colour[2];
		importance[i] = luminance * attenuation[i] *
		                ((data.flags & kLightFlagShadow) != 0 ? LightSetsDetail::kDominant : 1.0f) * strength[i];
	}

	// Each position takes the most important later entry by exchanges; the ranking stops at the first position
	// that needed none.
	size_t order[kMaxSetLights];
	for (size_t i = 0; i < n; ++i)
		order[i] = i;
	// The early stop means the tail need not be sorted: importances 5, 1, 3 need no exchange in
	// the first pass, so the order stays 5, 1, 3.
	for (size_t k = 0; k + 1 < n; ++k)
	{
		bool exchanged = false;
		for (size_t j = k + 1; j < n; ++j)
		{
			if (importance[order[j]] > importance[order[k]])
			{
				std::swap(order[j], order[k]);
				exchanged = true;
			}
		}
		if (!exchanged)
			break;
	}

	// Kept for two later readers: IsLightSetOutOfDate compares it with the object's position, and
	// the upload derives light directions from it.
	std::copy(position, position + 4, half.position);
	SSHRecord records[kMaxSetLights];
	size_t recordCount = 0;
	uint32_t mainCount = 0;
	for (size_t r = 0; r < n; ++r)
	{
		const size_t i = order[r];
		const CLight& light = *lights[i];
		// Main lights are stored by table position, so a light that has none is skipped
		// altogether.
		const int tablePosition = manager.GetLightPosition(light.id);
		if (tablePosition < 0)
			continue;
		const sLightData& data = *light.data;
		switch (static_cast<ELightType>(data.type))
		{
		case ELightType::Directional:
		case ELightType::Point:
		{
			const bool point = data.type == static_cast<int32_t>(ELightType::Point);
			// The first light goes into a main slot only. Those after it add an SH record, and the
			// second to fourth take a main slot as well: five point lights fill four slots and
			// leave four records.
			if (mainCount > 0)
			{
				SSHRecord& record = records[recordCount++];
				Scaled(data.colour, strength[i] * LightSetsDetail::kMainScale * (point ? attenuation[i] : 1.0f),
				       record.colour);
				if (point)
					LightSetsDetail::DirectionBetween(data.position, position, record.direction);
				else
				{
					std::copy(data.direction, data.direction + 4, record.direction);
					LightSetsDetail::Normalise3(record.direction);
				}
			}
			if (mainCount < 4)
			{
				half.mainLights[mainCount] = static_cast<uint32_t>(tablePosition);
				// Stores the weight without the light's own intensity, because the upload
				// multiplies by the diffuse or specular intensity itself.
				half.weights[mainCount] = base[i];
				++mainCount;
			}
			break;
		}
		case ELightType::Spot:
		{
			float cone = 0.0f;
			for (int a = 0; a < 3; ++a)
				cone += data.direction[a] * (position[a] - data.position[a]);
			// A position behind the spot gives a negative product and so no light. Spots add to SH
			// only and never take a main slot.
			cone = std::clamp(cone, 0.0f, 1.0f);
			SSHRecord& record = records[recordCount++];
			Scaled(data.colour, strength[i] * cone, record.colour);
			LightSetsDetail::DirectionBetween(data.position, position, record.direction);
			break;
		}
		case ELightType::PRT:
			// PRT lights bring ready coefficients, which are added directly without a direction
			// record.
			if (shOn)
				for (int j = 0; j < 4; ++j)
					for (int c = 0; c < 4; ++c)
						half.sh[j][c] += data.prt[j][c] * strength[i];
			break;
		case ELightType::Ambient:
			for (int c = 0; c < 4; ++c)
				half.ambient[c] += data.colour[c] * strength[i];
			break;
		}
	}
	// With SH off the collected records are dropped, and only the main lights and the ambient
	// remain.
	if (shOn)
		AccumulateSH4(std::span<const SSHRecord>(records, recordCount), half.sh);
	half.state |= mainCount;
	for (uint32_t m = mainCount; m < 4; ++m)
	{
		// Unused slots repeat the first light with a weight of 0, so the upload can go through all
		// four and gets zero colour from the spare ones.
		half.weights[m] = 0.0f;
		half.mainLights[m] = half.mainLights[0];
	}
	half.weights[4] = half.weights[5] = half.weights[6] = 0.0f;
	half.pairLights[1] = half.pairLights[0];
}

void ComputeLightSetAt(SLightSetHalf& half, const float position[4], uint32_t group, const CLightManager& manager)
{
	const CLight* lights[kMaxSetLights];
	const size_t count = manager.GatherLights(position, kMaxSetLights, group, lights);
	ComputeLightSet(half, position, 0, std::span<const CLight* const>(lights, count), {}, manager);
}

template <typename LightAt> bool CLightSetUpload::UploadFrom(const SLightSetHalf& half, const LightAt& lightAt)
{
	const uint32_t mainCount = half.GetMainCount();
	// Starts at zero, so a light that can no longer be found uploads black instead of old values.
	float block[9][4] = {};
	if (mainCount > 0)
	{
		for (uint32_t k = 0; k < 4; ++k)
		{
			const sLightData* found = lightAt(static_cast<int>(half.mainLights[k]));
			if (found == nullptr)
				continue;
			const sLightData& data = *found;
			const float weight = half.weights[k];
			// The first light takes three rows: direction, diffuse and specular. The others take
			// two each, direction and specular, so light 1 uses rows 3 and 4 and light 3 uses rows
			// 7 and 8.
			float* direction = block[k == 0 ? 0 : 1 + 2 * k];
			if (data.type == static_cast<int32_t>(ELightType::Directional))
				std::copy(data.direction, data.direction + 4, direction);
			else
				LightSetsDetail::DirectionBetween(data.position, half.position, direction);
			if (k == 0)
			{
				for (int c = 0; c < 3; ++c)
					block[1][c] = data.colour[c] * data.intensity * weight;
				block[1][3] = data.shadowIntensity;
				LightSetsDetail::Scaled(data.colour, data.specularIntensity * weight, block[2]);
			}
			else
				LightSetsDetail::Scaled(data.colour, data.specularIntensity * weight, block[2 + 2 * k]);
		}
	}
	// Covers the previous upload's lights too, so that they are overwritten. Going from three main
	// lights to one writes 1 + 2 * 3 = 7 rows, the last four with zero colours.
	const uint32_t slots = std::max(m_lastMainCount, mainCount);
	m_mainRegistersWritten = slots > 0 ? 1 + 2 * slots : 0;
	for (uint32_t r = 0; r < m_mainRegistersWritten; ++r)
		std::copy(block[r], block[r] + 4, m_constants.main[r]);
	m_lastMainCount = mainCount;
	std::copy(half.ambient, half.ambient + 4, m_constants.ambient);
	// SH is written once more after it is switched off, which replaces the old coefficients with
	// the zeros ComputeLightSet left.
	m_shWritten = half.IsSHOn() || m_lastSH;
	if (m_shWritten)
		for (int j = 0; j < 4; ++j)
			std::copy(half.sh[j], half.sh[j] + 4, m_constants.sh[j]);
	m_lastSH = half.IsSHOn();
	return half.IsSHOn();
}

bool CLightSetUpload::Upload(const SLightSetHalf& half, const CLightManager& manager)
{
	return UploadFrom(half,
	                  [&manager](int position) -> const sLightData*
	                  {
		                  // A position the manager no longer fills gives null, and UploadFrom
		                  // leaves that light's rows at zero.
		                  const CLight* light = manager.GetLightAt(position);
		                  return light != nullptr ? light->data : nullptr;
	                  });
}

bool CLightSetUpload::Upload(const SLightSetHalf& half, const CLightSnapshot& snapshot)
{
	return UploadFrom(half, [&snapshot](int position) { return snapshot.GetLightAt(position); });
}

// Sends only the ranges the last Upload marked as written, so it belongs after an Upload of the
// same set.
void CLightSetUpload::WriteTo(CEffectPassState& passes) const
{
	passes.SetPixelShaderConstants(kLightRegisterAmbient, m_constants.ambient, 1);
	if (m_mainRegistersWritten > 0)
		passes.SetPixelShaderConstants(kLightRegisterMain, m_constants.main[0], m_mainRegistersWritten);
	if (m_shWritten)
		passes.SetPixelShaderConstants(kLightRegisterSH, m_constants.sh[0], 4);
}

// Sets white ambient and clears the main-light and SH registers. It bypasses CLightSetUpload,
// whose record of the last upload stays as it was.
void WriteNeutralLight(CEffectPassState& passes)
{
	static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	static constexpr float kNone[9][4] = {};
	passes.SetPixelShaderConstants(kLightRegisterAmbient, kWhite, 1);
	passes.SetPixelShaderConstants(kLightRegisterMain, kNone[0], 9);
	passes.SetPixelShaderConstants(kLightRegisterSH, kNone[0], 4);
}

// Returns false without writing a register while the light manager is not initialised, leaving the
// choice of light to the caller.
bool CManagerLightSets::LightForDraw(SLightSet& set, const float sphere[4], CEffectPassState& passes)
{
	if (!m_manager.IsInitialised())
		return false;
	SLightSetHalf& half = set.halves[0];
	// The frame's batches bring listed sets up to date in the build half; a set that was never computed (a mesh
	// drawn without being listed) is gathered here once, so it never draws with empty lights.
	if (!half.IsSHOn())
	{
		ComputeLightSetAt(half, sphere, kMeshLightGroup, m_manager);
		half.SetStamp(m_manager.GetLastChange());
		// The main-light positions were taken from the manager's table just now, so they are
		// resolved there; an earlier snapshot might not match them.
		m_upload.Upload(half, m_manager);
	}
	else if (m_snapshot != nullptr)
		m_upload.Upload(half, *m_snapshot);
	else
		m_upload.Upload(half, m_manager);
	m_upload.WriteTo(passes);
	return true;
}

} // namespace Vyn
