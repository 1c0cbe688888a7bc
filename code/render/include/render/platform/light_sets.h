// Per-object light sets: the lights near an object gathered from the light manager, ranked by what they add, the
// strongest directional and point lights given the four main shader slots, every other light folded into four
// spherical-harmonic (SH) coefficients per colour channel, ambient lights summed; and the upload of a set into the
// light constants a lit draw reads.
//
// Ranking: importance = luminance x attenuation x strength (x 50000 for a light flagged dominant). The first
// directional or point light is the primary one and reaches the shader only through its slot; lights 2 to 4 get a
// slot (their specular colour) and an SH record (their diffuse); later ones only an SH record. Spot lights are
// folded into the SH by their cone; PRT lights add their coefficients; ambient lights add to the ambient colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/core/effect_pass_state.h"
#include "render/core/lights.h"
#include "render/platform/mesh.h"

namespace Vyn
{

// The SH scale constants.
inline constexpr float kSHScale = 2.9567931f;
inline constexpr float kSHK0 = kSHScale * 0.07957758f;
inline constexpr float kSHK1 = kSHScale * 0.15915526f;
inline constexpr float kSHK2 = kSHScale * 0.2984153f;
inline constexpr float kSHK3 = kSHScale * 0.02486803f;
inline constexpr float kSHK4 = kSHScale * 0.07460383f;
inline constexpr int kMaxSetLights = 32;

// One light's contribution to the SH: its colour and the direction the light travels.
struct SSHRecord
{
	float colour[4] = {};
	float direction[4] = {};
};

// Adds each record into sh0 (constant) and sh1..sh3 (x, y, z).
void AccumulateSH4(std::span<const SSHRecord> records, float sh[4][4]);

// The array form with nine coefficients per colour channel (144 bytes): sh0..sh3 as AccumulateSH4, and with
// `nineCoefficients` the five second-order terms too (z x, z y, y x, 3 z² - 1, x² - y², where (x, y, z) is the
// direction towards the light). The block is cleared first.
inline constexpr int kSH9Count = 9;
void AccumulateSH9(std::span<const SSHRecord> records, float sh[kSH9Count][4], bool nineCoefficients);

// The first `count` (at most eight) of eight fixed lights of distinct colours and directions fed through
// AccumulateSH9 with all nine coefficients: a known light field to check the lit shaders' SH against.
void AccumulateTestLightsSH9(int count, float sh[kSH9Count][4]);

// Zeroes four coefficients.
void ClearSH4(float sh[4][4]);

// Ranks the gathered lights and fills the half: slots, SH (unless bit 1 of `requestFlags`) and ambient, for the
// point P. `weights` holds one weight per light (missing ones count 1). Lights no longer in the manager's table
// are skipped. The half's stamp is left as it was.
void ComputeLightSet(SLightSetHalf& half, const float position[4], uint32_t requestFlags,
                     std::span<const CLight* const> lights, std::span<const float> weights,
                     const CLightManager& manager, float modulation = 1.0f);

// Gathers up to 32 lights of the group at the point (weights 1) and computes the half from them.
void ComputeLightSetAt(SLightSetHalf& half, const float position[4], uint32_t group, const CLightManager& manager);

// The light constants a lit draw reads.
struct SLightConstants
{
	// dir0, diffuse0 (shadow intensity in w), specular0, then (dir, colour) of slots 1..3.
	float main[9][4] = {};
	float ambient[4] = {};
	float sh[4][4] = {};
};

// Uploads sets one after the other into one block of constants, remembering what the last upload held: a set with
// fewer main slots than the one before overwrites the earlier one's extra slots with its own zero-weight slots, and
// when SH goes from on to off one more upload writes the set's (cleared) coefficients.
class CLightSetUpload
{
public:
	// Returns the set's SH bit. The draw half uploads from the frame's light snapshot; the manager's form reads the
	// live tables.
	bool Upload(const SLightSetHalf& half, const CLightManager& manager);
	bool Upload(const SLightSetHalf& half, const CLightSnapshot& snapshot);
	const SLightConstants& GetConstants() const { return m_constants; }
	// Writes what the last upload wrote into the light constants of the passes (ambient, the main-light registers
	// of as many slots as it copied, the SH when it copied them).
	void WriteTo(CEffectPassState& passes) const;

private:
	template <typename LightAt> bool UploadFrom(const SLightSetHalf& half, const LightAt& lightAt);

	SLightConstants m_constants;
	uint32_t m_lastMainCount = 0;
	bool m_lastSH = false;
	uint32_t m_mainRegistersWritten = 0;
	bool m_shWritten = false;
};

// Where the uploaded constants sit among the passes' light constants: the ambient colour, the nine main-light
// registers, the four SH coefficients. The lit shaders bind them by the global parameters of those numbers.
inline constexpr uint32_t kLightRegisterAmbient = kConstLightFirst;
inline constexpr uint32_t kLightRegisterMain = kConstLightFirst + 1;
inline constexpr uint32_t kLightRegisterSH = kConstLightFirst + 12;

// Writes the neutral lighting into the passes' light constants: a white ambient and no main light or SH, so a lit
// mesh with no set to light it (it loaded before the lights were started, or they are gone) shows its own colours
// instead of the lights the mesh drawn before it left there.
void WriteNeutralLight(CEffectPassState& passes);

// The group a mesh without a light-group record of its own gathers its lights by.
inline constexpr uint32_t kMeshLightGroup = kDefaultLightGroup;

// Meshes take their light sets from the light manager's pool and are lit from them: the frame's light-set batches
// (light_batches.h) bring the sets of listed meshes up to date as they are listed, and before a mesh is drawn its set
// is uploaded into the passes' light constants as it stands, from the frame's light snapshot (the lights as the build
// half left them) when one is given. A set never computed (a mesh drawn without being listed) is gathered at the
// mesh's bounding sphere at its first draw from the live lights, and that once it is uploaded from them too, since
// its table positions are the live table's.
class CManagerLightSets final : public VynXenon::IMeshLightSets
{
public:
	explicit CManagerLightSets(CLightManager& manager, const CLightSnapshot* snapshot = nullptr)
	    : m_manager(manager), m_snapshot(snapshot)
	{
	}
	SLightSet* AllocLightSet() override { return m_manager.AllocLightSet(); }
	void FreeLightSet(SLightSet* set) override { m_manager.FreeLightSet(set); }
	// False while the manager holds no tables.
	bool LightForDraw(SLightSet& set, const float sphere[4], CEffectPassState& passes) override;

private:
	CLightManager& m_manager;
	const CLightSnapshot* m_snapshot;
	CLightSetUpload m_upload;
};

} // namespace Vyn
