// The light-volume component (type "LightVolume"): a visible beam of light (a cone, or a cylinder when the start
// radius is negative, optionally with a projected texture) from its object along the object's z axis.
//
// It takes a slot of the render core's light-volume table when it is initialised (unless `lightvolumetype` is
// `flareonly`) and gives it back when the object is killed; every update while awake it writes its current
// parameters, the object's position and its z axis into the slot, and hands the volume colour and density to the
// material of its model's first geom so that the beam's mesh matches. A missing `lightvolumetype` is refused: no
// slot is taken (said once per object); a missing `projectortype` is taken as `none`.
//
// Parameters (CLightVolumeParams) change smoothly like a dynamic light's: LightVolume_SetParams (and the script
// function SetLightVolumeParams) starts a change from the current parameters toward those the call names, over
// `time` seconds with the ease `motion` (smooth by default); a time of 0 applies them in the same call. Keys:
// `volumedensity`, `startradius`, `endradius`, `range`, the shape value, `volumecolorred`/`green`/`blue` or
// `volumecolor` [r g b] and the projector's the same way (0..255, integers or floats); the last occurrence wins.
//
// Follow spot: with a `followtarget` the component slides its object (x and z only) toward the target object's
// pelvis bone (or its position) by the factor the global `lightvolume_follow` maps the distance to, and blends its
// parameters toward its spotlight parameters while the spotlight is on; such a component stays awake.
//
// Timing: the game clock of the object services (the follow blend: the real clock). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/components/camera_handcam.h"
#include "objects/components/timed_change.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

class CCompositeObjectManager;
class CModelComponent;
class CPositionMorphComponent;
class IObjectLightVolumes;

inline constexpr uint32_t kLightVolumeComponentType = "LightVolume"_crc; // 0xc837aa70
// `lightvolumetype` of a volume that takes no slot.
inline constexpr uint32_t kLightVolumeFlareOnly = 0x4AAF5961;

struct CLightVolumeParams
{
	float density = 0.5f;
	// Negative: the cylinder form.
	float startRadius = 0.0f;
	float endRadius = 10.0f;
	float shape = 0.0f;
	float range = 10.0f;
	std::array<float, 4> volumeColour{1.0f, 1.0f, 1.0f, 1.0f};
	std::array<float, 4> projectorColour{1.0f, 1.0f, 1.0f, 1.0f};

	// Reads every key the structure holds (any order; the last occurrence wins); others are left alone.
	void Read(Script::CStruct& params);
	// a + (b - a) x p for all 13 values.
	static CLightVolumeParams Blend(const CLightVolumeParams& a, const CLightVolumeParams& b, float p);
};

// The follow spot of a light volume.
struct CLightVolumeFollow
{
	explicit CLightVolumeFollow(const IObjectClock& clock);

	uint32_t target = 0;
	CWaveOscillator radius;
	CRangeMap follow;
	CLightVolumeParams start;
	CLightVolumeParams current;
	CLightVolumeParams end;
	CLightVolumeParams pending;
	bool spotlightOn = false;
	CStandardMorphTimer morph;
};

class CLightVolumeComponent final : public TComponent<CLightVolumeComponent, kLightVolumeComponentType>
{
public:
	~CLightVolumeComponent() override;

	static std::span<const Script::SMemberEntry> MemberTable();

	// ---- Component slots
	void InitFromStructure(Script::CStruct* params) override;
	// Reads the beam-material globals, finds the position-morph and model components, and updates at once (no
	// change under way) or wakes.
	void Finalize() override;
	// Gives the slot back.
	void OnObjectKilled() override;
	void Update() override;
	void Teleport() override { Suspend(false); }

	// ---- Operations
	// The change described above; then wakes (a timed change) or updates at once.
	bool SetParams(Script::CStruct* params, Script::CScript* script);
	// Adds `volumedensity` and `volumecolorred`, `volumecolorgreen`, `volumecolorblue` (x 255) of the current
	// parameters to `out`.
	void GetParams(Script::CStruct& out) const;
	// The light show's switch of the follow spot's spotlight: on or off, blending over `seconds`; false without a
	// follow target.
	bool SetSpotlight(bool on, float seconds);
	// The light show's spotlight parameters for the next change; false without a follow target.
	bool SetSpotlightParams(const Script::CStruct& params);

	// The light show's operations on every light volume of `manager` with a follow target: the spotlight switched
	// with a blend over `seconds`; the spotlight parameters of the structure of `overrides` whose identifier
	// (0xec25a2d0) is the volume's object, else `defaults` (either may be null), true when any structure matched.
	static void SetAllSpotlights(CCompositeObjectManager& manager, bool on, float seconds);
	static bool SetSpotlightOverrides(CCompositeObjectManager& manager, const Script::CArray* overrides,
	                                  const Script::CStruct* defaults);
	// True when the structure names a `followtarget` other than `none` (such an object gets no position morph).
	static bool HasFollowTarget(const Script::CStruct& structure);
	// The object builder's substitution for a light volume's model: when the structure's `model` (a text, or a name)
	// is the `model` of an entry of the global array of substitutes, `model` becomes the text "dummy" and `clonefrom`
	// the entry's `clonesrc`, so that the model clones that object's geoms instead of loading a model of its own. An
	// entry without `clonesrc` substitutes nothing. True when the structure was changed.
	static bool SubstituteModel(Script::CStruct& structure);

	// The change of the parameters (its fixed time set by the light show) and the light show's tint of the end
	// colours (the spotlight's too).
	CTimedChange& Change() { return m_change; }
	CColourTint& Tint() { return m_tint; }

	// The table slot (0 when none).
	int GetSlot() const { return m_slot; }
	bool HasSlot() const { return m_hasSlot; }
	bool IsProjectorOn() const { return m_projectorOn; }
	const CLightVolumeParams& GetCurrent() const { return m_current; }
	const CLightVolumeFollow* GetFollow() const { return m_follow.get(); }

private:
	IObjectLightVolumes& Volumes() const;
	void BeginParamChange(const Script::CStruct* params);
	void WriteSlot();
	void FollowTarget();
	void SetModelMaterial();

	bool m_hasSlot = false;
	bool m_projectorOn = false;
	int m_slot = 0;
	CPositionMorphComponent* m_positionMorph = nullptr;
	CModelComponent* m_model = nullptr;
	CLightVolumeParams m_start;
	CLightVolumeParams m_end;
	CLightVolumeParams m_current;
	CTimedChange m_change{*this};
	CColourTint m_tint;
	std::unique_ptr<CLightVolumeFollow> m_follow;
};

} // namespace Obj
